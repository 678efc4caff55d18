/*
 * Moves a path to the user's trash with GIO's g_file_trash and turns the GError it reports into
 * the caller's error text.
 */
#include "platform/trash.h"

#include <gio/gio.h>

#include <memory>

namespace corvada {

namespace {

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};

}  // namespace

bool MoveToRecycleBin(const std::string& path, std::string* error) {
  if (path.empty()) {
    if (error) *error = "No file was given.";
    return false;
  }
  std::unique_ptr<GFile, ObjectUnref> file(g_file_new_for_path(path.c_str()));
  GError* raw = nullptr;
  bool moved = g_file_trash(file.get(), nullptr, &raw);
  // Owning the error frees it on every path; its message is copied into error before failure goes
  // out of scope.
  std::unique_ptr<GError, ErrorFree> failure(raw);
  if (!moved && error)
    *error = failure && failure->message ? failure->message : "The trash refused the file.";
  return moved;
}

}  // namespace corvada
