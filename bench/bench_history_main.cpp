// corvada-bench-history: the job history window on a display, against the
// history in $CORVADA_SHARED_DIR. One process measures one opening: from the
// window's construction until its list is filled and drawn; with --export,
// the CSV export of the whole history instead (headless).
//
//   corvada-bench-history [--export FILE]
//
// Prints one tab-separated line: milliseconds, rows (or records written),
// and the process's peak resident memory in KiB (VmHWM) at the end.
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/imagpng.h>
#include <wx/init.h>
#include <wx/utils.h>
#include <wx/xrc/xmlres.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "app/gui/job_log_dialog.h"
#include "app/gui/translation_registry.h"
#include "app/headless/job_log_model.h"
#include "controls/app_services.h"
#include "controls/control_xml_handlers.h"
#include "controls/list_ctrl.h"
#include "controls/xrc_resources.h"

namespace corvada {

namespace {

using Clock = std::chrono::steady_clock;

long PeakResidentKib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

class FrameServices : public AppServices {
 public:
  wxWindow* GetAppTopWindow() const override { return top; }
  bool HasMainWindow() const override { return true; }
  wxWindow* top = nullptr;
};

// Counts written records: one line each after the header.
class CountingOutput : public CsvExportOutput {
 public:
  explicit CountingOutput(const std::string& path) : m_file(path, std::ios::binary | std::ios::trunc) {}
  bool Write(std::string_view bytes) override {
    m_file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    for (char c : bytes) lines += c == '\n';
    return static_cast<bool>(m_file);
  }
  bool Commit() override { return static_cast<bool>(m_file.flush()); }
  void Discard() override {}
  long lines = 0;

 private:
  std::ofstream m_file;
};

}  // namespace

}  // namespace corvada

int main(int argc, char** argv) {
  using namespace corvada;
  std::string exportPath;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--export") == 0 && i + 1 < argc) {
      exportPath = argv[++i];
    } else {
      std::fprintf(stderr, "usage: corvada-bench-history [--export FILE]\n");
      return 2;
    }
  }
  if (!exportPath.empty()) {
    const auto start = Clock::now();
    JobHistoryReverseReader history;
    CountingOutput output(exportPath);
    if (!history.Open() || WriteJobHistoryCsv(history, output) != CsvExportResult::Written) return 1;
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    std::printf("%.1f\t%ld\t%ld\n", ms, output.lines - 1, PeakResidentKib());
    return 0;
  }

  wxApp::SetInstance(new wxApp);
  int wxArgc = 1;
  char* wxArgv[] = {argv[0], nullptr};
  if (!wxEntryStart(wxArgc, wxArgv) || !wxTheApp->CallOnInit()) {
    std::fprintf(stderr, "corvada-bench-history: no display\n");
    return 2;
  }
  wxImage::AddHandler(new wxPNGHandler);
  wxXmlResource::Get()->InitAllHandlers();
  InsertControlXmlHandlers();
  RegisterDialogResources();
  RegisterBitmapResources();
  int rows = 0;
  double ms = 0;
  {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "bench", wxDefaultPosition, wxSize(400, 300));
    frame->Show();
    wxTheApp->Yield();
    FrameServices services;
    services.top = frame;
    TranslationRegistry translations;
    const auto start = Clock::now();
    {
      DialogPtr<JobLogDialog> dialog(new JobLogDialog(frame, &services, &translations));
      if (!dialog->IsCreated()) return 1;
      dialog->Show();
      while (dialog->IsReading()) {
        wxTheApp->Yield(true);
        wxMilliSleep(1);
      }
      dialog->Update();
      ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      rows = dialog->GetHistoryList()->GetRowCount();
    }
    frame->Destroy();
    wxTheApp->Yield();
  }
  std::printf("%.1f\t%d\t%ld\n", ms, rows, PeakResidentKib());
  wxTheApp->OnExit();
  wxEntryCleanup();
  return 0;
}
