// The job history window on a real display: what it builds and shows, how
// it ends, one window at a time, and exports chosen through the file-dialog seam.
#include "app/gui/job_log_dialog.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>
#include <wx/button.h>
#include <wx/display.h>
#include <wx/timer.h>
#include <wx/xrc/xmlres.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/gui/translation_registry.h"
#include "app/headless/job_log_model.h"
#include "controls/app_services.h"
#include "controls/bitmap_button.h"
#include "controls/control_xml_handlers.h"
#include "controls/list_ctrl.h"
#include "controls/xrc_resources.h"
#include "tests/common/scratch_dir.h"
#include "tests/support/gui/gui_test.h"

namespace corvada {

namespace {

class TopWindowServices : public AppServices {
 public:
  wxWindow* GetAppTopWindow() const override { return top; }
  bool HasMainWindow() const override { return true; }
  wxWindow* top = nullptr;
};

// Runs act on the job history window once it runs modally; ends it after a
// while should act not end it, so a broken test cannot hang.
class ModalActor {
 public:
  explicit ModalActor(std::function<void(JobLogDialog&)> act) : m_act(std::move(act)) {
    m_timer.Bind(wxEVT_TIMER, &ModalActor::OnTimer, this);
    m_timer.Start(20);
  }
  bool acted = false;

 private:
  void OnTimer(wxTimerEvent&) {
    for (wxWindow* window : wxTopLevelWindows) {
      auto* dialog = dynamic_cast<JobLogDialog*>(window);
      if (!dialog || !dialog->IsModal()) continue;
      if (!acted) {
        acted = true;
        m_act(*dialog);
      } else if (++m_ticks > 250) {
        dialog->EndModal(-1);
      }
    }
  }
  std::function<void(JobLogDialog&)> m_act;
  wxTimer m_timer;
  int m_ticks = 0;
};

class JobLogDialogTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    wxXmlResource::Get()->InitAllHandlers();
    InsertControlXmlHandlers();
    RegisterDialogResources();
    RegisterBitmapResources();
  }
  void SetUp() override {
    setenv("CORVADA_SHARED_DIR", m_shared.path().c_str(), 1);
    setenv("XDG_DATA_HOME", m_data.path().c_str(), 1);
    SetJobHistoryEnabled(true);
    SelectLanguage(kLanguageUsEnglish);
    m_app.top = m_frame.frame();
  }

  static void Append(int count) {
    for (int i = 0; i < count; ++i)
      ASSERT_TRUE(AppendJobHistory("u", "/srv/in/" + std::to_string(i) + ".pdf", 1709647629 + i, "Office",
                                   "/srv/in", i % 2 ? kJobPrinted : kJobNotPrinted));
  }
  // The window, once its read of the history has ended.
  DialogPtr<JobLogDialog> Make() {
    DialogPtr<JobLogDialog> dialog(new JobLogDialog(m_frame.frame(), &m_app, &m_registry));
    EXPECT_TRUE(dialog->IsCreated());
    EXPECT_TRUE(PumpUntil([&] { return !dialog->IsReading(); }));
    return dialog;
  }
  // Counts message boxes and keeps their texts.
  ScopedMessageBoxAnswerer RecordMessages() {
    return ScopedMessageBoxAnswerer([this](const MessageBoxRequest& request) {
      m_messages.push_back(request.message.utf8_string());
      return wxID_OK;
    });
  }

  ScratchDir m_shared;
  ScratchDir m_data;
  ScratchDir m_out;
  TestFrame m_frame;
  TopWindowServices m_app;
  TranslationRegistry m_registry;
  std::vector<std::string> m_messages;
};

TEST_F(JobLogDialogTest, ShowsOneRowPerRecordNewestFirstAndExportOnlyWithRows) {
  {
    DialogPtr<JobLogDialog> empty = Make();
    EXPECT_EQ(empty->GetHistoryList()->GetRowCount(), 0);
    EXPECT_FALSE(empty->GetExportButton()->IsEnabled());
  }
  Append(3);
  DialogPtr<JobLogDialog> dialog = Make();
  EXPECT_EQ(dialog->GetTitle(), "Job History");
  EXPECT_GE(dialog->GetSize().x, 800);
  EXPECT_GE(dialog->GetSize().y, 400);
  QvCcListCtrl* list = dialog->GetHistoryList();
  ASSERT_EQ(list->GetRowCount(), 3);
  EXPECT_EQ(list->GetColumnCount(), 6);
  EXPECT_EQ(list->GetCellText(0, 2), "/srv/in/2.pdf");
  EXPECT_EQ(list->GetCellText(2, 2), "/srv/in/0.pdf");
  EXPECT_EQ(list->GetCellText(0, 5), "Deleted");
  EXPECT_EQ(list->GetCellText(1, 5), "OK");
  EXPECT_TRUE(dialog->GetExportButton()->IsEnabled());
  EXPECT_EQ(dialog->GetExportButton()->GetLabel(), "Export");
}

TEST_F(JobLogDialogTest, EscapeCloseAndTheCloseBoxEndWithCloseAndEnableTheParentAgain) {
  const struct {
    const char* how;
    std::function<void(JobLogDialog&)> act;
  } cases[] = {
      {"Escape",
       [](JobLogDialog& d) {
         wxKeyEvent key(wxEVT_CHAR_HOOK);
         key.m_keyCode = WXK_ESCAPE;
         key.SetEventObject(&d);
         d.GetEventHandler()->ProcessEvent(key);
       }},
      {"Close button",
       [](JobLogDialog& d) {
         auto* close = wxDynamicCast(d.FindWindow("JOBLOG_BTN_CLOSE"), wxButton);
         wxCommandEvent click(wxEVT_BUTTON, close->GetId());
         click.SetEventObject(close);
         close->GetEventHandler()->ProcessEvent(click);
       }},
      {"close box", [](JobLogDialog& d) { d.Close(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    int second = -1;
    bool parentDisabledInside = false;
    ModalActor actor([&](JobLogDialog& d) {
      parentDisabledInside = !m_frame.frame()->IsThisEnabled();
      // A second request while the window is open does nothing.
      second = ShowJobLogDialog(m_frame.frame(), &m_app, &m_registry);
      c.act(d);
    });
    EXPECT_EQ(ShowJobLogDialog(m_frame.frame(), &m_app, &m_registry), wxID_CLOSE);
    EXPECT_TRUE(actor.acted);
    EXPECT_EQ(second, 0);
    EXPECT_TRUE(parentDisabledInside);
    EXPECT_TRUE(m_frame.frame()->IsThisEnabled());
  }
  EXPECT_EQ(ShowJobLogDialog(nullptr, &m_app, &m_registry), 0);
  EXPECT_EQ(ShowJobLogDialog(m_frame.frame(), nullptr, &m_registry), 0);
}

TEST_F(JobLogDialogTest, ExportThroughTheFileDialogWritesTheHeadlessBytesAndTellsFailuresOnce) {
  Append(5);
  DialogPtr<JobLogDialog> dialog = Make();
  auto messages = RecordMessages();
  std::string chosen;
  std::vector<FileDialogRequest> requests;
  ScopedFileDialogAnswerer answerer([&](const FileDialogRequest& request, wxArrayString& paths) {
    requests.push_back(request);
    if (chosen.empty()) return static_cast<int>(wxID_CANCEL);
    paths.push_back(wxString::FromUTF8(chosen));
    return static_cast<int>(wxID_OK);
  });
  auto clickExport = [&] {
    wxCommandEvent click(wxEVT_BUTTON, dialog->GetExportButton()->GetId());
    click.SetEventObject(dialog->GetExportButton());
    dialog->GetExportButton()->GetEventHandler()->ProcessEvent(click);
  };

  // Cancelled in the file dialog: nothing happens.
  clickExport();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].message, wxString::FromUTF8("Export Job History\xE2\x80\xA6"));
  EXPECT_EQ(requests[0].wildcard, "CSV file (*.csv)|*.csv");
  EXPECT_EQ(requests[0].style, wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
  EXPECT_TRUE(std::filesystem::is_empty(m_out.path()));

  chosen = m_out / "history.csv";
  std::ofstream(chosen) << "earlier";
  clickExport();
  JobHistoryReverseReader history;
  ASSERT_TRUE(history.Open());
  ReplacingFileOutput headless(m_out / "headless.csv");
  ASSERT_TRUE(headless.Open());
  ASSERT_EQ(WriteJobHistoryCsv(history, headless), CsvExportResult::Written);
  EXPECT_EQ(m_out.Read("history.csv"), m_out.Read("headless.csv"));
  EXPECT_TRUE(m_messages.empty());

  // A folder that does not exist: one message naming the file, no file.
  chosen = m_out / "missing/history.csv";
  clickExport();
  ASSERT_EQ(m_messages.size(), 1u);
  EXPECT_EQ(m_messages[0], "Failed to create " + chosen + ".");
  EXPECT_FALSE(std::filesystem::exists(m_out / "missing"));
}

TEST_F(JobLogDialogTest, AHistoryThatCannotBeReadIsToldOnceNotShownAsEmpty) {
  // A folder in the history file's place cannot be read as one.
  std::filesystem::create_directory(m_shared / "Job History.log");
  auto messages = RecordMessages();
  DialogPtr<JobLogDialog> dialog = Make();
  PumpEvents();
  ASSERT_EQ(m_messages.size(), 1u);
  EXPECT_NE(m_messages[0].find(m_shared / "Job History.log"), std::string::npos);
  EXPECT_FALSE(dialog->GetExportButton()->IsEnabled());
}

// The window is up while another process holds the history: the list fills
// once the read gets through, with the progress row shown until then.
TEST_F(JobLogDialogTest, TheWindowShowsAtOnceAndFillsWhenTheReadEnds) {
  Append(3);
  const std::string path = m_shared / "Job History.log";
  const int held = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  DialogPtr<JobLogDialog> dialog(new JobLogDialog(m_frame.frame(), &m_app, &m_registry));
  ASSERT_TRUE(dialog->IsCreated());
  dialog->Show();
  PumpEvents();
  EXPECT_TRUE(dialog->IsReading());
  EXPECT_EQ(dialog->GetHistoryList()->GetRowCount(), 0);
  EXPECT_FALSE(dialog->GetExportButton()->IsEnabled());
  wxWindow* reading =
      wxWindow::FindWindowByLabel(wxString::FromUTF8("Reading the job history\xE2\x80\xA6"), dialog.get());
  ASSERT_NE(reading, nullptr);
  EXPECT_TRUE(reading->IsShownOnScreen());
  ::flock(held, LOCK_UN);
  ::close(held);
  EXPECT_TRUE(PumpUntil([&] { return !dialog->IsReading(); }));
  EXPECT_EQ(dialog->GetHistoryList()->GetRowCount(), 3);
  EXPECT_TRUE(dialog->GetExportButton()->IsEnabled());
  EXPECT_FALSE(reading->IsShown());
}

// Closing the window while the read waits ends the read with it.
TEST_F(JobLogDialogTest, ClosingDuringTheReadStopsIt) {
  Append(1);
  const std::string path = m_shared / "Job History.log";
  const int held = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  auto messages = RecordMessages();
  {
    DialogPtr<JobLogDialog> dialog(new JobLogDialog(m_frame.frame(), &m_app, &m_registry));
    EXPECT_TRUE(dialog->IsReading());
    ::flock(held, LOCK_UN);
  }
  ::close(held);
  PumpEvents();
  EXPECT_TRUE(m_messages.empty());
}

// Records the shared folder did not take went to the user's own history:
// the window shows both, merged by time.
TEST_F(JobLogDialogTest, RecordsOfTheUsersOwnHistoryAreShownInTimeOrder) {
  const ScratchDir& data = m_data;
  Append(2);  // times 0 and 1
  std::filesystem::create_directories(data / "corvada-hot-folder");
  JobHistoryRecord own;
  own.Set(1709647629, "u", "/home/u/own.pdf", "Office", "/home/u", kJobPrinted);
  std::ofstream(data / "corvada-hot-folder/Job History.log", std::ios::binary) << own.Serialise() << "\n";
  DialogPtr<JobLogDialog> dialog = Make();
  QvCcListCtrl* list = dialog->GetHistoryList();
  ASSERT_EQ(list->GetRowCount(), 3);
  EXPECT_EQ(list->GetCellText(0, 2), "/srv/in/1.pdf");
  EXPECT_EQ(list->GetCellText(1, 2), "/home/u/own.pdf") << "after the shared record of the same time";
  EXPECT_EQ(list->GetCellText(2, 2), "/srv/in/0.pdf");
}

// Records with long paths widen the window to show every column fitted to
// them, within the screen's work area; paths too long for it give way, so
// that the result column is still in view.
TEST_F(JobLogDialogTest, EveryColumnIsInViewOnceTheRecordsAreRead) {
  for (const int repeats : {1, 12}) {
    SCOPED_TRACE(repeats);
    std::filesystem::remove(m_shared / "Job History.log");
    std::string folder = "/srv";
    for (int i = 0; i < repeats; ++i) folder += "/Quarterly Reports";
    const std::string file = folder + "/Quarterly Report 2026 Northern Region.pdf";
    for (int i = 0; i < 1200; ++i)
      ASSERT_TRUE(AppendJobHistory("u", file, 1709647629 + i, "Office", folder, kJobPrinted));
    DialogPtr<JobLogDialog> dialog = Make();
    QvCcListCtrl* list = dialog->GetHistoryList();
    ASSERT_EQ(list->GetRowCount(), 1200);
    int columns = 0;
    for (int c = 0; c < list->GetColumnCount(); ++c) columns += list->GetColumnWidth(c);
    EXPECT_LE(columns, list->GetClientSize().x);
    const wxRect area = wxDisplay(0u).GetClientArea();
    EXPECT_TRUE(area.Contains(dialog->GetScreenRect())) << "in " << area.width << " px";
    const int fileWidth = list->GetColumnWidth(2);
    const int folderWidth = list->GetColumnWidth(4);
    if (repeats == 1) {
      EXPECT_GT(dialog->GetSize().x, 800) << "the window did not widen";
      EXPECT_GE(fileWidth, list->GetTextExtent(wxString::FromUTF8(file)).x) << "the path was cut";
    }
    // Down to the titles' widths at the most.
    list->SetColumnWidth(2, -2);
    list->SetColumnWidth(4, -2);
    EXPECT_GE(fileWidth, list->GetColumnWidth(2));
    EXPECT_GE(folderWidth, list->GetColumnWidth(4));
  }
}

// A history that cannot be read when exporting is named, not the CSV file.
TEST_F(JobLogDialogTest, AnExportThatCannotReadTheHistoryNamesIt) {
  Append(2);
  DialogPtr<JobLogDialog> dialog = Make();
  ASSERT_TRUE(dialog->GetExportButton()->IsEnabled());
  const std::string history = m_shared / "Job History.log";
  std::filesystem::remove(history);
  std::filesystem::create_directory(history);
  auto messages = RecordMessages();
  const std::string chosen = m_out / "out.csv";
  EXPECT_FALSE(dialog->ExportTo(chosen));
  ASSERT_EQ(m_messages.size(), 1u);
  EXPECT_EQ(m_messages[0], "The job history " + history + " could not be read.");
  EXPECT_FALSE(std::filesystem::exists(chosen));
  EXPECT_TRUE(std::filesystem::is_empty(m_out.path()));
}

}  // namespace

}  // namespace corvada
