#include "platform/trash.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace corvada {

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// GLib reads HOME and XDG_DATA_HOME once per process, so the whole suite
// shares one private home; HOME on the same file system as the files keeps
// GIO on the home trash instead of a trash at the top of another mount.
class TrashTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_root = fs::path(::testing::TempDir()) / ("trash_" + std::to_string(getpid()));
    fs::create_directories(s_root / "home" / "data");
    setenv("HOME", (s_root / "home").c_str(), 1);
    setenv("XDG_DATA_HOME", (s_root / "home" / "data").c_str(), 1);
  }
  static void TearDownTestSuite() { fs::remove_all(s_root); }
  static fs::path Trash() { return s_root / "home" / "data" / "Trash"; }
  static fs::path Make(const std::string& name) {
    fs::create_directories(s_root / "folder");
    fs::path path = s_root / "folder" / name;
    std::ofstream(path, std::ios::binary) << "content of " << name;
    return path;
  }
  static fs::path s_root;
};

fs::path TrashTest::s_root;

TEST_F(TrashTest, MovedFileIsInTheTrashAndItsInfoNamesTheOldPath) {
  const fs::path path = Make("report.pdf");
  std::string error;
  ASSERT_TRUE(MoveToRecycleBin(path.string(), &error)) << error;
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(ReadAll(Trash() / "files" / "report.pdf"), "content of report.pdf");
  const std::string info = ReadAll(Trash() / "info" / "report.pdf.trashinfo");
  EXPECT_NE(info.find("[Trash Info]"), std::string::npos) << info;
  EXPECT_NE(info.find("\nPath=" + path.string() + "\n"), std::string::npos) << info;
}

TEST_F(TrashTest, RefusedTrashLeavesTheFileInPlace) {
  const fs::path path = Make("invoice.pdf");
  // A plain file where the trash folder belongs: GIO cannot make the trash.
  const fs::path saved = Trash().string() + ".saved";
  if (fs::exists(Trash())) fs::rename(Trash(), saved);
  std::ofstream(Trash()) << "not a folder";

  std::string error;
  EXPECT_FALSE(MoveToRecycleBin(path.string(), &error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(ReadAll(path), "content of invoice.pdf");

  fs::remove(Trash());
  if (fs::exists(saved)) fs::rename(saved, Trash());
}

TEST_F(TrashTest, NothingToMoveIsAFailure) {
  for (const std::string& path : {std::string(), (s_root / "folder" / "absent.pdf").string()}) {
    std::string error;
    EXPECT_FALSE(MoveToRecycleBin(path, &error)) << path;
    EXPECT_FALSE(error.empty()) << path;
  }
}

}  // namespace

}  // namespace corvada
