#include "common/embedded_resources.h"

#include <gtest/gtest.h>
#include <wx/filesys.h>
#include <wx/fs_mem.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/stream.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace corvada {

namespace {

// Collects what wx logs, so a test can see that registration stayed silent.
class CollectingLog : public wxLog {
 public:
  std::vector<wxString> messages;

 protected:
  void DoLogTextAtLevel(wxLogLevel, const wxString& text) override { messages.push_back(text); }
};

class EmbeddedResourcesTest : public testing::Test {
 protected:
  void SetUp() override { m_previous = wxLog::SetActiveTarget(&m_log); }
  void TearDown() override { wxLog::SetActiveTarget(m_previous); }

  // Whole content of a memory file; false when it does not open.
  static bool ReadMemoryFile(const std::string& url, std::string& bytes, wxString* mimeType = nullptr) {
    wxFileSystem fileSystem;
    std::unique_ptr<wxFSFile> file(fileSystem.OpenFile(wxString::FromUTF8(url)));
    if (!file) return false;
    if (mimeType) *mimeType = file->GetMimeType();
    wxInputStream* stream = file->GetStream();
    bytes.clear();
    char buffer[4096];
    while (stream->Read(buffer, sizeof buffer).LastRead() > 0) bytes.append(buffer, stream->LastRead());
    return true;
  }

  wxInitializer m_init;
  CollectingLog m_log;
  wxLog* m_previous = nullptr;
};

std::string ReadSourceFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

TEST_F(EmbeddedResourcesTest, SetsHoldTheManifestFilesByteForByte) {
  // The manifest's own listing is the reference: every line's file is embedded
  // under its name, unchanged, with the MIME type of its extension.
  std::ifstream manifest(std::string(CORVADA_SOURCE_DIR) + "/resources/resources.manifest");
  ASSERT_TRUE(manifest);
  std::string set, name, path, line;
  std::size_t listed = 0;
  std::vector<std::string> bitmapDocuments;
  for (const std::string& url : RegisterEmbeddedFiles("bitmaps")) bitmapDocuments.push_back(url);
  RegisterEmbeddedFiles("about");
  RegisterEmbeddedFiles("dialogs");
  while (std::getline(manifest, line)) {
    std::istringstream fields(line);
    if (!(fields >> set) || set[0] == '#') continue;
    ASSERT_TRUE(fields >> name >> path) << line;
    ++listed;
    std::string bytes;
    wxString mimeType;
    ASSERT_TRUE(ReadMemoryFile("memory:" + name, bytes, &mimeType)) << name;
    EXPECT_EQ(bytes, ReadSourceFile(std::string(CORVADA_SOURCE_DIR) + "/resources/" + path)) << name;
    EXPECT_EQ(mimeType, path.ends_with(".xrc") ? "text/xml" : "image/png") << name;
  }
  EXPECT_EQ(listed, GetEmbeddedFiles().size());
  EXPECT_EQ(bitmapDocuments, std::vector<std::string>{"memory:XRC/RD31"});
  EXPECT_TRUE(RegisterEmbeddedFiles("no such set").empty());
  EXPECT_FALSE(IsMemoryFileRegistered("XRC/dummy_file"));  // the probe is gone again
  EXPECT_TRUE(m_log.messages.empty()) << m_log.messages.front();
}

TEST_F(EmbeddedResourcesTest, SecondRegistrationIsSilentAndKeepsOneHandler) {
  // A memory handler that someone else installed is used, not doubled: once it
  // is taken away again, nothing answers "memory:" any more.
  auto* existing = new wxMemoryFSHandlerBase;
  wxFileSystem::AddHandler(existing);
  RegisterEmbeddedFiles("about");
  RegisterEmbeddedFiles("about");
  std::string bytes;
  EXPECT_TRUE(ReadMemoryFile("memory:XRC/AD1", bytes));
  EXPECT_TRUE(m_log.messages.empty()) << m_log.messages.front();

  ASSERT_EQ(wxFileSystem::RemoveHandler(existing), existing);
  delete existing;
  EXPECT_FALSE(ReadMemoryFile("memory:XRC/AD1", bytes));

  // With no handler left, the next registration installs one.
  RegisterEmbeddedFiles("about");
  EXPECT_TRUE(ReadMemoryFile("memory:XRC/AD1", bytes));
}

TEST_F(EmbeddedResourcesTest, InitHelperAddsAndReplacesText) {
  RegisterEmbeddedFiles("dialogs");  // installs the memory handler the reads below need
  XrcResourceInitHelper("XRC/note", "first");
  XrcResourceInitHelper("XRC/note", "zweite Fassung \xc3\xa4");
  std::string bytes;
  ASSERT_TRUE(ReadMemoryFile("memory:XRC/note", bytes));
  EXPECT_EQ(bytes, "zweite Fassung \xc3\xa4");
  EXPECT_TRUE(IsMemoryFileRegistered("XRC/note"));
  EXPECT_TRUE(m_log.messages.empty()) << m_log.messages.front();
}

}  // namespace corvada
