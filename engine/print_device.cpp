#include "engine/print_device.h"

#include "common/text.h"
#include "engine/printer_model.h"
#include "engine/spooler_monitor.h"
#include "platform/spooler.h"
#include "platform/spooler_submit.h"

namespace {

using Clock = std::chrono::steady_clock;

// ---- Spooler queue ----

class SpoolerDevice : public PrintDevice {
 public:
  explicit SpoolerDevice(std::string queue) : m_queue(std::move(queue)) {}

  bool IsConnected() const override { return !m_queue.empty(); }
  bool IsFollowedBySpooler() const override { return m_followed; }

  bool BeginJob(const DeviceJob& job) override {
    if (m_queue.empty()) return false;
    const std::uint32_t id = m_job.Start(m_queue, job.documentName);
    if (id == 0) return false;
    // Registered at once, so the job is followed even if this thread ends early.
    RegisterSpoolerJob(m_queue, id, job.filePath, job.hotFolderPath);
    m_followed = true;
    return true;
  }

  WriteResult Write(const std::uint8_t* data, std::size_t length, const Progress& progress,
                    std::size_t& done) override {
    done = 0;
    if (!m_job.Write(data, length)) return WriteResult::Failed;
    done = length;
    return progress && progress(done) ? WriteResult::Cancelled : WriteResult::Done;
  }

  bool Finish() override { return m_job.Finish(); }
  void Abort() override { m_job.Cancel(); }

  TextId BeginFailureText() const override { return TextId::MSG_ERR_STARTPAGEPRINTER; }
  TextId WriteFailureText() const override { return TextId::MSG_ERR_WRITETOPRINTER; }

 private:
  std::string m_queue;
  SpoolerSubmission m_job;
  bool m_followed = false;
};

DeviceOpenResult OpenSpoolerRoad(const DeviceOpenRequest& request) {
  PrinterHandle handle;
  const bool opened = handle.Open(WideToUtf8(request.identity->GetKey()));
  if (request.plugin) request.plugin->BeginPrint(*request.identity);
  DeviceOpenResult result;
  result.device = std::make_unique<SpoolerDevice>(opened ? handle.name() : std::string());
  result.code = opened ? kConnectOk : kConnectFailed;
  return result;
}

DeviceOpenResult ConnectNetworkRoad(const DeviceOpenRequest& request) {
  RawSocketTarget target;
  target.host = WideToUtf8(request.identity->GetKey());
  target.port = request.entry->GetRawPort();
  target.wakeTimeoutSeconds = request.entry->GetWakeTimeoutSeconds();
  target.timings = request.timings;
  target.probe = request.probe;
  target.shouldStop = request.shouldStop;
  target.afterAttempt = [&request] {
    if (request.plugin) request.plugin->BeginPrint(*request.identity);
  };
  return ConnectRawSocketDevice(target);
}

struct DeviceRoad {
  bool network;
  DeviceOpenResult (*open)(const DeviceOpenRequest&);
};

constexpr DeviceRoad kRoads[] = {
    {false, OpenSpoolerRoad},
    {true, ConnectNetworkRoad},
};

}  // namespace

DeviceOpenResult OpenPrintDevice(const DeviceOpenRequest& request) {
  if (!request.entry || !request.identity) return {};
  for (const DeviceRoad& road : kRoads) {
    if (road.network == request.entry->IsNetwork()) return road.open(request);
  }
  return {};
}
