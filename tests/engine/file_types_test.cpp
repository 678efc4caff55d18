/*
 * Tests the file-type list that MakeFileTypeList builds from a bit mask: which paths it accepts,
 * the order of its entries, the open-dialog wildcard, icon indices and the folder scan. Each test
 * builds its own list. Tests that compare labels first select US English so the wildcard can be
 * checked as fixed text. The case tables pair a path or mask with its expected answers and print
 * that path, or the mask in hex, when a check fails.
 */
#include "engine/file_types.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/text.h"
#include "common/text_table.h"

namespace corvada {

namespace {

// Lets entries and wildcards be compared with plain narrow literals.
std::string Narrow(const std::u16string& text) { return WideToUtf8(text); }

}  // namespace

TEST(FileTypes, ExtensionMatching) {
  // 0x3FF reaches every row of the table (the MaskTable case lists thirteen extensions), while the
  // default mask lacks the XPS and PRN rows, as the "scan.xps" and "job.PRN" cases show.
  auto all = MakeFileTypeList(0x3FF);
  auto firstRevision = MakeFileTypeList(kDefaultFileTypeMask);
  struct Case {
    const char* path;
    bool all;
    bool firstRevision;
  } cases[] = {
      {"/in/REPORT.PDF", true, true},
      {"a.Tiff", true, true},
      {"archive.tar.PDF", true, true},  // the last extension decides
      {"/in/report.pdf.tmp", false, false},
      {"/in/.pdf", true, true},            // the name's last dot, as everywhere else
      {"pdf", false, false},               // no dot
      {"name.", false, false},             // empty extension
      {"/in/dir.pdf/file", false, false},  // a dot in the folder does not count
      {"", false, false},
      {"scan.xps", true, false},
      {"job.PRN", true, false},
      {"photo.JPEG", true, true},
      {"notes.text", true, true},
      {"a.pdfx", false, false},
  };
  // Matching ignores case: "REPORT.PDF" and "photo.JPEG" pass against lower-case rows.
  for (const Case& c : cases) {
    EXPECT_EQ(all->IsSupported(c.path), c.all) << c.path;
    EXPECT_EQ(firstRevision->IsSupported(c.path), c.firstRevision) << c.path;
  }
}

TEST(FileTypes, EntriesFollowTableOrder) {
  auto list = MakeFileTypeList(kDefaultFileTypeMask);
  std::string extensions;
  // A row with two extensions yields two entries, so "tif tiff" appear side by side.
  for (const FileTypeEntry& entry : list->GetEntries()) extensions += Narrow(entry.extension) + " ";
  EXPECT_EQ(extensions, "ps eps tif tiff pdf pcl jpg jpeg txt text zip ");

  // XPS's row stands before ZIP's although its bit is higher; bits outside the
  // table are kept but select nothing.
  auto mixed = MakeFileTypeList(0x1000 | 0x180);
  ASSERT_EQ(mixed->GetEntries().size(), 2u);
  EXPECT_EQ(mixed->GetEntries()[0].iconName, "XPS_ICON");
  EXPECT_EQ(mixed->GetEntries()[1].iconName, "ZIP_ICON");
  EXPECT_EQ(mixed->GetMask(), 0x1180u);
}

// Even an empty list yields the catch-all "All Files" filter, while every lookup answers false or
// -1.
TEST(FileTypes, EmptyMaskSupportsNothing) {
  SelectLanguage(kLanguageUsEnglish);
  auto list = MakeFileTypeList(0);
  EXPECT_TRUE(list->GetEntries().empty());
  EXPECT_FALSE(list->IsSupported("a.pdf"));
  EXPECT_EQ(list->GetImageIndex("a.pdf"), -1);
  EXPECT_EQ(Narrow(list->BuildWildcard()), "All Files (*.*)|*.*");
}

TEST(FileTypes, Wildcard) {
  SelectLanguage(kLanguageUsEnglish);
  // 0x009 is PostScript (0x001) plus PDF (0x008): first the combined "Printable Files" filter,
  // then one filter per row, then "All Files".
  EXPECT_EQ(Narrow(MakeFileTypeList(0x009)->BuildWildcard()),
            "Printable Files (*.ps, *.pdf)|*.ps;*.pdf|PostScript Files (*.ps)|*.ps|PDF Files (*.pdf)|*.pdf|"
            "All Files (*.*)|*.*");
  // Rows with two extensions show the first and match both; XPS comes before ZIP.
  EXPECT_EQ(
      Narrow(MakeFileTypeList(0x184)->BuildWildcard()),
      "Printable Files (*.tif, *.xps, *.zip)|*.tif;*.tiff;*.xps;*.zip|TIFF Files (*.tif)|*.tif;*.tiff|"
      "XPS Files (*.xps)|*.xps|Personalized Print Markup Language Files (*.zip)|*.zip|All Files (*.*)|*.*");
}

TEST(FileTypes, ImageIndicesStopAtFirstRefusal) {
  // 0x00D is 0x001 | 0x004 | 0x008, and the TIFF row gives two entries, hence four.
  auto list = MakeFileTypeList(0x00D);  // ps, tif, tiff, pdf
  std::vector<std::string> asked;
  // The callback is asked once per entry, in entry order, until it returns -1; the PDF entry is
  // never asked and keeps -1.
  list->AssignImageIndices([&](const std::string& icon) {
    asked.push_back(icon);
    // First call returns 11, second 12, third -1.
    return asked.size() == 3 ? -1 : static_cast<int>(asked.size()) + 10;
  });
  EXPECT_EQ(asked, (std::vector<std::string>{"PS_ICON", "TIF_ICON", "TIF_ICON"}));
  EXPECT_EQ(list->GetImageIndex("x.PS"), 11);
  EXPECT_EQ(list->GetImageIndex("x.tif"), 12);
  EXPECT_EQ(list->GetImageIndex("x.tiff"), -1);  // refused, and nothing after it was asked
  EXPECT_EQ(list->GetImageIndex("x.pdf"), -1);
  EXPECT_EQ(list->GetImageIndex("x"), -1);
}

TEST(FileTypes, FolderHasSupportedFile) {
  namespace fs = std::filesystem;
  fs::path root = fs::path(testing::TempDir()) / "file_types_folder";
  // Clears what an aborted earlier run may have left, so the first check sees only this tree.
  fs::remove_all(root);
  fs::create_directories(root / "sub");
  std::ofstream(root / "sub" / "inner.pdf") << "%PDF";
  std::ofstream(root / "readme.doc") << "x";
  fs::create_directory(root / "folder.pdf");
  // The link points at a real PDF, yet it must not count.
  fs::create_symlink(root / "sub" / "inner.pdf", root / "link.pdf");

  auto pdf = MakeFileTypeList(0x008);
  // Sub-folders (even one named like a PDF) and links do not count.
  EXPECT_FALSE(pdf->FolderHasSupportedFile(root.string()));
  // A missing folder answers false rather than failing.
  EXPECT_FALSE(pdf->FolderHasSupportedFile((root / "missing").string()));
  EXPECT_FALSE(MakeFileTypeList(0)->FolderHasSupportedFile((root / "sub").string()));

  // ".hidden.PDF" has the extension PDF, so a leading dot and upper case still match.
  std::ofstream(root / ".hidden.PDF") << "%PDF";
  EXPECT_TRUE(pdf->FolderHasSupportedFile(root.string()));
  fs::remove_all(root);
}

TEST(FileTypes, MaskTable) {
  SelectLanguage(kLanguageUsEnglish);
  struct Case {
    std::uint32_t mask;
    const char* extensions;
    const char* wildcard;
  } cases[] = {
      {0, "", "All Files (*.*)|*.*"},
      {0x004, "tif tiff ",
       "Printable Files (*.tif)|*.tif;*.tiff|TIFF Files (*.tif)|*.tif;*.tiff|All Files (*.*)|*.*"},
      {0x3FF, "ps eps tif tiff pdf pcl jpg jpeg txt text xps zip prn ",
       "Printable Files (*.ps, *.eps, *.tif, *.pdf, *.pcl, *.jpg, *.txt, *.xps, *.zip, *.prn)|"
       "*.ps;*.eps;*.tif;*.tiff;*.pdf;*.pcl;*.jpg;*.jpeg;*.txt;*.text;*.xps;*.zip;*.prn|"
       "PostScript Files (*.ps)|*.ps|Encapsulated PostScript Files (*.eps)|*.eps|TIFF Files "
       "(*.tif)|*.tif;*.tiff|"
       "PDF Files (*.pdf)|*.pdf|Printer Command Language Files (*.pcl)|*.pcl|JPEG Files (*.jpg)|*.jpg;*.jpeg|"
       "ASCII Files (*.txt)|*.txt;*.text|XPS Files (*.xps)|*.xps|"
       "Personalized Print Markup Language Files (*.zip)|*.zip|PRN Files (*.prn)|*.prn|All Files (*.*)|*.*"},
      {0xFFFFFC00u, "", "All Files (*.*)|*.*"},  // bits outside the table select nothing
  };
  for (const Case& c : cases) {
    auto list = MakeFileTypeList(c.mask);
    std::string extensions;
    for (const FileTypeEntry& entry : list->GetEntries()) extensions += Narrow(entry.extension) + " ";
    EXPECT_EQ(extensions, c.extensions) << std::hex << c.mask;
    EXPECT_EQ(Narrow(list->BuildWildcard()), c.wildcard) << std::hex << c.mask;
    // The mask comes back unchanged, including bits that select no row.
    EXPECT_EQ(list->GetMask(), c.mask);
  }
}

}  // namespace corvada
