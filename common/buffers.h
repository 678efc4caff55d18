// Owning heap arrays of bytes and of UTF-16 units.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <utility>

namespace corvada {

template <typename T>
class OwnedArray {
 public:
  OwnedArray() = default;
  explicit OwnedArray(std::size_t n) { Resize(n); }
  OwnedArray(const T* src, std::size_t n) { Assign(src, n); }
  // A moved-from array is empty, never a size without its data.
  OwnedArray(OwnedArray&& other) noexcept
      : m_data(std::move(other.m_data)), m_size(std::exchange(other.m_size, 0)) {}
  OwnedArray& operator=(OwnedArray&& other) noexcept {
    if (this != &other) {
      m_data = std::move(other.m_data);
      m_size = std::exchange(other.m_size, 0);
    }
    return *this;
  }
  OwnedArray(const OwnedArray& other) { Assign(other.data(), other.size()); }
  OwnedArray& operator=(const OwnedArray& other) {
    if (this != &other) Assign(other.data(), other.size());
    return *this;
  }

  // Replaces the content with n zero-filled elements; returns the new array.
  T* Resize(std::size_t n) {
    m_data = n ? std::make_unique<T[]>(n) : nullptr;  // value-initialised: zeros
    m_size = n;
    return m_data.get();
  }
  T* Assign(const T* src, std::size_t n) {
    Resize(n);
    if (n) std::memcpy(m_data.get(), src, n * sizeof(T));
    return m_data.get();
  }
  void Free() {
    m_data.reset();
    m_size = 0;
  }

  [[nodiscard]] T* data() { return m_data.get(); }
  [[nodiscard]] const T* data() const { return m_data.get(); }
  [[nodiscard]] std::size_t size() const { return m_size; }
  [[nodiscard]] bool empty() const { return m_size == 0; }
  [[nodiscard]] std::span<T> span() { return {m_data.get(), m_size}; }
  [[nodiscard]] std::span<const T> span() const { return {m_data.get(), m_size}; }
  T& operator[](std::size_t i) { return m_data[i]; }
  const T& operator[](std::size_t i) const { return m_data[i]; }

  friend bool operator==(const OwnedArray& a, const OwnedArray& b) {
    return a.m_size == b.m_size &&
           (a.m_size == 0 || std::memcmp(a.data(), b.data(), a.m_size * sizeof(T)) == 0);
  }

 private:
  std::unique_ptr<T[]> m_data;
  std::size_t m_size = 0;
};

// Driver data, file images, cipher buffers, job data.
using ByteBuffer = OwnedArray<std::uint8_t>;
// Wide text filled by callers that want a fixed-size UTF-16 buffer.
using WideBuffer = OwnedArray<char16_t>;

}  // namespace corvada
