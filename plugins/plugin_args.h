// The plug-in side of the parameter lists: finding an argument, adding a
// result node and filling writable blocks through the host's allocator.
// Header-only, so a plug-in needs nothing of ours but this and plugin_abi.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "common/plugin_abi.h"

inline PluginParameterNode* FindPluginNode(PluginParameterList* list, std::size_t position) {
  for (PluginParameterNode* node = list ? list->first : nullptr; node; node = node->next)
    if (node->position == position) return node;
  return nullptr;
}

// The argument's block when it has exactly the expected size, else null.
template <typename T>
T* PluginArgument(PluginParameterList* list, std::size_t position) {
  PluginParameterNode* node = FindPluginNode(list, position);
  return node && node->data && node->size == sizeof(T) ? static_cast<T*>(node->data) : nullptr;
}

// Appends a node holding a copy of size bytes; false when allocation failed.
inline bool AppendPluginNode(PluginParameterList* list, std::size_t position, const void* value,
                             std::size_t size) {
  PluginAllocator* alloc = list->allocator;
  auto* node =
      static_cast<PluginParameterNode*>(alloc->realloc(nullptr, sizeof(PluginParameterNode), alloc->user));
  if (!node) return false;
  void* block = alloc->realloc(nullptr, size, alloc->user);
  if (!block) {
    alloc->free(node);
    return false;
  }
  std::memcpy(block, value, size);
  *node = PluginParameterNode{position, size, block, nullptr};
  PluginParameterNode** link = &list->first;
  while (*link) link = &(*link)->next;
  *link = node;
  return true;
}

// Replaces a writable buffer's bytes with a copy of data.
inline bool FillPluginBuffer(PluginWritableBuffer& buffer, const void* data, std::size_t size) {
  PluginAllocator* alloc = buffer.allocator;
  if (!alloc) return false;
  std::uint8_t* block = nullptr;
  if (size) {
    block = static_cast<std::uint8_t*>(alloc->realloc(nullptr, size, alloc->user));
    if (!block) return false;
    std::memcpy(block, data, size);
  }
  alloc->free(buffer.data);
  buffer.data = block;
  buffer.size = size;
  return true;
}

// Replaces a writable string's text with a NUL-terminated copy of value.
inline bool FillPluginString(PluginWritableString& text, std::u16string_view value) {
  PluginAllocator* alloc = text.allocator;
  if (!alloc) return false;
  const std::size_t units = value.size() + 1;
  auto* block = static_cast<char16_t*>(alloc->realloc(nullptr, units * sizeof(char16_t), alloc->user));
  if (!block) return false;
  std::memcpy(block, value.data(), value.size() * sizeof(char16_t));
  block[value.size()] = 0;
  alloc->free(text.text);
  text.text = block;
  return true;
}
