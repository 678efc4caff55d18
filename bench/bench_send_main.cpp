// corvada-bench-send: sends files with the print engine as one run of the job
// sender, the way command-line printing does, so the benchmarks can time and
// weigh it as a process of its own beside the tools it is compared with.
//
//   corvada-bench-send --plugin LIB --host ADDRESS --port N FILE...   raw TCP
//   corvada-bench-send --plugin LIB --queue NAME FILE...              CUPS queue
//
// Exit code 0 when every file was sent, 1 when not, 2 on bad arguments.
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>

#include "common/text.h"
#include "engine/job_sender.h"
#include "engine/plugin_host.h"
#include "engine/printer_model.h"
#include "engine/spooler_monitor.h"

namespace corvada {

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: corvada-bench-send --plugin LIB (--host ADDRESS --port N | --queue NAME) FILE...\n");
  return 2;
}

}  // namespace

}  // namespace corvada

int main(int argc, char** argv) {
  using namespace corvada;
  std::string plugin, host, queue;
  unsigned long port = 0;
  std::deque<SendFileItem> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--plugin" && hasValue) {
      plugin = argv[++i];
    } else if (arg == "--host" && hasValue) {
      host = argv[++i];
    } else if (arg == "--port" && hasValue) {
      port = std::strtoul(argv[++i], nullptr, 10);
    } else if (arg == "--queue" && hasValue) {
      queue = argv[++i];
    } else if (arg.rfind("--", 0) == 0) {
      return Usage();
    } else {
      files.push_back({arg, ByteBuffer()});
    }
  }
  if (plugin.empty() || files.empty() || queue.empty() == host.empty() || (!host.empty() && port == 0))
    return Usage();

  PluginHandlePtr handle = GetPluginForLibrary(plugin);
  if (!handle) {
    std::fprintf(stderr, "corvada-bench-send: the plug-in %s cannot be used\n", plugin.c_str());
    return 2;
  }
  PrinterEntryPtr entry;
  if (queue.empty()) {
    const PrinterIdentity identity(Utf8ToWide(host), Utf8ToWide(host), PrinterKind::Network);
    entry = MakeNetworkPrinterEntry(identity, handle, u"bench", static_cast<std::uint32_t>(port), 0,
                                    MacAddress{}, u"Generic PJL Printer");
  } else {
    const PrinterIdentity identity(Utf8ToWide(queue), Utf8ToWide(queue), PrinterKind::Local);
    entry = MakeLocalPrinterEntry(identity, handle);
  }
  SendFilesRequest request;
  request.printer = entry->GetIdentity();
  request.plugin = handle;
  request.entry = entry;
  request.mode = SendMode::CommandLine;
  const SendFilesResult result = SendFiles(request, files);
  // The spooler's own work on the jobs is measured at the printer, not here.
  (void)StopSpoolerMonitor();
  UnloadAllPlugins();
  if (!result.ok) {
    std::fprintf(stderr, "corvada-bench-send: %zu file(s) not sent %s\n", files.size(),
                 WideToUtf8(result.errorText).c_str());
    return 1;
  }
  return 0;
}
