/*
 * Tests the probes that tell whether another process holds a file open for writing, and
 * WaitForFileReady, which waits until a file exists, has content and has no writer. WriterProcess
 * forks a child that opens the file for appending and blocks on a pipe, so the test decides
 * exactly when the writer goes away. The pause callback in FileReadyTimings is called with a
 * duration at each pause; the tests use it to count pauses and to change the file or release the
 * writer between them.
 */
#include "platform/file_ready.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

namespace corvada {

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Another process that holds a file open for writing until Release().
class WriterProcess {
 public:
  explicit WriterProcess(const std::string& path) {
    int ready[2], release[2];
    // If a pipe cannot be made, holding() stays false and the tests stop at their assertion.
    if (pipe(ready) != 0 || pipe(release) != 0) return;
    m_pid = fork();
    if (m_pid == 0) {
      close(ready[0]);
      // Each side closes the pipe ends it does not use. This makes the parent's copy the only
      // write end of release, so closing it gives the child end of file.
      close(release[1]);
      int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
      // 'n' reports a failed open, so the parent never believes a writer holds the file.
      char c = fd >= 0 ? 'y' : 'n';
      (void)!write(ready[1], &c, 1);
      (void)!read(release[0], &c, 1);  // until the parent writes or dies
      // _exit skips the atexit handlers and the stdio flushing the forked copy of the test process
      // would otherwise run.
      _exit(0);
    }
    // Without closing ready[1] here, the read below would never see end of file if the child died
    // before writing.
    close(ready[1]);
    close(release[0]);
    m_release = release[1];
    char c = 0;
    m_holding = read(ready[0], &c, 1) == 1 && c == 'y';
    close(ready[0]);
  }
  ~WriterProcess() { Release(); }
  bool holding() const { return m_holding; }
  // Lets the child close the file and end, and waits until it has.
  void Release() {
    // Closing the last write end ends the child's read; waitpid then reaps it, so once this
    // returns, the file is no longer open for writing. The fields are reset to -1, so a second
    // call does nothing.
    if (m_release >= 0) {
      close(m_release);
      m_release = -1;
    }
    if (m_pid > 0) {
      waitpid(m_pid, nullptr, 0);
      m_pid = -1;
    }
  }

 private:
  pid_t m_pid = -1;
  int m_release = -1;
  bool m_holding = false;
};

class FileReadyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps parallel runs out of each other's directories.
    m_dir = fs::path(::testing::TempDir()) / ("file_ready_" + std::to_string(getpid()));
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }
  std::string Make(const std::string& name, const std::string& content) {
    std::string path = (m_dir / name).string();
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  fs::path m_dir;
};

TEST_F(FileReadyTest, EveryProbeSeesAnotherProcessWritingButNotReaders) {
  const std::string path = Make("doc.pdf", "%PDF-1.4");
  struct Probe {
    const char* name;
    FileHold (*probe)(const std::string&);
  };
  const Probe probes[] = {
      {"lease", ProbeFileHoldByLease}, {"scan", ProbeFileHoldByScan}, {"any", ProbeFileHold}};
  // Some file systems (network, some overlays) take no leases; the scan covers them.
  const bool leases = ProbeFileHoldByLease(path) != FileHold::Unknown;
  for (const Probe& p : probes) {
    SCOPED_TRACE(p.name);
    if (p.probe == ProbeFileHoldByLease && !leases) continue;
    {
      WriterProcess writer(path);
      ASSERT_TRUE(writer.holding());
      EXPECT_EQ(p.probe(path), FileHold::Writing);
    }
    // The writer has ended at the close of the block above; a reader alone must count as Free.
    int reader = open(path.c_str(), O_RDONLY);
    EXPECT_EQ(p.probe(path), FileHold::Free);
    close(reader);
    EXPECT_EQ(p.probe((m_dir / "missing").string()), FileHold::Unknown);
  }
}

TEST_F(FileReadyTest, WaitsWhileAnotherProcessWritesAndReturnsOnceItCloses) {
  const std::string path = Make("job.ps", "%!PS");
  WriterProcess writer(path);
  ASSERT_TRUE(writer.holding());
  int pauses = 0;
  FileReadyTimings timings{60s, 5ms, 0ms, [&](std::chrono::milliseconds) {
                             // The writer finishes during the third pause.
                             if (++pauses == 3) writer.Release();
                           }};
  EXPECT_TRUE(WaitForFileReady(path, timings));
  // Exactly three pauses show the wait kept polling until the writer closed and then returned
  // without pausing again.
  EXPECT_EQ(pauses, 3);
}

TEST_F(FileReadyTest, GivesUpWhenTheWriterKeepsTheFileOpen) {
  const std::string path = Make("job.ps", "%!PS");
  WriterProcess writer(path);
  ASSERT_TRUE(writer.holding());
  // The writer stays open throughout, so the wait gives up and returns false.
  EXPECT_FALSE(WaitForFileReady(path, {50ms, 5ms, 0ms, {}}));
}

TEST_F(FileReadyTest, FileMustExistAndHaveContent) {
  struct Case {
    const char* name;
    std::string path;
    bool ready;
  };
  const Case cases[] = {
      {"complete", Make("complete.txt", "data"), true},
      {"empty", Make("empty.txt", ""), false},
      {"missing", (m_dir / "missing.txt").string(), false},
      {"folder", m_dir.string(), false},
      {"no path", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int pauses = 0;
    FileReadyTimings timings{40ms, 5ms, 0ms, [&](std::chrono::milliseconds d) {
                               ++pauses;
                               // Unlike the other callbacks, this one really sleeps for the
                               // duration it is given.
                               std::this_thread::sleep_for(d);
                             }};
    EXPECT_EQ(WaitForFileReady(c.path, timings), c.ready);
    if (c.ready) {
      EXPECT_EQ(pauses, 0);  // a complete file costs no wait
    }
  }
}

TEST_F(FileReadyTest, FileThatArrivesWhileWaitingIsReady) {
  const std::string path = (m_dir / "late.txt").string();
  int pauses = 0;
  FileReadyTimings timings{60s, 5ms, 0ms, [&](std::chrono::milliseconds) {
                             // An empty file is not ready, so the wait pauses again; the second
                             // pause adds a byte, and the wait returns true after exactly two
                             // pauses.
                             if (++pauses == 1) Make("late.txt", "");  // created, still empty
                             if (pauses == 2) Make("late.txt", "x");   // first byte arrives
                           }};
  EXPECT_TRUE(WaitForFileReady(path, timings));
  EXPECT_EQ(pauses, 2);
}

}  // namespace

}  // namespace corvada
