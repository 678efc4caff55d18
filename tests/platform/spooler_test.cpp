#include "platform/spooler.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <thread>

#include "common/text.h"
#include "common/text_table.h"
#include "platform/spooler_jobs.h"
#include "platform/spooler_queues.h"
#include "platform/spooler_submit.h"
#include "tests/support/loopback_printer.h"
#include "tests/support/private_cupsd.h"
#include "tests/support/silent_print_server.h"

namespace corvada {

namespace {

class SpoolerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(UsePrivateCupsd()) << "the private cupsd fixture is not running";
    s_prefix = UniqueQueueName("Spool");
    s_printer = new LoopbackPrinter;
    ASSERT_TRUE(s_printer->ok());
    // "Lobby" is both a queue and the prefix of another; "Solo" only prefixes
    // one queue; "Annex_" prefixes two.
    for (const char* suffix : {"Lobby", "Lobby_2", "Solo_Extended", "Annex_West", "Annex_East"}) {
      std::string error;
      ASSERT_TRUE(AddRawQueue(s_prefix + suffix, s_printer->DeviceUri(), &error)) << error;
    }
  }
  static void TearDownTestSuite() {
    for (const char* suffix : {"Lobby", "Lobby_2", "Solo_Extended", "Annex_West", "Annex_East"})
      RemoveQueue(s_prefix + suffix);
    delete s_printer;
    s_printer = nullptr;
  }
  static std::string s_prefix;
  static LoopbackPrinter* s_printer;
};

std::string SpoolerTest::s_prefix;
LoopbackPrinter* SpoolerTest::s_printer = nullptr;

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

TEST_F(SpoolerTest, OpensByExactNameOrUniquePrefixOnly) {
  struct Case {
    std::string name;
    SpoolerStatus status;
    std::string opens;
  };
  const std::string p = s_prefix;
  const Case cases[] = {
      {p + "Lobby", SpoolerStatus::Ok, p + "Lobby"},         // exact wins over a longer name it prefixes
      {Lower(p + "LOBBY"), SpoolerStatus::Ok, p + "Lobby"},  // queue names ignore ASCII case
      {p + "Solo", SpoolerStatus::Ok, p + "Solo_Extended"}, {p + "Annex_", SpoolerStatus::Ambiguous, ""},
      {p + "Annex_West_Wing", SpoolerStatus::NotFound, ""}, {"", SpoolerStatus::NoName, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenedPrinter opened = OpenPrinterByName(c.name, true);
    EXPECT_EQ(opened.status, c.status);
    EXPECT_EQ(opened.name, c.opens);
    EXPECT_EQ(opened.error.empty(), c.status == SpoolerStatus::Ok) << opened.error;

    PrinterHandle handle(c.name);
    EXPECT_EQ(handle.IsOpen(), c.status == SpoolerStatus::Ok);
    EXPECT_EQ(handle.name(), c.opens);
    EXPECT_EQ(handle.status(), c.status);
  }
}

TEST_F(SpoolerTest, GetInfo2DescribesTheQueueAndIsKept) {
  PrinterHandle handle(s_prefix + "Solo");
  ASSERT_TRUE(handle.IsOpen()) << handle.errorText();
  const PrinterInfo2* info = handle.GetInfo2();
  ASSERT_NE(info, nullptr) << handle.errorText();
  EXPECT_EQ(info->printerName, s_prefix + "Solo_Extended");
  EXPECT_EQ(info->portName, s_printer->DeviceUri());
  EXPECT_EQ(info->serverName, PrivateCupsdServer());
  EXPECT_NE(info->printerUri.find("/printers/" + s_prefix + "Solo_Extended"), std::string::npos);
  EXPECT_TRUE(info->acceptingJobs);
  EXPECT_EQ(info->state, 3);  // idle
  EXPECT_EQ(handle.GetInfo2(), info);

  handle.Close();
  EXPECT_FALSE(handle.IsOpen());
  EXPECT_EQ(handle.GetInfo2(), nullptr);
}

TEST_F(SpoolerTest, QueueRemovedAfterOpeningFailsGetInfo2) {
  const std::string name = UniqueQueueName("Vanishing");
  ASSERT_TRUE(AddRawQueue(name, s_printer->DeviceUri()));
  PrinterHandle handle(name);
  ASSERT_TRUE(handle.IsOpen());
  ASSERT_TRUE(RemoveQueue(name));
  EXPECT_EQ(handle.GetInfo2(), nullptr);
  EXPECT_EQ(handle.status(), SpoolerStatus::Failed);
  EXPECT_FALSE(handle.errorText().empty());
}

// The fixture itself: a raw queue passes every byte unchanged to the loopback printer.
TEST_F(SpoolerTest, RawQueueDeliversEveryByteToTheLoopbackPrinter) {
  LoopbackPrinter printer;
  ASSERT_TRUE(printer.ok());
  const std::string name = UniqueQueueName("Raw");
  ASSERT_TRUE(AddRawQueue(name, printer.DeviceUri()));
  std::string data;
  for (int i = 0; i < 4096; ++i) data.push_back(static_cast<char>(i % 256));
  const std::string path = ::testing::TempDir() + "/raw_job_" + std::to_string(getpid());
  std::ofstream(path, std::ios::binary) << data;
  std::string output;
  ASSERT_EQ(RunProgram({"lp", "-h", PrivateCupsdServer(), "-d", name, "-o", "raw", path}, &output), 0)
      << output;
  ASSERT_TRUE(printer.WaitForClosedConnections(1));
  EXPECT_EQ(printer.Connections().at(0), data);
  RemoveQueue(name);
  std::remove(path.c_str());
}

int UnusedLoopbackPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);  // bound, never listened: connections to it are refused
  return ntohs(addr.sin_port);
}

TEST(SpoolerWithoutServer, MissingServerIsAClearFailure) {
  const std::string server = "127.0.0.1:" + std::to_string(UnusedLoopbackPort());
  setenv("CUPS_SERVER", server.c_str(), 1);
  // The CUPS client reads its server once per thread, so a fresh thread sees the new one.
  std::thread([&] {
    OpenedPrinter opened = OpenPrinterByName("Anything", true);
    EXPECT_EQ(opened.status, SpoolerStatus::Unavailable);
    EXPECT_NE(opened.error.find(server), std::string::npos) << opened.error;

    PrinterHandle handle("Anything");
    EXPECT_FALSE(handle.IsOpen());
    EXPECT_EQ(handle.status(), SpoolerStatus::Unavailable);
    EXPECT_EQ(handle.GetInfo2(), nullptr);
  }).join();
  unsetenv("CUPS_SERVER");
}

// A server that takes the connection and never answers holds each operation
// of the layer only for its time limit, and is named as not answering, not
// as missing or as having no printers.
TEST(SpoolerWithSilentServer, EveryOperationEndsAsNotAnswering) {
  SilentPrintServer silent;
  ASSERT_TRUE(silent.ok());
  setenv("CUPS_SERVER", silent.Address().c_str(), 1);
  std::thread([&] {
    // The default limit first: the operation a program start makes.
    OpenedPrinter opened = OpenPrinterByName("Anything", true);
    EXPECT_EQ(opened.status, SpoolerStatus::NotAnswering);
    EXPECT_NE(opened.error.find(silent.Address()), std::string::npos) << opened.error;
    EXPECT_NE(opened.error.find("does not answer"), std::string::npos) << opened.error;

    SetSpoolerTimeLimit(1000);
    std::vector<SpoolerQueue> queues;
    EXPECT_FALSE(ListSpoolerQueues(queues));
    EXPECT_EQ(LastSpoolerProblem().status, SpoolerStatus::NotAnswering);
    EXPECT_NE(LastSpoolerProblem().text.find(silent.Address()), std::string::npos);
    EXPECT_TRUE(ReadQueuePpdValues("Anything", "CorvadaPlugin").empty());
    EXPECT_EQ(GetSpoolerJobState(7), SpoolerJobState::Unreachable);

    SpoolerSubmission job;
    EXPECT_EQ(job.Start("Anything", "title"), 0u);
    EXPECT_NE(job.ErrorText().find("does not answer"), std::string::npos) << job.ErrorText();
    SetSpoolerTimeLimit(0);
  }).join();
  EXPECT_GE(silent.AcceptedConnections(), 2u);
  unsetenv("CUPS_SERVER");
}

// A thread that is being stopped does not wait out a silent server: its
// operation gives up once stopped, long before its time limit, and says that
// the server does not answer.
TEST(SpoolerWithSilentServer, AStoppedThreadGivesUpWaiting) {
  SilentPrintServer silent;
  ASSERT_TRUE(silent.ok());
  setenv("CUPS_SERVER", silent.Address().c_str(), 1);
  SetSpoolerTimeLimit(120000);
  std::atomic<bool> stop{false};
  std::promise<bool> listed;
  std::future<bool> done = listed.get_future();
  std::thread worker([&] {
    const SpoolerWaitStop waitStop(stop);
    std::vector<SpoolerQueue> queues;
    listed.set_value(ListSpoolerQueues(queues));
    EXPECT_EQ(LastSpoolerProblem().status, SpoolerStatus::NotAnswering);
  });
  for (int i = 0; i < 1000 && silent.AcceptedConnections() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(done.wait_for(std::chrono::seconds(1)), std::future_status::timeout) << "waits until stopped";
  stop = true;
  // Far within the two minutes the operation would otherwise wait.
  ASSERT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_FALSE(done.get());
  worker.join();
  SetSpoolerTimeLimit(0);
  unsetenv("CUPS_SERVER");
}

// The layer's problems reach the user inside other sentences (a command-line
// print's report, a notice), so they are in the chosen language too.
TEST(SpoolerProblemTexts, AreInTheChosenLanguage) {
  SilentPrintServer silent;
  ASSERT_TRUE(silent.ok());
  const std::string missing = "127.0.0.1:" + std::to_string(UnusedLoopbackPort());
  const auto row = [](int language, TextId id) { return WideToUtf8(TranslateText(language, id)); };
  for (int language : {kLanguageGerman, kLanguageJapanese}) {
    SCOPED_TRACE(language);
    SelectLanguage(language);
    std::thread([&] {
      SetSpoolerTimeLimit(1000);
      std::vector<SpoolerQueue> queues;
      setenv("CUPS_SERVER", silent.Address().c_str(), 1);
      EXPECT_FALSE(ListSpoolerQueues(queues));
      EXPECT_EQ(
          LastSpoolerProblem().text,
          SubstituteArguments(row(language, TextId::MSG_LBL_PRINTSERVER_NOTANSWERING), {{silent.Address()}}));
      SpoolerSubmission job;
      EXPECT_EQ(job.Start("Anything", "title"), 0u);
      EXPECT_EQ(job.ErrorText(), LastSpoolerProblem().text);
      SetSpoolerTimeLimit(0);
    }).join();
    // Each thread reads the server once, at its first call.
    std::thread([&] {
      setenv("CUPS_SERVER", missing.c_str(), 1);
      std::string problem;
      std::vector<SpoolerQueue> queues;
      EXPECT_FALSE(ListSpoolerQueues(queues, &problem));
      // The reason after the server's name is the system's own words.
      const std::string sentence = row(language, TextId::MSG_LBL_PRINTSERVER_UNREACHABLE_REASON);
      const std::string start =
          SubstituteArguments(sentence.substr(0, sentence.find("%s", sentence.find("%s") + 1)), {{missing}});
      EXPECT_TRUE(problem.starts_with(start)) << problem << "\n" << start;
      EXPECT_EQ(LastSpoolerProblem().text, problem);
    }).join();
  }
  SelectLanguage(kLanguageUsEnglish);
  unsetenv("CUPS_SERVER");
}

}  // namespace

}  // namespace corvada
