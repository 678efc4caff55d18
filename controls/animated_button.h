// A bitmap button that can play a looping frame animation in place of its
// normal bitmap and show another label while it plays (the printer search
// button). The frame shown follows the elapsed time, not the number of timer
// ticks, so late or merged ticks skip frames instead of slowing the loop.
#pragma once

#include <wx/timer.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "controls/bitmap_button.h"

namespace corvada {

// A monotonic clock in milliseconds.
using AnimationClock = std::function<std::int64_t()>;

// The timer interval for frameCount frames in cycleMs: cycleMs / frameCount
// (a frame count below 1 counts as 1), at least 1 ms.
int AnimationTimerInterval(int cycleMs, std::size_t frameCount);

// The index of the frame to show elapsedMs after the start: the position in
// the cycle scaled to the frame count, 0 when that is not below the count.
std::size_t AnimationFrameIndex(std::int64_t elapsedMs, int cycleMs, std::size_t frameCount);

class AnimatedButton : public QvCcBitmapButton {
 public:
  AnimatedButton();
  AnimatedButton(wxWindow* parent, wxWindowID id, const wxBitmap& bitmap,
                 const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                 long style = wxBU_AUTODRAW, const wxValidator& validator = wxDefaultValidator,
                 const wxString& name = wxASCII_STR(wxButtonNameStr));
  ~AnimatedButton() override;

  // Sets the frames played in one second and the label shown while playing
  // (none when null). Stops a running animation first; the still bitmap
  // shown afterwards is none.
  void SetFrames(const std::vector<wxBitmap>& frames, const wxString* alternateLabel);
  // Starts or stops the animation; nothing when it already is in that state.
  // Starting and stopping swap the label with the alternate one.
  void Animate(bool start);
  bool IsAnimating() const { return m_animating; }

  // Replaces the clock (tests); a null clock restores the steady clock.
  void SetClock(AnimationClock clock);
  // The running timer's interval in ms; 0 while not animating.
  int TimerInterval() const;
  int CycleTime() const { return m_cycleTime; }

 protected:
  wxBitmap DoGetBitmap(State state) const override;
  void OnDrawBegin() override;
  void OnDrawEnd() override;

 private:
  void OnTimer(wxTimerEvent& event);
  std::int64_t Elapsed() const;

  int m_cycleTime = 0;
  std::vector<wxBitmap> m_frames;
  bool m_animating = false;
  std::unique_ptr<wxTimer> m_timer;
  std::optional<wxString> m_alternateLabel;
  AnimationClock m_clock;
  bool m_clockRunning = false;
  std::int64_t m_clockStart = 0;
  std::int64_t m_drawTime = 0;
  wxBitmap m_stillBitmap;

  wxDECLARE_DYNAMIC_CLASS(AnimatedButton);
};

}  // namespace corvada
