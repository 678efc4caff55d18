// corvada-bench-list: filling the owner-drawn list one row at a time with and
// without the update lock, and sizing its columns to their contents. Needs a
// display; corvada-bench runs it for the figure "list" and reads its rows.
//
//   corvada-bench-list [--rows N] [--rounds N]
//
// Prints one tab-separated line per figure: figure, ours, baseline, ratio,
// goal, met ("yes" or "no").
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/init.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/figures.h"
#include "controls/list_ctrl.h"

namespace corvada {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kColumns = 6;

// A shown list in a frame, as large as a job history window.
struct ShownList {
  wxFrame* frame;
  QvCcListCtrl* list;
  ShownList() : frame(new wxFrame(nullptr, wxID_ANY, "bench", wxDefaultPosition, wxSize(900, 600))) {
    list = new QvCcListCtrl(frame, wxID_ANY);
    frame->Show();
    for (int c = 0; c < kColumns; ++c) list->AppendColumn(wxString::Format("Column %d", c));
    wxTheApp->Yield();
  }
  ~ShownList() {
    frame->Destroy();
    wxTheApp->Yield();
  }
};

// Job-history-like cells: a few repeat (status, printer), most differ.
wxString CellText(int row, int column) {
  switch (column) {
    case 0:
      return wxString::Format("document-%05d.pdf", row);
    case 1:
      return wxString::Format("Printer %d", row % 7);
    case 2:
      return row % 13 ? "Printed" : "Failed";
    case 3:
      return wxString::Format("2026-12-%02d %02d:%02d:%02d", 1 + row % 28, row % 24, row % 60,
                              (row * 7) % 60);
    case 4:
      return wxString::Format("%d", 1 + row % 999);
    default:
      return wxString::Format("/home/user/Hot Folder %d/document-%05d.pdf", row % 5, row);
  }
}

// The texts are made before any clock starts: only the list is measured.
std::vector<wxString> Texts(int rows) {
  std::vector<wxString> texts;
  texts.reserve(static_cast<std::size_t>(rows) * kColumns);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < kColumns; ++c) texts.push_back(CellText(r, c));
  return texts;
}

void AddRows(QvCcListCtrl* list, const std::vector<wxString>& texts) {
  const int rows = static_cast<int>(texts.size()) / kColumns;
  for (int r = 0; r < rows; ++r) {
    const wxString* cells = &texts[static_cast<std::size_t>(r) * kColumns];
    const int row = list->AppendRowWithText(r, cells[0]);
    for (int c = 1; c < kColumns; ++c) list->SetCellText(row, c, cells[c]);
  }
}

double Fill(const std::vector<wxString>& texts, bool locked) {
  ShownList shown;
  const auto start = Clock::now();
  {
    QvCcListCtrlUpdateLocker locker(locked ? shown.list : nullptr);
    AddRows(shown.list, texts);
  }
  return Seconds(Clock::now() - start);
}

double AutoSize(const std::vector<wxString>& texts) {
  ShownList shown;
  {
    QvCcListCtrlUpdateLocker locker(shown.list);
    AddRows(shown.list, texts);
  }
  // The text-extent cache starts empty, as after a language or font change.
  shown.list->DiscardTextExtentCache();
  const auto start = Clock::now();
  shown.list->AutoSizeColumns();
  return Seconds(Clock::now() - start);
}

}  // namespace

}  // namespace corvada

int main(int argc, char** argv) {
  using namespace corvada;
  int rows = 20000;
  int rounds = 3;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--rows" && i + 1 < argc) {
      rows = std::atoi(argv[++i]);
    } else if (arg == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: corvada-bench-list [--rows N] [--rounds N]\n");
      return 2;
    }
  }
  wxApp::SetInstance(new wxApp);
  int wxArgc = 1;
  char* wxArgv[] = {argv[0], nullptr};
  if (!wxEntryStart(wxArgc, wxArgv) || !wxTheApp->CallOnInit()) {
    std::fprintf(stderr, "corvada-bench-list: no display\n");
    return 2;
  }
  // The first window, font and text measured load the toolkit's caches;
  // no figure should pay for that.
  Fill(Texts(500), false);
  AutoSize(Texts(500));
  const std::vector<wxString> texts = Texts(rows);
  std::vector<double> unlocked, locked, autosize;
  for (int round = 0; round < rounds; ++round) {
    unlocked.push_back(Fill(texts, false));
    locked.push_back(Fill(texts, true));
    autosize.push_back(AutoSize(texts));
  }
  // As in the other time figures: the baseline's time over ours, higher is better.
  const double ratio = Median(locked) / Median(unlocked);
  const double autosizeMs = Median(autosize) * 1000;
  std::printf(
      "list, %d rows x %d columns filled row by row (ms)\t%.0f\t%.0f\t%.2f\tat least 0.5 (unlocked within 2x "
      "of locked)\t%s\n",
      rows, kColumns, Median(unlocked) * 1000, Median(locked) * 1000, ratio, ratio >= 0.5 ? "yes" : "no");
  std::printf("list, AutoSizeColumns on %d rows (ms)\t%.1f\t-\t-\tunder 100 ms\t%s\n", rows, autosizeMs,
              autosizeMs < 100 ? "yes" : "no");
  wxTheApp->OnExit();
  wxEntryCleanup();
  return 0;
}
