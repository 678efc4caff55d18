/*
 * Reads and writes a folder's custom icon as the GIO attribute metadata::custom-icon. Each call
 * first checks through CanSetFolderIcon that the metadata namespace is writable for the folder,
 * and refuses otherwise, so a folder on a file system that keeps no metadata reads as having no
 * icon. GIO objects, attribute lists, strings and errors are held in unique_ptrs with matching
 * deleters, so each is freed on every return path; errors are freed without being reported.
 */
#include "platform/folder_icon.h"

#include <gio/gio.h>

#include <cstring>
#include <memory>

namespace corvada {

namespace {

constexpr const char* kIconAttribute = "metadata::custom-icon";

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
struct AttributeListUnref {
  void operator()(GFileAttributeInfoList* list) const { g_file_attribute_info_list_unref(list); }
};
struct CharFree {
  void operator()(char* text) const { g_free(text); }
};

using FilePtr = std::unique_ptr<GFile, ObjectUnref>;

FilePtr FolderFile(const std::string& folder) {
  if (folder.empty()) return nullptr;
  return FilePtr(g_file_new_for_path(folder.c_str()));
}

}  // namespace

bool CanSetFolderIcon(const std::string& folder) {
  FilePtr file = FolderFile(folder);
  if (!file) return false;
  GError* raw = nullptr;
  std::unique_ptr<GFileAttributeInfoList, AttributeListUnref> namespaces(
      g_file_query_writable_namespaces(file.get(), nullptr, &raw));
  std::unique_ptr<GError, ErrorFree> error(raw);
  if (!namespaces) return false;
  // Searches the writable namespaces for one named metadata; an entry with a null name is passed
  // over.
  for (int i = 0; i < namespaces->n_infos; ++i)
    if (namespaces->infos[i].name && std::strcmp(namespaces->infos[i].name, "metadata") == 0) return true;
  return false;
}

std::optional<std::string> GetFolderIcon(const std::string& folder) {
  if (!CanSetFolderIcon(folder)) return std::nullopt;
  FilePtr file = FolderFile(folder);
  GError* raw = nullptr;
  std::unique_ptr<GFileInfo, ObjectUnref> info(
      g_file_query_info(file.get(), kIconAttribute, G_FILE_QUERY_INFO_NONE, nullptr, &raw));
  std::unique_ptr<GError, ErrorFree> error(raw);
  if (!info || !g_file_info_has_attribute(info.get(), kIconAttribute)) return std::nullopt;
  const char* value = g_file_info_get_attribute_string(info.get(), kIconAttribute);
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

bool WriteFolderIcon(const std::string& folder, const std::string& iconUri) {
  if (!CanSetFolderIcon(folder)) return false;
  FilePtr file = FolderFile(folder);
  GError* raw = nullptr;
  gboolean written;
  // An empty URI clears the attribute: setting it with the invalid type and a null value unsets it
  // rather than storing an empty string.
  if (iconUri.empty()) {
    written = g_file_set_attribute(file.get(), kIconAttribute, G_FILE_ATTRIBUTE_TYPE_INVALID, nullptr,
                                   G_FILE_QUERY_INFO_NONE, nullptr, &raw);
  } else {
    written = g_file_set_attribute_string(file.get(), kIconAttribute, iconUri.c_str(), G_FILE_QUERY_INFO_NONE,
                                          nullptr, &raw);
  }
  std::unique_ptr<GError, ErrorFree> error(raw);
  return written;
}

std::string FileUriOfPath(const std::string& path) {
  // Only an absolute path becomes a URI; a relative one, or one GLib cannot convert, gives an
  // empty string.
  if (path.empty() || path[0] != '/') return {};
  GError* raw = nullptr;
  std::unique_ptr<char, CharFree> uri(g_filename_to_uri(path.c_str(), nullptr, &raw));
  std::unique_ptr<GError, ErrorFree> error(raw);
  return uri ? std::string(uri.get()) : std::string();
}

}  // namespace corvada
