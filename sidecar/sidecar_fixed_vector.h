#pragma once
// One element per key of a key enumeration, each with a presence flag, laid
// out in key order. Looking a key up gives the key's index when it is present
// and Count (the end position) otherwise.
#include <array>
#include <cstddef>
#include <cstdint>

namespace kestrix {

template <typename Key, typename Element, std::size_t Count>
class KtrxSidecarFixedVector {
 public:
  static constexpr std::size_t kCount = Count;

  virtual ~KtrxSidecarFixedVector() = default;

  static constexpr bool InRange(Key key) noexcept { return static_cast<std::size_t>(key) < Count; }

  std::size_t Find(Key key) const noexcept {
    const auto index = static_cast<std::size_t>(key);
    return index < Count && present_[index] ? index : Count;
  }
  bool Contains(Key key) const noexcept { return Find(key) != Count; }

  // The caller keeps the key in range (InRange).
  Element& At(Key key) noexcept { return elements_[static_cast<std::size_t>(key)]; }
  const Element& At(Key key) const noexcept { return elements_[static_cast<std::size_t>(key)]; }

  void SetPresent(Key key, bool present) noexcept { present_[static_cast<std::size_t>(key)] = present ? 1 : 0; }
  void ClearPresence() noexcept { present_.fill(0); }

 private:
  std::array<std::uint8_t, Count> present_{};
  std::array<Element, Count> elements_{};
};

}  // namespace kestrix
