// Reading a small file whole and replacing a file: interrupted and short
// reads and writes, refused files, and failures that must leave the old file
// whole and no temporary file behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/file_descriptor.h"
#include "tests/common/scratch_dir.h"

namespace corvada {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Reads the file in binary, so NUL bytes and line ends arrive as they are on disk; a file that
// cannot be opened yields an empty string.
std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The temporary stream is closed at the end of this statement, so the bytes are on disk before the
// caller's next line reads or replaces the file.
void Put(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Sorted so tests can compare against a fixed vector whatever order the directory lists its
// entries in.
std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Letters step by 7 modulo 26, for example i=0 gives 'a', i=1 gives 'h' and i=4 gives 'c' (28 % 26
// = 2). Because 7 and 26 share no factor, the pattern repeats only every 26 bytes, so a stretch
// shifted by any other amount no longer compares equal.
std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i * 7 % 26);
  return bytes;
}

// symlink_status looks at a link itself rather than its target, so a link left in place would show
// up as a link's mode.
fs::perms Mode(const fs::path& path) { return fs::symlink_status(path).permissions(); }

// Polls every millisecond and gives up after 60 seconds, so a condition that never comes true
// fails the test instead of hanging it.
bool WaitUntil(const std::function<bool()>& condition) {
  const auto giveUp = std::chrono::steady_clock::now() + 60s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Whether thread tid sleeps in the kernel, here: blocked in a read or write.
bool IsAsleep(pid_t tid) {
  // The command name in the stat line sits in parentheses and may itself hold spaces or ')', so
  // the last ')' is found and the state letter is read two characters later, after one blank. A
  // thread that has exited leaves no readable line, and the empty text gives false.
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string text;
  std::getline(stat, text);
  const std::size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'S';
}

// Raised by the handler only; Interrupt compares it before and after a signal to know the handler
// has run.
std::atomic<int> g_interruptions{0};

// A signal whose handler only counts and does not restart the calls it
// interrupts, so a blocked read or write returns EINTR (or a short count).
class InterruptingSignal {
 public:
  // With sa_flags 0 there is no SA_RESTART, so a read or write blocked when the signal arrives
  // returns instead of being resumed by the kernel; the earlier action is kept for the destructor.
  InterruptingSignal() {
    struct sigaction action {};
    action.sa_handler = [](int) { g_interruptions.fetch_add(1); };
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGUSR1, &action, &m_previous);
  }
  // Puts back the action that was there before, so later tests do not inherit the counting
  // handler.
  ~InterruptingSignal() { sigaction(SIGUSR1, &m_previous, nullptr); }

 private:
  struct sigaction m_previous {};
};

// Interrupts thread (kernel id tid) times times, each time once it is
// blocked; false when it never blocks or has ended.
bool Interrupt(pthread_t thread, const std::atomic<pid_t>& tid, const std::atomic<bool>& ended, int times) {
  // The thread stores its kernel id as its first step; until then there is nothing to check in
  // /proc.
  if (!WaitUntil([&] { return tid.load() != 0; })) return false;
  for (int i = 0; i < times; ++i) {
    // Waits for the thread to sleep in the kernel, so the signal lands inside a blocking call;
    // once the thread has ended there is nothing left to interrupt, which counts as failure.
    if (!WaitUntil([&] { return ended || IsAsleep(tid.load()); }) || ended) return false;
    const int before = g_interruptions.load();
    // pthread_kill aims at that one thread, so the signal is not handled by some other thread of
    // the process.
    pthread_kill(thread, SIGUSR1);
    // Waiting for the count to rise keeps the next round from seeing the same sleep before the
    // signal has been handled.
    if (!WaitUntil([&] { return g_interruptions.load() > before; })) return false;
  }
  return true;
}

TEST(ReadWholeTest, AnInterruptedReadGoesOnToTheEnd) {
  // Installed before the reader starts, so no SIGUSR1 ever meets the default action, which ends
  // the process.
  InterruptingSignal signal;
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  FileDescriptor reading(ends[0]), writing(ends[1]);
  std::atomic<pid_t> tid{0};
  std::atomic<bool> ended{false};
  std::string got;
  // Starts as Failed, so a reader that never returns a result cannot pass by accident.
  ReadWholeResult result = ReadWholeResult::Failed;
  std::thread reader([&] {
    tid = static_cast<pid_t>(::syscall(SYS_gettid));
    // The cap of 1 MiB is far above the 32 bytes sent, so only interruptions and end of file
    // matter here.
    result = ReadWholeDescriptor(reading.get(), got, 1 << 20);
    ended = true;
  });
  const pthread_t thread = reader.native_handle();
  // Before any byte, and between pieces that arrive apart (short reads).
  EXPECT_TRUE(Interrupt(thread, tid, ended, 3));
  // Each piece is written on its own and the reader is interrupted twice while it waits for the
  // next, so every short read is followed by further interruptions.
  for (int piece = 0; piece < 4; ++piece) {
    EXPECT_TRUE(WriteAll(writing.get(), "piece " + std::to_string(piece) + "\n"));
    EXPECT_TRUE(Interrupt(thread, tid, ended, 2));
  }
  // Closing the only write end gives the reader end of file, which is what lets
  // ReadWholeDescriptor return.
  writing.Reset();
  reader.join();
  EXPECT_EQ(result, ReadWholeResult::Ok);
  EXPECT_EQ(got, "piece 0\npiece 1\npiece 2\npiece 3\n");
}

TEST(ReadWholeTest, TooMuchIsRefusedAsItArrives) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  FileDescriptor reading(ends[0]), writing(ends[1]);
  ASSERT_TRUE(WriteAll(writing.get(), "0123456789"));
  // The write end is closed first, so the reader meets end of file rather than blocking once it
  // has taken the ten bytes.
  writing.Reset();
  std::string got;
  // Ten bytes against a cap of nine: a pipe has no size to check beforehand, so the excess can
  // only be seen while reading.
  EXPECT_EQ(ReadWholeDescriptor(reading.get(), got, 9), ReadWholeResult::TooLarge);
}

// With a cap of 100, at-cap (100 bytes) is accepted and over-cap (101 bytes) is refused, so the
// cap counts as allowed.
TEST(ReadWholeTest, FilesByWhatTheyAre) {
  ScratchDir dir;
  Put(dir / "small", "abc");
  Put(dir / "at-cap", Pattern(100));
  Put(dir / "over-cap", Pattern(101));
  Put(dir / "empty", "");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_directory(dir / "folder");
  struct Case {
    const char* name;
    ReadWholeResult result;
    std::size_t size;
  };
  for (const Case& c : std::vector<Case>{{"small", ReadWholeResult::Ok, 3},
                                         {"at-cap", ReadWholeResult::Ok, 100},
                                         {"over-cap", ReadWholeResult::TooLarge, 0},
                                         {"empty", ReadWholeResult::Ok, 0},
                                         {"missing", ReadWholeResult::Missing, 0},
                                         {"fifo", ReadWholeResult::NotRegular, 0},
                                         {"folder", ReadWholeResult::NotRegular, 0}}) {
    // Preset to other text so that, for the empty file, passing shows an Ok result replaces the
    // string rather than appending to it.
    std::string got = "left over";
    struct stat st {};
    EXPECT_EQ(ReadWholeFile(dir / c.name, got, 100, &st), c.result) << c.name;
    if (c.result == ReadWholeResult::Ok) {
      EXPECT_EQ(got, Contents(dir / c.name)) << c.name;
      // st is only checked on Ok, where it must hold the size of the file that was read.
      EXPECT_EQ(static_cast<std::size_t>(st.st_size), c.size) << c.name;
    }
  }
}

TEST(WriteAllTest, AnInterruptedWriteGoesOnWithTheRest) {
  InterruptingSignal signal;
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  FileDescriptor reading(ends[0]), writing(ends[1]);
  // Far more than a pipe holds: the writer blocks, is interrupted with
  // nothing written (EINTR) or after a part (a short write), and goes on.
  const std::string bytes = Pattern(1 << 20);
  std::atomic<pid_t> tid{0};
  std::atomic<bool> ended{false};
  bool written = false;
  std::thread writer([&] {
    tid = static_cast<pid_t>(::syscall(SYS_gettid));
    // The pipe fills long before 1 MiB is written, so WriteAll blocks until the main thread starts
    // reading below.
    written = WriteAll(writing.get(), bytes);
    // Closed in the writer thread, because the main thread is blocked in ReadWholeDescriptor and
    // only end of file lets it return.
    writing.Reset();
    ended = true;
  });
  // All three interruptions happen before anything reads, while the writer is blocked on the full
  // pipe.
  EXPECT_TRUE(Interrupt(writer.native_handle(), tid, ended, 3));
  std::string got;
  // A cap of 2 MiB leaves room for the whole 1 MiB.
  EXPECT_EQ(ReadWholeDescriptor(reading.get(), got, 2 << 20), ReadWholeResult::Ok);
  writer.join();
  EXPECT_TRUE(written);
  // Compared with == so a failure prints the two sizes rather than a megabyte of text.
  EXPECT_TRUE(got == bytes) << got.size() << " of " << bytes.size() << " bytes, or not in order";
}

class ReplacingFileTest : public ::testing::Test {
 protected:
  ScratchDir m_dir;
  // Declared after m_dir, so m_dir is constructed first and its path is ready here.
  fs::path m_path = m_dir / "settings.conf";
};

TEST_F(ReplacingFileTest, ReplacesWholeWithTheModeAskedFor) {
  Put(m_path, "old");
  // The old file is 0600; getting 0754 afterwards shows the mode comes from the options, not from
  // the file replaced.
  fs::permissions(m_path, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(ReplaceFileContents(m_path, "new contents", {.mode = 0754}));
  EXPECT_EQ(Contents(m_path), "new contents");
  EXPECT_EQ(static_cast<unsigned>(Mode(m_path)), 0754u);
  // Only the one name remains, so no temporary file outlives the replacement.
  EXPECT_EQ(Names(m_dir.path()), std::vector<std::string>{"settings.conf"});
}

TEST_F(ReplacingFileTest, WithoutAModeTheUmaskCounts) {
  // With umask 027 a new file created with 0666 becomes 0666 & ~027 = 0640, which is what is
  // expected.
  const mode_t previous = ::umask(027);
  const bool replaced = ReplaceFileContents(m_path, "x");
  ::umask(previous);
  ASSERT_TRUE(replaced);
  EXPECT_EQ(static_cast<unsigned>(Mode(m_path)), 0640u);
}

TEST_F(ReplacingFileTest, ALinkIsReplacedNotFollowed) {
  Put(m_dir / "target", "target");
  fs::create_symlink(fs::path(m_dir / "target"), m_path);
  ASSERT_TRUE(ReplaceFileContents(m_path, "new"));
  // The link itself has been replaced by a regular file, and the file it pointed to still has its
  // old contents.
  EXPECT_FALSE(fs::is_symlink(m_path));
  EXPECT_EQ(Contents(m_path), "new");
  EXPECT_EQ(Contents(m_dir / "target"), "target");
}

TEST_F(ReplacingFileTest, NothingIsLeftWhenNotCommittedOrWhenTheRenameFails) {
  Put(m_dir / "old", "old");
  {
    ReplacingFile file(m_dir / "old");
    ASSERT_TRUE(file.Open());
    ASSERT_TRUE(file.Write("half"));
    // The temporary file sits in the same directory as the file it will replace, so two names
    // exist while it is open.
    EXPECT_EQ(Names(m_dir.path()).size(), 2u) << "no temporary file beside the old one";
  }
  // Leaving the scope without Commit removes the temporary file and leaves the old file as it was.
  EXPECT_EQ(Names(m_dir.path()), std::vector<std::string>{"old"});
  EXPECT_EQ(Contents(m_dir / "old"), "old");

  // A folder that is not empty cannot be replaced by a file.
  fs::create_directories(fs::path(m_dir / "busy") / "inside");
  // Cleared first, so a non-zero value afterwards can only have been set during the call.
  errno = 0;
  EXPECT_FALSE(ReplaceFileContents(m_dir / "busy", "new"));
  EXPECT_NE(errno, 0);
  EXPECT_EQ(Names(m_dir.path()), (std::vector<std::string>{"busy", "old"}));
  EXPECT_TRUE(fs::is_directory(fs::path(m_dir / "busy") / "inside"));

  // A folder that cannot be written: nothing is made.
  if (::geteuid() != 0) {
    fs::create_directory(m_dir / "locked");
    fs::permissions(m_dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(ReplaceFileContents(fs::path(m_dir / "locked") / "f", "new"));
    // Write permission comes back so the scratch directory can be removed afterwards.
    fs::permissions(m_dir / "locked", fs::perms::owner_all);
    EXPECT_TRUE(fs::is_empty(m_dir / "locked"));
  }
}

TEST_F(ReplacingFileTest, TheKeptDescriptorAppendsToTheNewFile) {
  Put(m_path, "old");
  ReplacingFile file(m_path, {.mode = 0600, .append = true});
  ASSERT_TRUE(file.Open());
  ASSERT_TRUE(file.Write("head\n"));
  FileDescriptor kept;
  // After Commit the kept descriptor refers to the renamed file, and in append mode its writes go
  // after what was already written.
  ASSERT_TRUE(file.Commit(&kept));
  ASSERT_TRUE(kept.valid());
  ASSERT_TRUE(WriteAll(kept.get(), "tail\n"));
  EXPECT_EQ(Contents(m_path), "head\ntail\n");
  EXPECT_EQ(static_cast<unsigned>(Mode(m_path)), 0600u);
  EXPECT_EQ(Names(m_dir.path()), std::vector<std::string>{"settings.conf"});
}

// On a full disk the write fails, the old file stays whole and no temporary
// file is left. The test runs itself again in a mount namespace of its own
// with a small memory file system; where the system gives none, it is skipped.
TEST_F(ReplacingFileTest, AFullDiskLeavesTheOldFileWholeAndNoTemporary) {
  // Set only in the child run started below, so the same test body acts as launcher in the parent
  // and does the work in the child.
  const char* full = std::getenv("CORVADA_TEST_FULL_DISK");
  if (!full) {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const fs::path log = m_dir / "run.log";
    // unshare makes user and mount namespaces with the caller mapped to root, mounts a 64 KiB
    // tmpfs over the scratch directory, and execs this same binary, passed as $0, filtered to this
    // one test with the mount point, passed as $1, in the variable. The log redirection belongs to
    // the outer shell, so run.log lands in the real directory, not in the tmpfs.
    const std::string command =
        "unshare --user --map-root-user --mount sh -c '"
        "mount -t tmpfs -o size=64k corvada-full \"$1\" || exit 77; "
        "exec env CORVADA_TEST_FULL_DISK=\"$1\" \"$0\" --gtest_filter=ReplacingFileTest." +
        name + "' '" + fs::read_symlink("/proc/self/exe").string() + "' '" + m_dir.path() + "' > '" +
        log.string() + "' 2>&1";
    const int status = std::system(command.c_str());
    const std::string output = Contents(log);
    // A child that did not exit normally, exit code 77 from a failed mount, or a failed unshare
    // means the system gives no namespace, so the test is skipped rather than failed.
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 77 || output.find("unshare failed") != std::string::npos)
      GTEST_SKIP() << "no mount namespace of the test's own: " << output;
    EXPECT_EQ(WEXITSTATUS(status), 0) << output;
    // Gtest's summary line proves the child really ran and passed the single filtered test.
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    return;
  }
  const fs::path path = fs::path(full) / "journal";
  // 20000 bytes fit easily into the 64 KiB file system.
  const std::string old = Pattern(20000);
  ASSERT_TRUE(ReplaceFileContents(path, old));
  errno = 0;
  // 100000 bytes exceed the whole 65536-byte file system, so the write cannot succeed even if the
  // old file were gone.
  EXPECT_FALSE(ReplaceFileContents(path, Pattern(100000)));
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_TRUE(Contents(path) == old) << "the old file changed";
  EXPECT_EQ(Names(full), std::vector<std::string>{"journal"});
  // With room again, the same write succeeds.
  EXPECT_TRUE(ReplaceFileContents(path, Pattern(30000)));
  EXPECT_EQ(Names(full), std::vector<std::string>{"journal"});
}

}  // namespace

}  // namespace corvada
