#pragma once
// The order in which the coding-mode-0 table-C sink transforms the blocks of
// a macroblock (decoded Y0, Y1, A, B): each luma block two blocks after its
// decode, the two difference blocks after the next macroblock's second luma
// block, the last macroblock's at Flush. The coefficient stores of the
// entropy decode have then left the store buffer before the transform's
// vector loads read them: a load that spans several pending narrow stores
// waits until all of them reach the cache. Macroblocks alternate between two
// slots, so the next macroblock's noise fill leaves the pending blocks alone.
// The order in which blocks reach the planes does not matter: each transform
// writes only its own samples. (The partitioned sinks of coding modes 1-3
// transform at once: the delay measured no faster there.)
#include "isa/build_namespace.h"

namespace kestrix {
inline namespace KX_BUILD_NAMESPACE {

// Slot: a macroblock's coefficient arrays and destinations. Transforms:
//   void TransformLuma(const Slot&, int k)     luma block k (0 or 1)
//   void TransformDifferences(const Slot&)     blocks A and B
template <class Slot>
class DelayedBlockTransforms {
 public:
  // The slot of the next macroblock.
  Slot& Next() {
    current_ = &slots_[next_];
    next_ ^= 1;
    return *current_;
  }

  // After the decode of block `index` (0 Y0, 1 Y1, 2 A, 3 B) of the macroblock
  // of the last Next().
  template <class Transforms>
  void After(int index, Transforms& transforms) {
    if (index == 1) Flush(transforms);
    if (index == 2) transforms.TransformLuma(*current_, 0);
    if (index == 3) {
      transforms.TransformLuma(*current_, 1);
      pending_ = current_;
    }
  }

  // Transforms the blocks still pending; call it after the decode.
  template <class Transforms>
  void Flush(Transforms& transforms) {
    if (pending_ != nullptr) transforms.TransformDifferences(*pending_);
    pending_ = nullptr;
  }

 private:
  Slot slots_[2];
  Slot* current_ = nullptr;
  const Slot* pending_ = nullptr;
  unsigned next_ = 0;
};

}  // namespace KX_BUILD_NAMESPACE
}  // namespace kestrix
