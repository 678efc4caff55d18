/*
 * Builds the parameter lists passed to plug-in calls. Each Add copies its value into a zero-filled
 * block from one shared allocator and appends a node, tagged with a position and size, to a singly
 * linked list that the plug-in receives. Writable strings and buffers also carry that allocator,
 * so the plug-in can replace their inner blocks. Find returns the first node at a position, and
 * only when its size matches. The destructor frees writable inner blocks first, then every node
 * and its block.
 */
#include "engine/plugin_params.h"

#include <cstdlib>
#include <cstring>

namespace corvada {

namespace {

void* AllocatorRealloc(void* block, std::size_t size, std::uintptr_t /*user*/) {
  // Sizes of zero and SIZE_MAX give null, which callers treat as failure. Otherwise realloc
  // allocates when block is null, or resizes block.
  if (size == 0 || size == SIZE_MAX) return nullptr;
  return std::realloc(block, size);
}

void AllocatorFree(void* block) { std::free(block); }

PluginAllocator g_allocator{AllocatorRealloc, 0, AllocatorFree};

// A zero-filled block through the allocator, or null.
void* AllocateZeroed(std::size_t size) {
  // Goes through g_allocator, the same allocator the plug-in receives, so either side can free the
  // block. A size of 0 yields null.
  void* block = g_allocator.realloc(nullptr, size, g_allocator.user);
  if (block) std::memset(block, 0, size);
  return block;
}

}  // namespace

PluginAllocator& GetPluginAllocator() { return g_allocator; }

// The list starts empty and carries the allocator for the plug-in's own nodes.
PluginParameters::PluginParameters() : m_list{&g_allocator, nullptr} {}

PluginParameters::~PluginParameters() {
  // Inner blocks first: the plug-in may have replaced them, so free what the
  // block holds now. A block the plug-in resized to another length cannot be
  // read safely; its inner block is left rather than guessed at.
  for (PluginParameterNode* node = m_list.first; node; node = node->next) {
    if (!node->data) continue;
    if (m_writableStrings.count(node) && node->size == sizeof(PluginWritableString)) {
      auto* text = static_cast<PluginWritableString*>(node->data);
      g_allocator.free(text->text);
      text->text = nullptr;
    } else if (m_writableBuffers.count(node) && node->size == sizeof(PluginWritableBuffer)) {
      auto* buffer = static_cast<PluginWritableBuffer*>(node->data);
      g_allocator.free(buffer->data);
      buffer->data = nullptr;
    }
  }
  // The second pass frees each node's block and then the node, including nodes the plug-in
  // appended.
  PluginParameterNode* node = m_list.first;
  while (node) {
    PluginParameterNode* next = node->next;
    g_allocator.free(node->data);
    g_allocator.free(node);
    node = next;
  }
  m_list.first = nullptr;
}

PluginParameterNode* PluginParameters::AppendNode(std::size_t position, void* block, std::size_t size) {
  auto* node = static_cast<PluginParameterNode*>(AllocateZeroed(sizeof(PluginParameterNode)));
  if (!node) return nullptr;
  node->position = position;
  node->size = size;
  node->data = block;
  // The plug-in may have appended nodes since the last Add: find the real end.
  PluginParameterNode** link = m_last ? &m_last->next : &m_list.first;
  while (*link) link = &(*link)->next;
  *link = node;
  // Later appends start their search for the end from this node.
  m_last = node;
  return node;
}

PluginParameterNode* PluginParameters::AddBlock(std::size_t position, const void* value, std::size_t size) {
  void* block = AllocateZeroed(size);
  if (!block) return nullptr;
  std::memcpy(block, value, size);
  PluginParameterNode* node = AppendNode(position, block, size);
  if (!node) g_allocator.free(block);
  return node;
}

bool PluginParameters::Add(std::size_t position, const void* value, std::size_t size) {
  return AddBlock(position, value, size) != nullptr;
}

bool PluginParameters::AddWritableString(std::size_t position, const std::u16string* text) {
  PluginWritableString wire{&g_allocator, nullptr};
  if (text) {
    // The count includes the terminating NUL. For example, "ab" gives (2+1)*2 = 6 bytes, and
    // copying from c_str() brings the terminator along. A null text leaves wire.text null.
    const std::size_t bytes = (text->size() + 1) * sizeof(char16_t);
    wire.text = static_cast<char16_t*>(AllocateZeroed(bytes));
    if (!wire.text) return false;
    std::memcpy(wire.text, text->c_str(), bytes);
  }
  PluginParameterNode* node = AddBlock(position, &wire, sizeof(wire));
  if (!node) {
    g_allocator.free(wire.text);
    return false;
  }
  m_writableStrings.insert(node);
  return true;
}

bool PluginParameters::AddWritableBuffer(std::size_t position, const ByteBuffer* data) {
  PluginWritableBuffer wire{&g_allocator, nullptr, 0};
  // Null or empty data leaves data null and size 0, because allocating zero bytes would fail.
  if (data && !data->empty()) {
    wire.data = static_cast<std::uint8_t*>(AllocateZeroed(data->size()));
    if (!wire.data) return false;
    std::memcpy(wire.data, data->data(), data->size());
    wire.size = data->size();
  }
  // The node holds a copy of wire and now owns its inner block, which the destructor frees. If the
  // add fails, the inner block is freed here.
  PluginParameterNode* node = AddBlock(position, &wire, sizeof(wire));
  if (!node) {
    g_allocator.free(wire.data);
    return false;
  }
  m_writableBuffers.insert(node);
  return true;
}

const void* PluginParameters::Find(std::size_t position, std::size_t size) const {
  for (const PluginParameterNode* node = m_list.first; node; node = node->next) {
    if (node->position != position) continue;
    // Only the first node at a position counts.
    return node->data && node->size == size ? node->data : nullptr;
  }
  return nullptr;
}

// Also counts nodes the plug-in appended.
std::size_t PluginParameters::NodeCount() const {
  std::size_t count = 0;
  for (const PluginParameterNode* node = m_list.first; node; node = node->next) ++count;
  return count;
}

ByteBuffer CopyWritableBuffer(const PluginWritableBuffer& buffer) {
  // A null block or a size of zero gives an empty buffer.
  if (!buffer.data || buffer.size == 0) return {};
  return ByteBuffer(buffer.data, buffer.size);
}

std::u16string CopyWritableString(const PluginWritableString& text) {
  // Copies up to the first NUL, and gives empty text for null.
  return text.text ? std::u16string(text.text) : std::u16string();
}

}  // namespace corvada
