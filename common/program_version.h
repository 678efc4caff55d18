// The program's version: shown in the configuration dialog, carried in the
// program file's version record and written into the language files the
// builder makes. One place, so that the three never disagree.
#pragma once

#include <string>

namespace corvada {

inline constexpr int kProgramVersionMajor = 1;
inline constexpr int kProgramVersionMinor = 0;
inline constexpr int kProgramVersionBuild = 173;
inline constexpr int kProgramVersionRevision = 0;

// "1.0.173": the version as users see it.
[[nodiscard]] inline std::string ProgramVersionText() {
  return std::to_string(kProgramVersionMajor) + "." + std::to_string(kProgramVersionMinor) + "." +
         std::to_string(kProgramVersionBuild);
}

// "1.0.173.0": the four numbers of the version record.
[[nodiscard]] inline std::string ProgramFileVersionText() {
  return ProgramVersionText() + "." + std::to_string(kProgramVersionRevision);
}

}  // namespace corvada
