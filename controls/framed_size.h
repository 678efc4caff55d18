// Sizes and places a top-level window by its client area, also under a
// window manager that adds its frame only once the window is shown.
#pragma once

#include <wx/toplevel.h>

#include <functional>
#include <optional>

namespace corvada {

// Before a window manager has framed a window, the toolkit takes the frame to
// be empty, so a minimum set as a whole-window size then leaves the client
// area short by the title bar once the frame is known, and a position set
// then may be overruled by the manager's own placement. This keeper holds the
// client minimum and the wanted place and applies them again when the frame
// becomes known. It lives as long as its window (a member of it).
class FramedSize {
 public:
  explicit FramedSize(wxTopLevelWindow* window);
  ~FramedSize();
  FramedSize(const FramedSize&) = delete;
  FramedSize& operator=(const FramedSize&) = delete;

  // The client area never gets smaller than clientMin nor than the window's
  // sizer asks for, nor the whole window smaller than outerMin (either may be
  // wxDefaultSize); the window grows at once when it is smaller.
  void SetMinimum(const wxSize& clientMin, const wxSize& outerMin = wxDefaultSize);

  // Where the window's top-left corner goes, asked with the whole window's
  // size: now, and again once the window manager has framed and placed the
  // window it first shows. The user's own moves after that are left alone.
  using Placement = std::function<wxPoint(const wxSize& outer)>;
  void SetPlacement(Placement placement);

  // The window's frame as the toolkit knows it now (0 x 0 before framing).
  wxSize Decoration() const;

  // Does now what the keeper left queued for the window: a loop that yields
  // only to some kinds of events (a print run's progress) holds queued calls
  // back until it ends.
  void Settle();

 private:
  // The client size needed: the minimum given and what the content asks for.
  wxSize ClientNeed() const;
  void Apply();
  void Place();
  void OnSize(wxSizeEvent& event);
  void OnMove(wxMoveEvent& event);
  void OnShow(wxShowEvent& event);

  wxTopLevelWindow* m_window;
  wxSize m_clientMin = wxDefaultSize;
  wxSize m_outerMin = wxDefaultSize;
  wxSize m_knownDecoration{0, 0};
  Placement m_placement;
  bool m_placementPending = false;
  // Calls queued and not yet run.
  int m_applyQueued = 0;
  int m_placeQueued = 0;
  bool m_shownBefore = false;
  // The last size the window had that held its minimum. While a window is
  // mapped the toolkit may report a size of its own for a moment (a few
  // pixels); growing from that would leave the window at its minimum and
  // lose the size it was given.
  std::optional<wxSize> m_lastWhole;
  // Set once a minimum is given: before, the window's size is its own affair.
  bool m_active = false;
};

// What the sizer of window needs, the same whatever size the window has now;
// 0 x 0 without a sizer. Use it, not the sizer's own minimum, for a window's
// minimum: under GTK a static box that holds controls asks for as much room
// as they take now, so a window once made larger could never again be made
// as small as its layout allows.
wxSize LayoutMinSize(wxWindow* window);

// The top-left corner that centres a window of size outer on the work area of
// the display that holds point (the first display when none does).
wxPoint CentredOnDisplay(const wxSize& outer, const wxPoint& point);

// The top-left corner that centres a window of size outer on the rectangle
// over, moved so that the window lies on the work area of the display that
// holds the rectangle's centre as far as it fits.
wxPoint CentredOnWindow(const wxSize& outer, const wxRect& over);

}  // namespace corvada
