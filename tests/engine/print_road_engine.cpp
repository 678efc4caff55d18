// A second engine for the print-road tests: one hot folder printing with the
// reference plug-in to a printer on loopback, in a process of its own, until
// SIGTERM. Arguments: folder, printer port, journal file (its name + ".ready"
// appears once the folder is watched).
#include <signal.h>

#include <fstream>

#include "engine/accepted_files.h"
#include "engine/plugin_host.h"
#include "tests/engine/hot_folder_support.h"

int main(int argc, char** argv) {
  using namespace corvada;
  if (argc != 4) return 2;
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  SetAcceptedFilesJournalPath(argv[3]);
  PluginHandlePtr plugin = GetPluginForLibrary(GENERIC_PJL_PLUGIN);
  if (!plugin) return 3;
  auto host = std::make_shared<TestWorkerHost>();
  host->general.DeleteProcessedFiles = false;
  PrinterEntryPtr printer = NetworkPrinter("127.0.0.1", std::stoi(argv[2]), plugin);
  PrintQueue queue;
  {
    ActiveHotFolder folder(queue, host, printer, std::string(kDefaultSettingId), argv[1], true,
                           FastHotFolderTimings());
    std::ofstream(std::string(argv[3]) + ".ready") << "watching";
    int signal = 0;
    sigwait(&stop, &signal);
    folder.Stop(WorkerStopMode::KeepJobs);
  }
  const bool idle = WaitForIdleWorkers(queue);
  UnloadAllPlugins();
  return idle ? 0 : 4;
}
