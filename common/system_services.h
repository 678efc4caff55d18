// Plain facts about the system the program runs on, for the parts of the
// program that were written against a version code and a user name.
#pragma once

#include <string>
#include <string_view>

namespace corvada {

// OS version codes. Callers compare against them (above 3 means "a current
// system with the newer facilities"); 7 is "another platform or version",
// which is what this build always reports.
enum : int {
  kOsVersionCode9x = 0,
  kOsVersionCodeNt4 = 1,
  kOsVersionCode2000 = 2,
  kOsVersionCodeXp = 3,
  kOsVersionCodeVista = 4,
  kOsVersionCode7 = 5,
  kOsVersionCode8 = 6,
  kOsVersionCodeOther = 7,
};

// The code of the running system: always kOsVersionCodeOther here.
constexpr int kOsVersionCode = kOsVersionCodeOther;
[[nodiscard]] constexpr int GetOsVersionCode() { return kOsVersionCode; }

// A 32-bit build never runs under a 64-bit emulation layer on this platform:
// each architecture runs its own build.
constexpr bool kIsWow64 = false;
[[nodiscard]] constexpr bool IsWow64() { return kIsWow64; }

// The login name of the user this process runs as (not the full name), the
// owner recorded on printers, settings, hot folders and jobs. A name that
// carries a domain ("DOMAIN\user", as some directory services give it) is cut
// to the part after the last backslash. Empty when the user database has no
// entry for the user.
[[nodiscard]] std::string GetCurrentUserName();

// The cutting that GetCurrentUserName applies: everything up to and including
// the last backslash goes.
[[nodiscard]] std::string StripUserDomain(std::string_view name);

// Gives the memory freed by a large piece of work (a drop of many files) back
// to the system, so the program's size returns to its idle size.
void ReturnFreedMemory();

// Called once as the program starts, before its threads: freed memory stays
// returnable. By default the allocator raises its thresholds after the first
// large block is freed, and from then on the arenas of the watcher and worker
// threads keep what a drop used, which ReturnFreedMemory cannot reach.
void KeepFreedMemoryReturnable();

// Called once as the program starts, before its threads: the soft limit of
// open files goes up to the hard one. A desktop's soft limit (1,024) leaves a
// program that watches thousands of folders and prints to many printers at
// once too few for its sockets and files. False when it could not be raised.
bool RaiseOpenFileLimit();

}  // namespace corvada
