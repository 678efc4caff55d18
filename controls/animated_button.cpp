/*
 * Plays a looping frame animation on a QvCcBitmapButton. SetFrames sets the frames and a
 * one-second cycle. Animate(true) makes a wxTimer whose ticks only repaint. The base Render calls
 * OnDrawBegin, which fixes the elapsed time once per paint, and DoGetBitmap picks the frame from
 * that time. Animate(false) stops and drops the timer, and each change of state swaps the label
 * with the alternate one.
 */
#include "controls/animated_button.h"

#include <algorithm>
#include <chrono>

#include "controls/dialog_helpers.h"

namespace corvada {

wxIMPLEMENT_DYNAMIC_CLASS(AnimatedButton, QvCcBitmapButton);

namespace {

std::int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

constexpr int kCycleMs = 1000;

}  // namespace

// Example: a 1000 ms cycle with 12 frames gives 83 ms, no frames gives 1000 ms, and a cycle
// shorter than the frame count gives 1 ms.
int AnimationTimerInterval(int cycleMs, std::size_t frameCount) {
  const auto count = static_cast<std::int64_t>(std::max<std::size_t>(1, frameCount));
  return static_cast<int>(std::max<std::int64_t>(1, cycleMs / count));
}

// Example: 2350 ms into a 1000 ms cycle of 8 frames is position 0.35, so index 2 (2.8 truncated);
// the last check turns a rounded result equal to the count into 0.
std::size_t AnimationFrameIndex(std::int64_t elapsedMs, int cycleMs, std::size_t frameCount) {
  if (cycleMs <= 0 || frameCount == 0 || elapsedMs < 0) return 0;
  const double position = static_cast<double>(elapsedMs % cycleMs) / cycleMs;
  const auto index = static_cast<std::size_t>(static_cast<double>(frameCount) * position);
  return index < frameCount ? index : 0;
}

AnimatedButton::AnimatedButton() : m_clock(SteadyMs) {}

AnimatedButton::AnimatedButton(wxWindow* parent, wxWindowID id, const wxBitmap& bitmap, const wxPoint& pos,
                               const wxSize& size, long style, const wxValidator& validator,
                               const wxString& name)
    : m_clock(SteadyMs) {
  Create(parent, id, bitmap, pos, size, style, validator, name);
}

AnimatedButton::~AnimatedButton() {
  if (m_timer) m_timer->Stop();
}

void AnimatedButton::SetClock(AnimationClock clock) {
  m_clock = clock ? std::move(clock) : AnimationClock(SteadyMs);
}

std::int64_t AnimatedButton::Elapsed() const { return m_clockRunning ? m_clock() - m_clockStart : 0; }

int AnimatedButton::TimerInterval() const {
  return m_timer && m_timer->IsRunning() ? m_timer->GetInterval() : 0;
}

void AnimatedButton::SetFrames(const std::vector<wxBitmap>& frames, const wxString* alternateLabel) {
  // Stopping before the alternate label is replaced lets Animate swap the old one back first.
  if (m_animating) Animate(false);
  m_cycleTime = kCycleMs;
  m_frames = frames;
  m_stillBitmap = wxNullBitmap;
  if (alternateLabel)
    m_alternateLabel = *alternateLabel;
  else
    m_alternateLabel.reset();
}

void AnimatedButton::Animate(bool start) {
  if (start == m_animating) return;
  m_animating = start;
  if (start) {
    m_timer = std::make_unique<wxTimer>(this);
    Bind(wxEVT_TIMER, &AnimatedButton::OnTimer, this, m_timer->GetId());
    m_clockStart = m_clock();
    m_clockRunning = true;
    m_timer->Start(AnimationTimerInterval(m_cycleTime, m_frames.size()), wxTIMER_CONTINUOUS);
  } else {
    m_timer->Stop();
    Unbind(wxEVT_TIMER, &AnimatedButton::OnTimer, this, m_timer->GetId());
    m_clockRunning = false;
    m_timer.reset();
  }
  // The swap runs on start and on stop alike, so stopping restores the label shown before the
  // start.
  if (m_alternateLabel) {
    const wxString shown = GetLabel();
    SetLabel(*m_alternateLabel);
    m_alternateLabel = shown;
  }
  SetBitmapLabel(m_animating && !m_frames.empty() ? m_frames.front() : m_stillBitmap);
  RelayoutWindow(this);
  Refresh();
}

void AnimatedButton::OnTimer(wxTimerEvent& event) {
  event.Skip();
  if (m_clockRunning && !m_frames.empty()) Refresh();
}

// Taken once per paint so that every DoGetBitmap call during it yields the same frame.
void AnimatedButton::OnDrawBegin() { m_drawTime = Elapsed(); }

void AnimatedButton::OnDrawEnd() { m_drawTime = 0; }

// While playing, the frame replaces the bitmap of every state, disabled and pressed included.
wxBitmap AnimatedButton::DoGetBitmap(State state) const {
  if (m_clockRunning && !m_frames.empty())
    return m_frames[AnimationFrameIndex(m_drawTime, m_cycleTime, m_frames.size())];
  return QvCcBitmapButton::DoGetBitmap(state);
}

}  // namespace corvada
