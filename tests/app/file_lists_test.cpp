// Which paths count as printable files, links, and the full forms of paths.
#include "app/headless/file_lists.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "tests/common/scratch_dir.h"

namespace corvada {

namespace {

namespace fs = std::filesystem;

// The tests expect .pdf and .ps names to count as printable with this list.
constexpr std::uint32_t kPdfAndPs = 0x009;

TEST(FileListsTest, PrintableFilesAreExistingFilesJudgedByTheirOwnName) {
  ScratchDir dir;
  const std::string pdf = dir.Write("a.pdf", "%PDF");
  dir.Write("upper.PS", "%!");
  fs::create_directory(dir / "folder.pdf");
  // The link points at a PDF but is named .txt; the expected result is judged by the link's own
  // name, so it is not printable.
  fs::create_symlink(pdf, dir / "link-to-pdf.txt");
  fs::create_symlink(pdf, dir / "link-to-pdf.ps");
  // The link's target does not exist, so the link does not count as printable despite its .pdf
  // name.
  fs::create_symlink(dir / "gone.pdf", dir / "dangling.pdf");
  // A desktop link to the PDF is not printable in itself; ResolveShellLink is what follows such
  // links.
  dir.Write("doc.desktop", "[Desktop Entry]\nType=Link\nURL=file://" + pdf + "\nName=doc\n");

  const FileTypeList types(kPdfAndPs);
  struct Case {
    const char* name;
    bool printable;
  };
  for (const Case& c :
       {Case{"a.pdf", true}, Case{"upper.PS", true}, Case{"folder.pdf", false},
        Case{"link-to-pdf.txt", false}, Case{"link-to-pdf.ps", true}, Case{"dangling.pdf", false},
        Case{"doc.desktop", false}, Case{"missing.pdf", false}}) {
    EXPECT_EQ(IsPrintableFile(dir / c.name, types), c.printable) << c.name;
  }

  // The list starts with an entry, so the check after the filter shows that accepted paths are
  // appended and nothing is cleared.
  PathList accepted{"earlier"};
  PathList rejected;
  EXPECT_TRUE(
      FilterPrintableFiles({dir / "folder.pdf", pdf, dir / "missing.pdf"}, accepted, types, &rejected));
  EXPECT_EQ(accepted, (PathList{"earlier", pdf}));
  EXPECT_EQ(rejected, (PathList{dir / "folder.pdf", dir / "missing.pdf"}));
  // The same file a second time, with no rejected list given, returns false.
  EXPECT_FALSE(FilterPrintableFiles({pdf}, accepted, types, nullptr));
}

TEST(FileListsTest, DesktopLinksAndSymbolicLinksResolve) {
  ScratchDir dir;
  std::string target;
  struct Case {
    std::string content;
    std::string expected;  // empty: not a link
  };
  // Covers a percent-escaped space, a localhost host, a non-file scheme, an escaped NUL, a Type
  // other than Link, and a section other than Desktop Entry.
  const Case cases[] = {
      {"[Desktop Entry]\nName=x\nType=Link\nURL=file:///srv/My%20Files/a.pdf\n", "/srv/My Files/a.pdf"},
      {"[Desktop Entry]\nType=Link\nURL=file://localhost/srv/b.ps\n", "/srv/b.ps"},
      {"[Desktop Entry]\nType=Link\nURL=https://example.invalid/a.pdf\n", ""},
      {"[Desktop Entry]\nType=Link\nURL=file:///srv/a%00.pdf\n", ""},
      {"[Desktop Entry]\nType=Application\nURL=file:///srv/a.pdf\n", ""},
      {"[Other]\nType=Link\nURL=file:///srv/a.pdf\n", ""},
  };
  for (const Case& c : cases) {
    // Every case rewrites the same file, so each check reads only that case's content.
    const std::string file = dir.Write("entry.desktop", c.content);
    // When the file is not a link, the target must come back empty rather than keep the previous
    // case's value.
    EXPECT_EQ(ResolveShellLink(file, target), !c.expected.empty()) << c.content;
    EXPECT_EQ(target, c.expected) << c.content;
  }
  // The relative target is resolved against the link's own folder, not the current directory.
  fs::create_symlink("sub/x.pdf", dir / "relative");
  EXPECT_TRUE(ResolveShellLink(dir / "relative", target));
  EXPECT_EQ(target, dir / "sub/x.pdf");
  // A missing path fails and also clears the target left by the previous call.
  EXPECT_FALSE(ResolveShellLink(dir / "missing", target));
  EXPECT_TRUE(target.empty());
}

TEST(FileListsTest, LongPathsAreAbsoluteAndNormalised) {
  ScratchDir dir;
  fs::create_directory(dir / "work");
  const fs::path before = fs::current_path();
  fs::current_path(dir / "work");
  // The empty entry is dropped, a trailing slash is kept, and ".." above "/abs" collapses to the
  // root, as the expected list shows.
  const PathList paths = ToLongPaths({"a.pdf", "", "../b//c/./d.ps", "/abs/../x.pdf", "folder/"});
  // The current folder is restored before any assertion, so a failure cannot leave the process in
  // the scratch folder.
  fs::current_path(before);
  // The scratch folder may lie below a link; the current folder is what the
  // system reports.
  const std::string work = fs::canonical(dir / "work").string();
  const std::string parent = fs::path(work).parent_path().string();
  EXPECT_EQ(paths, (PathList{work + "/a.pdf", parent + "/b/c/d.ps", "/x.pdf", work + "/folder/"}));
}

}  // namespace

}  // namespace corvada
