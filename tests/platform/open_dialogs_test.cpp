// Dialogs that run loops of their own are ended from outside, as the end of
// a session needs: the library's modal dialogs and the toolkit's message boxes.
#include "platform/gui/open_dialogs.h"

#include <gtest/gtest.h>
#include <wx/dialog.h>
#include <wx/msgdlg.h>
#include <wx/timer.h>
#include <wx/wx.h>

#include <functional>

namespace corvada {

namespace {

// Runs step every 50 ms while a dialog's loop runs.
class Ticker : public wxTimer {
 public:
  explicit Ticker(std::function<void()> step) : m_step(std::move(step)) { Start(50); }
  void Notify() override { m_step(); }

 private:
  std::function<void()> m_step;
};

TEST(OpenDialogs, ModalDialogsAndMessageBoxesEndAsByTheirCloseBox) {
  EXPECT_EQ(CountOpenDialogs(), 0);
  EXPECT_EQ(EndOpenDialogs(), 0);
  int outerAnswer = 0;
  int innerAnswer = 0;
  int asked = -1;
  bool sawOpen = false;
  wxDialog outer(nullptr, wxID_ANY, "outer");
  // The outer dialog opens a message box over itself; one call ends both.
  // Two timers: the toolkit runs no timer again inside its own call.
  Ticker opener([&] {
    if (asked >= 0 || !outer.IsModal()) return;
    asked = 0;
    wxMessageDialog box(&outer, "question", "caption", wxYES_NO);
    innerAnswer = box.ShowModal();
  });
  Ticker ender([&] {
    if (asked != 0 || CountOpenDialogs() < 2) return;
    sawOpen = true;
    asked = EndOpenDialogs();
  });
  outerAnswer = outer.ShowModal();
  opener.Stop();
  ender.Stop();
  EXPECT_TRUE(sawOpen);
  EXPECT_EQ(asked, 2) << "the modal dialog and the message box";
  EXPECT_EQ(outerAnswer, wxID_CANCEL);
  EXPECT_TRUE(innerAnswer == wxID_NO || innerAnswer == wxID_CANCEL) << innerAnswer;
  EXPECT_EQ(CountOpenDialogs(), 0);
}

}  // namespace

}  // namespace corvada
