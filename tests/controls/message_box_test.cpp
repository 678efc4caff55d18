#include "controls/message_box.h"

#include <gtest/gtest.h>

#include "tests/support/gui/gui_test.h"

namespace {

TEST(MessageBox, AnswererDecidesAndIsCounted) {
  MessageBoxRequest seen;
  ScopedMessageBoxAnswerer answerer([&](const MessageBoxRequest& r) {
    seen = r;
    return static_cast<int>(wxID_NO);
  });
  const int before = MessageBoxCount();
  MessageBoxRequest request;
  request.message = "At least one Hot Folder is busy";
  request.style = wxYES_NO | wxCANCEL | wxCANCEL_DEFAULT;
  request.yesLabel = "Cancel";
  request.noLabel = "Finish";
  request.cancelLabel = "Continue";
  EXPECT_EQ(ShowMessageBox(request), wxID_NO);
  EXPECT_EQ(MessageBoxCount(), before + 1);
  EXPECT_EQ(seen.message, request.message);
  EXPECT_EQ(seen.style, request.style);
  EXPECT_EQ(seen.noLabel, "Finish");
}

TEST(MessageBox, TestMainAnswersCancelSoNothingBlocks) {
  MessageBoxRequest request;
  request.message = "unexpected";
  EXPECT_EQ(ShowMessageBox(request), wxID_CANCEL);
}

TEST(MessageBeep, MuteFlagSilencesBeeps) {
  const int before = BeepCount();
  MessageBeep();
  EXPECT_EQ(BeepCount(), before + 1);
  SetBeepMuted(true);
  MessageBeep(0);
  EXPECT_TRUE(IsBeepMuted());
  EXPECT_EQ(BeepCount(), before + 1);
  SetBeepMuted(false);
}

}  // namespace
