// Turning dropped, picked and command-line paths into lists of printable
// files. Free of GUI code: the file-manager extension filters the same way.
// Rejections are reported to the caller, who decides whether to beep.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "engine/file_types.h"

namespace corvada {

// Paths in UTF-8, in the order the user gave them.
using PathList = std::deque<std::string>;

// The file a link points to: the target of a Desktop Entry of Type=Link
// whose URL is a local "file://" URL, or of a symbolic link. target is cleared
// first; false when path is neither or cannot be read.
bool ResolveShellLink(const std::string& path, std::string& target);

// Whether path names an existing file of a supported type, judged by its own
// extension. A path that names no file is tried as a link, whose existing
// target is then judged by the target's extension.
bool IsPrintableFile(const std::string& path, const FileTypeList& types);

// The full form of each non-empty path: relative paths made absolute against
// the current folder, then normalised. Folders stay folders.
PathList ToLongPaths(const std::vector<std::string>& paths);

// Appends the printable paths, as given, to accepted and the others to
// rejected when it is given. Returns whether any path was rejected.
bool FilterPrintableFiles(const PathList& paths, PathList& accepted, const FileTypeList& types,
                          PathList* rejected);

// The pop-up menu's test: the paths normalised, then filtered; the accepted
// ones appended to out. Returns whether any path was rejected.
bool FilterFilesForPrinter(const PathList& paths, const FileTypeList& types, PathList& out);

// Command-line printing: the paths as they are, the printable ones appended to
// out, the others to rejected. Returns whether any path was rejected.
bool SplitFilesForPrinter(const PathList& paths, const FileTypeList& types, PathList& out,
                          PathList& rejected);

}  // namespace corvada
