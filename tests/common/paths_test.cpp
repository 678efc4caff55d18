/*
 * Tests the path helpers. Text-only checks come first: normalisation, canonical comparison and
 * ordering, joining, quoting and usability. Then file-type queries and directory creation run on a
 * scratch folder, EnsureFolderExists walks its prompt flow through a swapped-in handler, and GUID
 * text is checked. Last, GetModulePath is checked in this process through kModulePathVariable and
 * by spawning a copy of a probe program from a very deep folder, reading its output over a pipe.
 */
#include "common/paths.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <regex>
#include <set>
#include <thread>
#include <vector>

#include "tests/common/scratch_dir.h"

// POSIX declares the process environment this way; the deep-folder test copies it for the child.
extern char** environ;

namespace corvada {

namespace {

struct PathCase {
  std::string in;
  std::string out;
};

TEST(NormalizePath, TableOfForms) {
  // Blanks are trimmed, including no-break and ideographic space, and repeated slashes collapse,
  // even a leading pair. . and .. resolve: .. is dropped at the root of an absolute path but kept
  // when a relative one runs out. A relative path that resolves to nothing becomes ".", while
  // empty or all-blank input stays empty. Colons, case and non-UTF-8 bytes are kept.
  const PathCase cases[] = {
      {" /data//in///x ", "/data/in/x"},
      {"/data/in/", "/data/in/"},                      // the stored form keeps a trailing slash
      {"\xC2\xA0/data/in\xE3\x80\x80\t", "/data/in"},  // no-break and ideographic space
      {"/in/ name with blanks /", "/in/ name with blanks /"},
      {"a:b.pdf", "a:b.pdf"},
      {"/hot/a:b/c:", "/hot/a:b/c:"},
      {"dir:x", "dir:x"},
      {"/Data/IN", "/Data/IN"},
      {"/a/./b/../c", "/a/c"},
      {"/a/b/../", "/a/"},
      {"/..", "/"},
      {"/../../x", "/x"},
      {"../x", "../x"},
      {"a/../../x/./", "../x/"},
      {"a/..", "."},
      {"./", "."},
      {"//server/share", "/server/share"},
      {"/", "/"},
      {"///", "/"},
      {"", ""},
      {" \t ", ""},
      {"/in/\xFF\xFE", "/in/\xFF\xFE"},  // names on disk need not be UTF-8
      {"/in/\xE3\x80", "/in/\xE3\x80"},  // a cut sequence at the end is not white space
  };
  for (const auto& c : cases) EXPECT_EQ(NormalizePath(c.in), c.out) << "input: [" << c.in << "]";
}

TEST(CanonicalPath, DropsTrailingSlashesOnly) {
  // Only trailing slashes go and the root stays "/"; inner doubled slashes and .. are left alone.
  const PathCase cases[] = {
      {"", ""},        {"/", "/"},        {"//", "/"},        {"/dir/", "/dir"},      {"/dir//", "/dir"},
      {"dir/", "dir"}, {"/a:b/", "/a:b"}, {"/a//b", "/a//b"}, {"/a/../b", "/a/../b"},
  };
  for (const auto& c : cases) EXPECT_EQ(CanonicalPath(c.in), c.out) << "input: [" << c.in << "]";
}

TEST(PathsEqual, CanonicalFormsByteForByte) {
  struct Case {
    std::string a, b;
    bool equal;
  } const cases[] = {
      {"/data/", "/data", true},
      {"/data", "/data", true},
      {"/", "//", true},
      {"/Data", "/data", false},       // case matters
      {"/a:b.pdf", "/ab.pdf", false},  // ':' is kept
      {"/in/a:b.pdf", "/in/a:b.pdf", true},
      {"/data ", "/data", false},  // callers normalise user input first
  };
  // Each pair is checked both ways, and PathLess must treat equal pairs as equivalent so that sets
  // and maps agree with PathsEqual.
  for (const auto& c : cases) {
    EXPECT_EQ(PathsEqual(c.a, c.b), c.equal) << c.a << " vs " << c.b;
    EXPECT_EQ(PathsEqual(c.b, c.a), c.equal) << c.b << " vs " << c.a;
    if (c.equal) {
      EXPECT_FALSE(PathLess(c.a, c.b) || PathLess(c.b, c.a)) << c.a << " vs " << c.b;
    }
  }
}

TEST(PathLess, OrdersPathsThatDifferOnlyInCase) {
  EXPECT_NE(PathLess("/Data", "/data"), PathLess("/data", "/Data"));
  auto less = [](const std::string& a, const std::string& b) { return PathLess(a, b); };
  std::set<std::string, decltype(less)> folders(less);
  // The two raw bytes give two folders and the case pair gives two, while the slash pair merges:
  // four in all.
  for (const char* p : {"/data/", "/data", "/Data", "/in/\xFF", "/in/\xFE"}) folders.insert(p);
  EXPECT_EQ(folders.size(), 4u);  // "/data/" and "/data" are one folder
}

TEST(GetPathKind, OnlyALeadingSlashIsAbsolute) {
  EXPECT_EQ(GetPathKind("/x"), PathKind::Absolute);
  EXPECT_EQ(GetPathKind("x/y"), PathKind::Relative);
  EXPECT_EQ(GetPathKind(""), PathKind::Relative);
  EXPECT_EQ(GetPathKind("C:x"), PathKind::Relative);
  // PathStartsWith compares case-sensitively, and an empty path holds the empty prefix but not
  // "/".
  EXPECT_TRUE(PathStartsWith("/usr/lib/x", "/usr/lib"));
  EXPECT_TRUE(PathStartsWith("", ""));
  EXPECT_FALSE(PathStartsWith("", "/"));
  EXPECT_FALSE(PathStartsWith("/Usr/lib", "/usr"));
}

TEST(CombinePath, TableOfJoins) {
  struct Case {
    std::string base, child, out;
  } const cases[] = {
      {"/target", "/srv/share/in", "/target/srv/share/in"},  // an absolute source is mirrored below
      {"/target/", "/in", "/target/in"},
      {"/target//", "sub/", "/target/sub/"},
      {"/hot/in", "done", "/hot/in/done"},
      {"/hot/in", "../done", "/hot/done"},    // a relative child may name a sibling
      {"/target", "/../etc", "/target/etc"},  // a mirrored source never climbs out
      {"/target", "/in/../../x", "/target/x"},
      {"/target", "a:b.pdf", "/target/a:b.pdf"},
      {"/target", "", "/target"},
      {"/target", "/", "/target"},
      {"", "x/y", "x/y"},  // not "/x/y": an empty base must not make the path absolute
      {"rel", "x", "rel/x"},
  };
  // The base loses its trailing slashes. An absolute child is normalised and placed below the
  // base, so its .. cannot climb above it; a relative child's .. may. The child's trailing slash
  // survives, and an empty base leaves the child as it is.
  for (const auto& c : cases) EXPECT_EQ(CombinePath(c.base, c.child), c.out) << c.base << " + " << c.child;
  std::string base = "/target";
  CombinePathInPlace(base, "/in");
  EXPECT_EQ(base, "/target/in");
}

TEST(QuotePath, TableOfQuotes) {
  // A path is wrapped in quotes unless it both starts and ends with one; inner quotes are not
  // escaped, and empty stays empty.
  const PathCase cases[] = {
      {"", ""},
      {"/a b", "\"/a b\""},
      {"\"/a b\"", "\"/a b\""},
      {"\"/a\" b", "\"\"/a\" b\""},  // quoted only in part: quoted again
      {"/a\"b", "\"/a\"b\""},
  };
  for (const auto& c : cases) EXPECT_EQ(QuotePath(c.in), c.out) << c.in;
}

TEST(IsUsablePath, ComponentsLengthAndNul) {
  const std::string name255(255, 'n');
  struct Case {
    std::string path;
    bool lengthCheck, usable;
  } const cases[] = {
      {"", false, false},
      {"/tmp/con", true, true},  // no reserved names here
      {"/a./b", true, true},
      {"dir:x", true, true},
      {"/in/" + name255, true, true},
      {"/in/" + name255 + "n/x", true, false},
      {std::string("/in/a\0b", 7), true, false},  // the system would cut it at the NUL
  };
  // With the length check on, a component of 255 bytes passes and one of 256 fails; an embedded
  // NUL also fails.
  for (const auto& c : cases)
    EXPECT_EQ(IsUsablePath(c.path, c.lengthCheck), c.usable)
        << c.path.substr(0, 40) << " (" << c.path.size() << ")";

  // The components are nine letters each, so only the total length can trip the check:
  // kMaxPathLength + 1 bytes fail with it and pass without it, and kMaxPathLength bytes pass.
  std::string longPath;  // short components: only the length check refuses it
  while (longPath.size() < kMaxPathLength + 1) longPath += "/abcdefghi";
  longPath.resize(kMaxPathLength + 1);
  EXPECT_FALSE(IsUsablePath(longPath, true));
  EXPECT_TRUE(IsUsablePath(longPath, false));
  longPath.pop_back();
  EXPECT_TRUE(IsUsablePath(longPath, true));
}

TEST(FileTests, OnlyRegularFilesAreFiles) {
  ScratchDir dir;
  const std::string file = dir.Write("a:b.pdf", "12345");
  const std::string fifo = dir / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_symlink(file, dir / "link");
  std::filesystem::create_symlink(fifo, dir / "fifo-link");

  struct Case {
    std::string path;
    bool file, folder;
    std::int64_t size;
  } const cases[] = {
      {file, true, false, 5},
      {dir / "link", true, false, 5},
      {dir.path(), false, true, -1},
      {dir.path() + "/", false, true, -1},
      {fifo, false, false, -1},  // must not block either
      {dir / "fifo-link", false, false, -1},
      {"/dev/null", false, false, -1},
      {dir / "missing", false, false, -1},
      {"", false, false, -1},
      {file + std::string("\0x", 2), false, false, -1},
  };
  // Symlinks are followed to their target. A FIFO, a device, a missing or empty path and one with
  // an embedded NUL are neither file nor folder, and the size is -1 for anything but a regular
  // file.
  for (const auto& c : cases) {
    EXPECT_EQ(IsExistingFile(c.path), c.file) << c.path;
    EXPECT_EQ(IsExistingDirectory(c.path), c.folder) << c.path;
    EXPECT_EQ(GetFileSize64(c.path), c.size) << c.path;
  }
}

TEST(CreateDirectoryTree, MakesEveryMissingLevel) {
  ScratchDir dir;
  const std::string deep = dir / "a/b:c/d";
  EXPECT_TRUE(CreateDirectoryTree(deep));
  EXPECT_TRUE(IsExistingDirectory(deep));
  EXPECT_TRUE(CreateDirectoryTree(deep));  // already there

  dir.Write("file", "x");
  // A regular file in the way, a 256-byte component and an empty path must each fail.
  EXPECT_FALSE(CreateDirectoryTree(dir / "file/sub"));
  EXPECT_FALSE(CreateDirectoryTree(dir / std::string(256, 'n')));
  EXPECT_FALSE(CreateDirectoryTree(""));
}

TEST(CreateDirectoryTree, ConcurrentCallersAllSucceed) {
  ScratchDir dir;
  const std::string deep = dir / "x/y/z/w";
  std::vector<std::thread> threads;
  std::atomic<int> made{0};
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      if (CreateDirectoryTree(deep)) ++made;
    });
  for (auto& t : threads) t.join();
  // Losing the race to create a level must still count as success for every caller.
  EXPECT_EQ(made.load(), 8);
}

// Answers the folder questions and records what was shown.
class PromptScript {
 public:
  explicit PromptScript(bool answer) {
    // Installs the recording handler and keeps the previous one. The destructor puts it back
    // before shown is destroyed, because the handler refers to this object.
    m_previous = SetFolderPromptHandler([this, answer](const FolderPrompt& prompt) {
      shown.push_back(prompt);
      return answer;
    });
  }
  ~PromptScript() { SetFolderPromptHandler(std::move(m_previous)); }
  std::vector<FolderPrompt> shown;

 private:
  FolderPromptHandler m_previous;
};

TEST(EnsureFolderExists, ModesAnswersAndReports) {
  enum Where { Missing, Existing, Uncreatable, Relative };
  using K = FolderPrompt::Kind;
  struct Case {
    const char* label;
    Where where;
    EnsureFolderMode mode;
    bool answer;
    EnsureFolderResult result;
    std::vector<K> prompts;
    bool existsAfter;
  } const cases[] = {
      {"silent creates", Missing, EnsureFolderMode::Silent, false, EnsureFolderResult::Exists, {}, true},
      {"report creates without asking",
       Missing,
       EnsureFolderMode::Report,
       false,
       EnsureFolderResult::Exists,
       {},
       true},
      {"ask, yes", Missing, EnsureFolderMode::Ask, true, EnsureFolderResult::Exists, {K::Question}, true},
      {"ask, no", Missing, EnsureFolderMode::Ask, false, EnsureFolderResult::Declined, {K::Question}, false},
      {"existing", Existing, EnsureFolderMode::Ask, false, EnsureFolderResult::Exists, {}, true},
      {"silent failure", Uncreatable, EnsureFolderMode::Silent, true, EnsureFolderResult::Failed, {}, false},
      {"reported failure",
       Uncreatable,
       EnsureFolderMode::Report,
       true,
       EnsureFolderResult::Failed,
       {K::Error},
       false},
      {"ask, yes, fails",
       Uncreatable,
       EnsureFolderMode::Ask,
       true,
       EnsureFolderResult::Failed,
       {K::Question, K::Error},
       false},
      {"relative", Relative, EnsureFolderMode::Ask, true, EnsureFolderResult::Failed, {}, false},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    dir.Write("file", "x");
    // Missing lies two levels below the scratch folder, Uncreatable lies under a regular file, and
    // Relative must fail before any prompt.
    std::string path = c.where == Missing       ? dir / "new/a:b/"
                       : c.where == Existing    ? dir.path()
                       : c.where == Uncreatable ? dir / "file/sub"
                                                : "relative/folder";
    PromptScript script(c.answer);
    // Ask shows a Question first and, on no, returns Declined without creating anything. Report
    // creates without a prompt but shows an Error when creation fails.
    EXPECT_EQ(EnsureFolderExists(path, c.mode), c.result) << c.label;
    std::vector<K> kinds;
    for (const auto& p : script.shown) kinds.push_back(p.kind);
    EXPECT_EQ(kinds, c.prompts) << c.label;
    EXPECT_EQ(IsExistingDirectory(path), c.existsAfter) << c.label;
    for (const auto& p : script.shown) {
      EXPECT_EQ(p.caption, "Create new folder") << c.label;
      // Every prompt, question or error, names the folder in QuotePath form.
      EXPECT_NE(p.message.find(QuotePath(path)), std::string::npos) << c.label << ": " << p.message;
    }
  }
}

TEST(EnsureFolderExists, TextsAndDefaultAnswer) {
  ScratchDir dir;
  const std::string path = dir / "x";
  {
    PromptScript script(false);
    EXPECT_EQ(EnsureFolderExists(path, EnsureFolderMode::Ask), EnsureFolderResult::Declined);
    ASSERT_EQ(script.shown.size(), 1u);
    EXPECT_EQ(script.shown[0].message,
              "The folder \"" + path + "\" does not exist, do you want to create it?");
  }
  // With no window to ask in, the answer is no.
  EXPECT_EQ(EnsureFolderExists(path, EnsureFolderMode::Ask), EnsureFolderResult::Declined);
  EXPECT_FALSE(IsExistingDirectory(path));

  dir.Write("file", "x");
  PromptScript script(true);
  EXPECT_EQ(EnsureFolderExists(dir / "file/sub", EnsureFolderMode::Report), EnsureFolderResult::Failed);
  ASSERT_EQ(script.shown.size(), 1u);
  EXPECT_EQ(script.shown[0].message, "Failed to create \"" + dir.path() + "/file/sub\".");
}

TEST(NewGuidText, FormatAndUniqueness) {
  // Uppercase hex in 8-4-4-4-12 groups, with version digit 4 and variant digit 8, 9, A or B.
  const std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    std::string guid = NewGuidText();
    EXPECT_TRUE(std::regex_match(guid, form)) << guid;
    seen.insert(guid);
  }
  EXPECT_EQ(seen.size(), 100u);
}

class ModulePathVariable : public ::testing::Test {
 protected:
  // The variable is process-wide, so it is cleared even when a case fails; otherwise later tests
  // would see it.
  void TearDown() override { ::unsetenv(kModulePathVariable); }
};

TEST_F(ModulePathVariable, StandsForTheProgram) {
  // The value is trimmed and one pair of surrounding quotes removed, and the folder keeps its
  // trailing slash. With no slash the folder form is the whole value, and a lone quote is kept.
  struct Case {
    std::string value, full, folder;
  } const cases[] = {
      {"/opt/corvada/Corvada Hot Folder", "/opt/corvada/Corvada Hot Folder", "/opt/corvada/"},
      {"  \"/opt/x y/prog\" ", "/opt/x y/prog", "/opt/x y/"},
      {"/opt/a:b/prog", "/opt/a:b/prog", "/opt/a:b/"},
      {"prog", "prog", "prog"},  // no folder part: stays whole
      {"\"", "\"", "\""},
  };
  for (const auto& c : cases) {
    ::setenv(kModulePathVariable, c.value.c_str(), 1);
    EXPECT_EQ(GetModulePath(true), c.full) << c.value;
    EXPECT_EQ(GetModulePath(false), c.folder) << c.value;
  }
  ::unsetenv(kModulePathVariable);
  // Without the variable the result is the resolved /proc/self/exe, the same as
  // GetModuleFileNameString.
  EXPECT_EQ(GetModulePath(true), std::filesystem::canonical("/proc/self/exe").string());
  EXPECT_EQ(GetModulePath(true), GetModuleFileNameString());
}

// Runs a program with the given environment and returns what it printed.
std::string RunAndRead(const std::string& program, std::vector<std::string> env) {
  // Returns empty output if the pipe cannot be made; if spawning fails, nothing is read.
  int fds[2];
  if (::pipe(fds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stdout becomes the pipe's write end, and the child drops the read end.
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::vector<char*> argv{const_cast<char*>(program.c_str()), nullptr};
  std::vector<char*> envp;
  // These pointers point into env, which is held by value for this call, so they stay valid while
  // posix_spawn runs.
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  std::string out;
  char buf[4096];
  // The parent closed its write end above, so read reaches end of file once the child exits and
  // closes its copy.
  for (ssize_t n; rc == 0 && (n = ::read(fds[0], buf, sizeof buf)) > 0;)
    out.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  // Reaps the child so that no zombie is left.
  if (rc == 0) ::waitpid(pid, nullptr, 0);
  return out;
}

TEST(GetModulePath, ProgramInAFolderLongerThanAnyFirstBuffer) {
  ScratchDir dir;
  std::string folder = std::filesystem::canonical(dir.path()).string();
  while (folder.size() < 1100) folder += "/" + std::string(200, 'd');
  ASSERT_TRUE(CreateDirectoryTree(folder));
  // The name has a space and a colon, which must come back unquoted.
  const std::string program = folder + "/probe a:b";
  std::filesystem::copy_file(MODULE_PATH_PROBE, program);
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);

  std::vector<std::string> env;
  // Copies the environment without kModulePathVariable, so the probe has to find its own location.
  for (char** e = environ; *e; ++e)
    if (!std::string_view(*e).starts_with(std::string(kModulePathVariable) + "=")) env.emplace_back(*e);
  EXPECT_EQ(RunAndRead(program, env), program + "\n" + folder + "/\n");

  // With the variable set, the probe prints it and its folder instead of its real location.
  env.push_back(std::string(kModulePathVariable) + "=/opt/launcher/prog");
  EXPECT_EQ(RunAndRead(program, env), "/opt/launcher/prog\n/opt/launcher/\n");
}

}  // namespace

}  // namespace corvada
