// The dialogs that run an event loop of their own (modal dialogs, message
// boxes, file choosers), found and ended from outside, so that the end of a
// session is not held up by a question nobody will answer. GUI thread only.
#pragma once

namespace corvada {

// Asks every such dialog to end as its close box would: a modal dialog of
// the GUI library ends with wxID_CANCEL, a native dialog of the toolkit gets
// the close box's response. Returns how many were asked.
int EndOpenDialogs();

// How many such dialogs are shown.
[[nodiscard]] int CountOpenDialogs();

}  // namespace corvada
