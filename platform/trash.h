// The user's trash (the freedesktop.org trash, through GIO).
#pragma once

#include <string>

namespace corvada {

// Moves a file or folder to the trash of the user, where it can be restored
// from. When the trash refuses (no trash on that file system, the trash folder
// cannot be made, the file is gone), the file stays where it is: it is never
// deleted instead. Returns whether it was moved; error receives the reason.
[[nodiscard]] bool MoveToRecycleBin(const std::string& path, std::string* error = nullptr);

}  // namespace corvada
