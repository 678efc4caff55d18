// What happens to a file once its printer took it whole: it leaves its hot
// folder, to the trash or to a sub-folder, and is never lost on the way.
#pragma once

#include <string>
#include <string_view>

namespace corvada {

class WatchedFolders;

// The first free name for the file in folder: name + extension, then
// name - <copyWord> + extension, then name - <copyWord> (2) + extension and so
// on. The extension begins at the last dot of the file name. Only existing
// files count as taken.
[[nodiscard]] std::string MakeUniqueTargetName(std::string_view filePath, std::string_view folder,
                                               std::string_view copyWord);

enum class PostProcessResult {
  Recycled,        // in the trash
  Moved,           // in the target folder
  RenamedInPlace,  // the move failed; "~" was appended to its name in its folder
  TargetRefused,   // the target is a watched folder; "~" was appended in place
  Failed,          // it stays as it was
};

// Moves a sent file out of its hot folder: to the trash when deleteProcessed,
// else into moveTarget (relative to the hot folder unless absolute; an empty
// target stands for the default sub-folder), which is created when missing.
// When that fails, or the target is the hot folder or another watched folder
// (one of watched, when given), the file gets "~" appended in place so it is
// not taken again. A file is never deleted and never replaces another.
// madeTarget, when given, is the target folder made by an earlier call, kept
// by the caller so a batch of files makes it once.
[[nodiscard]] PostProcessResult PostProcessFile(bool deleteProcessed, std::string_view moveTarget,
                                                std::string_view copyWord, const std::string& filePath,
                                                std::string_view hotFolderPath,
                                                std::string* madeTarget = nullptr,
                                                const WatchedFolders* watched = nullptr);

}  // namespace corvada
