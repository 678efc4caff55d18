// Fixtures of the job queue and hot-folder tests: a worker host the test
// steers, printers on loopback, a private trash, and waits that end the run.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/paths.h"
#include "common/text.h"
#include "engine/hot_folder.h"
#include "engine/print_queue.h"
#include "tests/engine/job_sender_support.h"

namespace corvada {

// GLib reads HOME and XDG_DATA_HOME once per process, so the whole test
// program shares one private home and trash (on the temporary file system,
// like the hot folders, so GIO uses the home trash).
inline ScratchDir g_privateHome;
inline const bool g_privateHomeSet = [] {
  std::filesystem::create_directories(g_privateHome / "data");
  setenv("HOME", g_privateHome.path().c_str(), 1);
  setenv("XDG_DATA_HOME", (g_privateHome / "data").c_str(), 1);
  return true;
}();

inline std::string TrashFilesFolder() { return g_privateHome / "data/Trash/files"; }

// The names of the regular files in folder (none when it is missing).
inline std::set<std::string> FileNames(const std::string& folder) {
  std::set<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    if (entry.is_regular_file(error)) names.insert(entry.path().filename().string());
  return names;
}

class TestWorkerHost : public PrintWorkerHost {
 public:
  TestWorkerHost() {
    timings.ready.total = std::chrono::milliseconds(30);
    timings.ready.retry = std::chrono::milliseconds(5);
    timings.ready.jitter = std::chrono::milliseconds(1);
    timings.send = FastTimings();
  }
  void PostWorkerState() override { ++states; }
  GeneralSettings GetGeneralSettings() override {
    std::lock_guard<std::mutex> hold(mutex);
    return general;
  }
  WorkerTimings GetTimings() override {
    std::lock_guard<std::mutex> hold(mutex);
    return timings;
  }

  std::mutex mutex;
  GeneralSettings general;
  WorkerTimings timings;
  std::atomic<int> states{0};
};

inline HotFolderTimings FastHotFolderTimings() {
  HotFolderTimings timings;
  timings.settle = std::chrono::milliseconds(150);
  timings.pendingWait = std::chrono::milliseconds(50);
  timings.idleWait = std::chrono::milliseconds(300);
  timings.rearmInterval = std::chrono::milliseconds(20);
  return timings;
}

// A network printer at address:port with the plug-in, its default setting
// carrying driver data.
inline PrinterEntryPtr NetworkPrinter(const std::string& address, int port, PluginHandlePtr plugin,
                                      std::uint32_t wakeTimeoutSeconds = 0) {
  PrinterIdentity identity(Utf8ToWide("Printer " + address), Utf8ToWide(address), PrinterKind::Network);
  return MakeNetworkPrinterEntry(identity, std::move(plugin), u"tester", static_cast<std::uint32_t>(port),
                                 wakeTimeoutSeconds, MacAddress{}, u"Model");
}

// Waits until every worker of queue has finished; a guard against hangs, not
// a goal.
inline bool WaitForIdleWorkers(const PrintQueue& queue,
                               std::chrono::seconds limit = std::chrono::seconds(60)) {
  const auto giveUp = std::chrono::steady_clock::now() + limit;
  while (queue.AreJobsActive()) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return queue.WaitForPrintWorkersToEnd(std::chrono::seconds(10));
}

// Waits until condition holds; a guard against hangs, not a goal.
template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::seconds limit = std::chrono::seconds(60)) {
  const auto giveUp = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// What a connection of the header plug-in carries, by file name.
inline std::map<std::string, std::string> JobsByFileName(const std::vector<std::string>& connections,
                                                         int* duplicates = nullptr) {
  std::map<std::string, std::string> jobs;
  for (const std::string& bytes : connections) {
    const std::size_t end = bytes.find('\n');
    if (bytes.rfind("@HDR ", 0) != 0 || end == std::string::npos) continue;
    const std::string name = bytes.substr(5, end - 5);
    if (!jobs.emplace(name, bytes.substr(end + 1)).second && duplicates) ++*duplicates;
  }
  return jobs;
}

}  // namespace corvada
