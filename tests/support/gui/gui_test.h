// Helpers for tests that need a display. The main of corvada_gui_test_main has
// started a wx application with an active event loop before any test runs, turns
// wx assertions into test failures, logs wx messages to stderr instead of
// showing them, and answers every message box with wxID_CANCEL unless a test
// installs its own answerer.
#pragma once

#include <wx/bitmap.h>
#include <wx/colour.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/panel.h>
#include <wx/sizer.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "controls/file_dialog.h"
#include "controls/message_box.h"

namespace corvada {

// Handles what is pending now: GTK events, queued wx events and idle work
// (which also deletes destroyed windows).
void PumpEvents();

// Pumps events until condition holds or limit has passed; returns whether it
// holds. The limit only keeps a broken test from hanging: on a loaded machine
// a window can take seconds to show, so tests wait for the state they need.
bool PumpUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds limit = std::chrono::milliseconds(60000));

// A shown frame holding one panel with a vertical box sizer; destroyed when
// the object ends.
class TestFrame {
 public:
  explicit TestFrame(const wxSize& clientSize = wxSize(400, 300));
  ~TestFrame();
  TestFrame(const TestFrame&) = delete;
  TestFrame& operator=(const TestFrame&) = delete;

  wxFrame* frame() const { return m_frame; }
  wxPanel* panel() const { return m_panel; }
  wxBoxSizer* sizer() const { return m_sizer; }

  // Gives the frame a new client size and pumps until the panel has it.
  bool ResizeClient(const wxSize& clientSize);

 private:
  wxFrame* m_frame;
  wxPanel* m_panel;
  wxBoxSizer* m_sizer;
};

// A bitmap in memory to draw on, with pixel probes.
class MemoryCanvas {
 public:
  MemoryCanvas(int width, int height, const wxColour& background = *wxWHITE);
  wxDC& dc() { return m_dc; }
  // What has been drawn so far.
  wxImage Image();
  wxColour PixelAt(int x, int y) { return PixelAt(Image(), x, y); }
  static wxColour PixelAt(const wxImage& image, int x, int y);
  // Pixels of area whose colour differs from colour.
  static int CountPixelsOtherThan(const wxImage& image, const wxRect& area, const wxColour& colour);

 private:
  wxBitmap m_bitmap;
  wxMemoryDC m_dc;
};

// What window shows on screen now (it must be shown), as an image of its full
// size; its frame is raised first. The display is read back, so a test that
// captures carries the ctest label "screen" and runs alone. An invalid image
// when it cannot be read back.
wxImage CaptureWindow(wxWindow* window);

// Installs an answerer through Set, which returns the one it replaces, for a
// scope, and restores that one at its end.
template <typename Answerer, Answerer (*Set)(Answerer)>
class ScopedAnswerer {
 public:
  explicit ScopedAnswerer(Answerer answerer) : m_previous(Set(std::move(answerer))) {}
  ~ScopedAnswerer() { Set(std::move(m_previous)); }
  ScopedAnswerer(const ScopedAnswerer&) = delete;
  ScopedAnswerer& operator=(const ScopedAnswerer&) = delete;

 private:
  Answerer m_previous;
};

using ScopedMessageBoxAnswerer = ScopedAnswerer<MessageBoxAnswerer, &SetMessageBoxAnswerer>;
using ScopedFileDialogAnswerer = ScopedAnswerer<FileDialogAnswerer, &SetFileDialogAnswerer>;

}  // namespace corvada
