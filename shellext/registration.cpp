/*
 * Links the GNOME Files extension that lies beside the handler library into the file manager's
 * extension folder, and removes that link again. Registration checks that the extension is a
 * regular file, makes the target folder, then builds the link under a temporary name and renames
 * it over the final one. Unregistration only unlinks. Failures come back as HRESULTs built from
 * errno.
 */
#include "shellext/registration.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "shellext/context_menu.h"

namespace corvada {

std::string FileManagerExtensionFolder() {
  // An empty variable counts as unset, so the build-time default folder is used.
  const char* folder = ::getenv("CORVADA_NAUTILUS_EXTENSION_DIR");
  return folder && *folder ? folder : CORVADA_NAUTILUS_EXTENSION_DIR_DEFAULT;
}

HRESULT RegisterFileManagerExtension() {
  const std::string folder = HandlerLibraryFolder();
  if (folder.empty()) return E_FAIL;
  const std::string extension = folder + "/" + kExtensionLibraryName;
  struct stat st {};
  if (::stat(extension.c_str(), &st) != 0) return HResultFromErrno(errno);
  if (!S_ISREG(st.st_mode)) return HResultFromErrno(EINVAL);

  const std::string target = FileManagerExtensionFolder();
  std::error_code error;
  std::filesystem::create_directories(target, error);
  if (error) return HResultFromErrno(error.value());

  // Made under a temporary name and renamed, so the file manager never sees
  // a half-made entry and an earlier one is replaced in one step.
  const std::string link = target + "/" + kExtensionLibraryName;
  // The process id keeps two registering processes apart; a leftover from an earlier process with
  // the same id is unlinked first.
  const std::string temporary = target + "/." + kExtensionLibraryName + "." + std::to_string(::getpid());
  ::unlink(temporary.c_str());
  if (::symlink(extension.c_str(), temporary.c_str()) != 0) return HResultFromErrno(errno);
  if (::rename(temporary.c_str(), link.c_str()) != 0) {
    // Saved before unlink, which may overwrite errno.
    const int failure = errno;
    ::unlink(temporary.c_str());
    return HResultFromErrno(failure);
  }
  return S_OK;
}

HRESULT UnregisterFileManagerExtension() {
  const std::string link = FileManagerExtensionFolder() + "/" + kExtensionLibraryName;
  if (::unlink(link.c_str()) != 0 && errno != ENOENT) return HResultFromErrno(errno);
  return S_OK;
}

}  // namespace corvada
