/*
 * Loads the caller's vectors into the types of a lane set, applies its operations one after
 * another and appends each raw result under a label. Both templates start by resetting the result
 * count and write through a local helper, which copies bytes and does not interpret them. The
 * sequence of labels and operands does not depend on the lane set, so entry n of one run
 * corresponds to entry n of another. Unqualified calls such as Min or Extract<0> are found through
 * the namespace of their argument types at instantiation, so the lane header can be included after
 * this one.
 */
#pragma once
// Body of ProbeLaneOps; included only by the per-instruction-set files.
#include <cstring>

#include "isa/lane_probe.h"

namespace kestrix {

// Records 102 entries, one per 128-bit result. Inserting or reordering a call shifts the later
// entries for every lane set alike, so the correspondence between sets holds only if all are
// rebuilt together.
template <class Lanes>
void ProbeLaneOps(const LaneProbeInput& in, LaneProbeResults& results) {
  using F = typename Lanes::F32x4;
  using I32 = typename Lanes::I32x4;
  using I16 = typename Lanes::I16x8;
  using I8 = typename Lanes::I8x16;
  // Lets a results object be used again; entries beyond the new count keep whatever they held
  // before.
  results.count = 0;
  auto put = [&results](const char* operation, const auto& value) {
    // A full table drops further results without a signal, so a count equal to kCapacity can mean
    // that some are absent. Raise kCapacity when the number of entries comes near it.
    if (results.count == LaneProbeResults::kCapacity) return;
    LaneProbeResult& entry = results.entries[results.count++];
    // Only the pointer is kept, which works because the labels are string literals that live as
    // long as the program.
    entry.operation = operation;
    static_assert(sizeof value == 16);
    std::memcpy(entry.bytes, &value, 16);
  };

  const F fa = F::Load(in.f32[0]), fb = F::Load(in.f32[1]);
  put("f32 add", fa + fb);
  put("f32 sub", fa - fb);
  put("f32 mul", fa * fb);
  put("f32 div", fa / fb);
  put("f32 min", Min(fa, fb));
  put("f32 max", Max(fa, fb));
  put("f32 round even", RoundEven(fa));
  put("f32 round toward zero", RoundTowardZero(fa));
  put("f32 abs", Abs(fa));
  put("f32 and", And(fa, fb));
  put("f32 or", Or(fa, fb));
  put("f32 xor", Xor(fa, fb));
  put("f32 andnot", AndNot(fa, fb));
  put("f32 less", CompareLess(fa, fb));
  put("f32 equal", CompareEqual(fa, fb));
  put("f32 less equal", CompareLessEqual(fa, fb));
  put("f32 interleave low", InterleaveLow(fa, fb));
  put("f32 interleave high", InterleaveHigh(fa, fb));
  // Uses each lane index once and keeps every value in its own position, so an Extract that picks
  // the wrong lane shows up in the result.
  put("f32 extract", F::Set(Extract<0>(fa), Extract<1>(fa), Extract<2>(fb), Extract<3>(fb)));
  // The mask comes from integer input, which gives the caller free choice of its bits, including
  // lanes whose sign bit is clear while lower bits are set.
  put("f32 blend", Blend(fa, fb, BitCast<F>(I32::Load(in.i32[0]))));
  put("f32 convert round even", ConvertRoundEven(fa));
  put("f32 convert truncate", ConvertTruncate(fa));
  put("f32 splat", F::Splat(in.f32[0][1]));
  put("f32 set", F::Set(in.f32[1][3], in.f32[1][2], in.f32[1][1], in.f32[1][0]));
  {
    // Transpose4 works in place, so the rows are copies. The squares give rows 2 and 3 values
    // derived from the inputs; afterwards r0 holds lane 0 of fa, of fb, of fa * fa and of fb * fb.
    F r0 = fa, r1 = fb, r2 = fa * fa, r3 = fb * fb;
    Transpose4(r0, r1, r2, r3);
    put("f32 transpose 0", r0);
    put("f32 transpose 1", r1);
    put("f32 transpose 2", r2);
    put("f32 transpose 3", r3);
  }

  const I32 da = I32::Load(in.i32[0]), db = I32::Load(in.i32[1]);
  put("i32 add", da + db);
  put("i32 sub", da - db);
  put("i32 mullo", MultiplyLow(da, db));
  put("i32 min", Min(da, db));
  put("i32 max", Max(da, db));
  put("i32 greater", CompareGreater(da, db));
  put("i32 equal", CompareEqual(da, db));
  put("i32 and", And(da, db));
  put("i32 andnot", AndNot(da, db));
  put("i32 shl 5", ShiftLeft<5>(da));
  // A count equal to the lane width is undefined for a plain C++ shift but defined for the vector
  // instruction, which yields zero. The counts of 32 and 40 below cover the same boundary for
  // right shifts, where the arithmetic form fills with the sign.
  put("i32 shl 32", ShiftLeft<32>(da));
  put("i32 sra 7", ShiftRightArithmetic<7>(da));
  put("i32 sra 40", ShiftRightArithmetic<40>(da));
  put("i32 srl 7", ShiftRightLogical<7>(da));
  put("i32 srl 32", ShiftRightLogical<32>(da));
  put("i32 to f32", ConvertToFloat(da));
  put("i32 interleave low", InterleaveLow(da, db));
  put("i32 interleave high", InterleaveHigh(da, db));
  put("i32 extract", I32::Set(Extract<3>(da), Extract<2>(da), Extract<1>(db), Extract<0>(db)));
  put("i32 pack i16", PackSaturateInt16(da, db));
  put("i32 pack u16", PackSaturateUint16(da, db));

  const I16 wa = I16::Load(in.i16[0]), wb = I16::Load(in.i16[1]);
  put("i16 add", wa + wb);
  put("i16 sub", wa - wb);
  put("i16 adds", AddSaturate(wa, wb));
  put("i16 subs", SubtractSaturate(wa, wb));
  put("i16 mullo", MultiplyLow(wa, wb));
  put("i16 mulhi", MultiplyHigh(wa, wb));
  put("i16 mulhrs", MultiplyHighRoundScale(wa, wb));
  put("i16 min", Min(wa, wb));
  put("i16 max", Max(wa, wb));
  put("i16 abs", Abs(wa));
  put("i16 sign", Sign(wa, wb));
  put("i16 greater", CompareGreater(wa, wb));
  put("i16 equal", CompareEqual(wa, wb));
  put("i16 or", Or(wa, wb));
  put("i16 xor", Xor(wa, wb));
  put("i16 shl 3", ShiftLeft<3>(wa));
  put("i16 shl 16", ShiftLeft<16>(wa));
  put("i16 sra 4", ShiftRightArithmetic<4>(wa));
  put("i16 sra 20", ShiftRightArithmetic<20>(wa));
  put("i16 srl 4", ShiftRightLogical<4>(wa));
  put("i16 srl 16", ShiftRightLogical<16>(wa));
  put("i16 pack i8", PackSaturateInt8(wa, wb));
  put("i16 pack u8", PackSaturateUint8(wa, wb));
  put("i16 extend low", ExtendLowToInt32(wa));
  put("i16 extend high", ExtendHighToInt32(wa));
  put("u16 extend low", ExtendLowToUint32(wa));
  put("u16 extend high", ExtendHighToUint32(wa));
  put("i16 interleave low", InterleaveLow(wa, wb));
  put("i16 interleave high", InterleaveHigh(wa, wb));
  // The 16-bit lanes pass through 32-bit ones here, so the upper bits reveal whether Extract hands
  // back a signed or an unsigned value.
  put("i16 extract", I32::Set(Extract<0>(wa), Extract<3>(wa), Extract<5>(wb), Extract<7>(wb)));
  put("i16 load low 4", I16::LoadLow4(in.i16[1]));
  put("i16 splat", I16::Splat(in.i16[1][5]));
  {
    // The buffer is filled with wb first so that lanes a partial store must leave alone have known
    // contents: after StoreLow4, lanes 4-7 must still be those of wb. It is refilled before
    // StoreLow2 for the same reason.
    std::int16_t stored[8];
    Store(stored, wb);
    StoreLow4(stored, wa);
    put("i16 store low 4", I16::Load(stored));
    Store(stored, wb);
    StoreLow2(stored, wa);
    put("i16 store low 2", I16::Load(stored));
  }

  const I8 ba = I8::Load(in.i8[0]), bb = I8::Load(in.i8[1]), bc = I8::Load(in.i8[2]);
  put("i8 add", ba + bb);
  put("i8 sub", ba - bb);
  put("i8 adds", AddSaturate(ba, bb));
  put("i8 subs", SubtractSaturate(ba, bb));
  put("u8 subs", SubtractSaturateUnsigned(ba, bb));
  put("i8 abs", Abs(ba));
  put("i8 sign", Sign(ba, bb));
  put("i8 greater", CompareGreater(ba, bb));
  put("i8 equal", CompareEqual(ba, bb));
  put("i8 shuffle", Shuffle(ba, bc));
  put("i8 blend", Blend(ba, bb, bc));
  put("i8 extend low", ExtendLowToInt16(ba));
  put("i8 interleave low", InterleaveLow(ba, bb));
  put("i8 interleave high", InterleaveHigh(ba, bb));
  put("i8 extend high", ExtendHighToInt16(ba));
  put("i8 bytes right 5", ShiftBytesRight<5>(ba));
  put("i8 bytes left 3", ShiftBytesLeft<3>(ba));
  // Counts bytes even for 16-bit lanes, so 4 moves the value by two lanes.
  put("i16 bytes right 4", ShiftBytesRight<4>(wa));
  // Every byte within each constant differs, which exposes a wrong byte order: byte 0 must be 0xEF
  // and byte 8 must be 0x10.
  put("i8 from u64", I8::FromUint64(0x0123456789ABCDEFull, 0xFEDCBA9876543210ull));
}

}  // namespace kestrix

namespace kestrix {

// Records 148 entries, since a 32-byte result takes two and a 16-byte one takes a single entry.
// That leaves 44 of the 192 free, or room for 22 more wide results.
template <class Lanes>
void ProbeWideLaneOps(const LaneProbeInput& in, LaneProbeResults& results) {
  using F4 = typename Lanes::F32x4;
  using I4 = typename Lanes::I32x4;
  using I16 = typename Lanes::I16x8;
  using F = typename Lanes::F32x8;
  using I = typename Lanes::I32x8;
  results.count = 0;
  auto put = [&results](const char* operation, const auto& value) {
    static_assert(sizeof value == 16 || sizeof value == 32);
    // Both halves carry the same label and are told apart by order alone. Room is checked for each
    // half, so a table that fills up here can end with only the low half of a result.
    for (unsigned half = 0; half < sizeof value / 16; ++half) {
      if (results.count == LaneProbeResults::kCapacity) return;
      LaneProbeResult& entry = results.entries[results.count++];
      entry.operation = operation;
      std::memcpy(entry.bytes, reinterpret_cast<const unsigned char*>(&value) + 16 * half, 16);
    }
  };

  const F4 f0 = F4::Load(in.f32[0]), f1 = F4::Load(in.f32[1]);
  // The halves of each operand come from different vectors, and fa's high half equals fb's low
  // half. An operation that crosses or swaps halves therefore tends to give different bits.
  const F fa = Combine(f0, f1), fb = Combine(f1, f0 * f1);
  {
    float stored[8];
    Store(stored, fa);
    put("f32x8 combine, load and store", F::Load(stored));
  }
  put("f32x8 low half", LowHalf(fb));
  put("f32x8 high half", HighHalf(fb));
  put("f32x8 add", fa + fb);
  put("f32x8 sub", fa - fb);
  put("f32x8 mul", fa * fb);
  put("f32x8 div", fa / fb);
  put("f32x8 min", Min(fa, fb));
  put("f32x8 max", Max(fa, fb));
  put("f32x8 round even", RoundEven(fa));
  put("f32x8 round toward zero", RoundTowardZero(fb));
  put("f32x8 abs", Abs(fb));
  put("f32x8 and", And(fa, fb));
  put("f32x8 or", Or(fa, fb));
  put("f32x8 xor", Xor(fa, fb));
  put("f32x8 andnot", AndNot(fa, fb));
  put("f32x8 less", CompareLess(fa, fb));
  put("f32x8 equal", CompareEqual(fa, fb));
  put("f32x8 less equal", CompareLessEqual(fa, fb));
  put("f32x8 splat", F::Splat(in.f32[1][2]));
  put("f32x8 zero", F::Zero());
  put("f32x8 broadcast 4", F::Broadcast4(in.f32[1]));

  const I4 d0 = I4::Load(in.i32[0]), d1 = I4::Load(in.i32[1]);
  // The subtraction that forms db's high half may wrap, which is part of the integer lane
  // semantics.
  const I da = Combine(d0, d1), db = Combine(d1, d0 - d1);
  put("f32x8 blend", Blend(fa, fb, BitCast<F>(da)));
  put("f32x8 convert round even", ConvertRoundEven(fa));
  put("f32x8 convert truncate", ConvertTruncate(fb));
  put("i32x8 to f32", ConvertToFloat(da));
  put("i32x8 bitcast", BitCast<I>(fa));
  {
    std::int32_t stored[8];
    Store(stored, db);
    put("i32x8 load and store", I::Load(stored));
  }
  put("i32x8 low half", LowHalf(db));
  put("i32x8 high half", HighHalf(db));
  put("i32x8 add", da + db);
  put("i32x8 sub", da - db);
  put("i32x8 mullo", MultiplyLow(da, db));
  put("i32x8 min", Min(da, db));
  put("i32x8 max", Max(da, db));
  put("i32x8 greater", CompareGreater(da, db));
  put("i32x8 equal", CompareEqual(da, db));
  put("i32x8 and", And(da, db));
  put("i32x8 or", Or(da, db));
  put("i32x8 xor", Xor(da, db));
  put("i32x8 andnot", AndNot(da, db));
  put("i32x8 shl 5", ShiftLeft<5>(da));
  put("i32x8 shl 32", ShiftLeft<32>(db));
  put("i32x8 sra 7", ShiftRightArithmetic<7>(da));
  put("i32x8 sra 40", ShiftRightArithmetic<40>(db));
  put("i32x8 srl 7", ShiftRightLogical<7>(da));
  put("i32x8 srl 32", ShiftRightLogical<32>(db));
  put("i32x8 splat", I::Splat(in.i32[0][3]));
  put("i32x8 zero", I::Zero());
  // The one-operand pack narrows eight lanes to a 16-byte register, so it adds one entry, unlike
  // the two-operand pack further down.
  put("i32x8 pack i16", PackSaturateInt16(db));
  put("i32x8 pack u16", PackSaturateUint16(db));

  const I16 w = I16::Load(in.i16[0]);
  put("i16 extend to i32x8", ExtendToInt32(w));
  put("u16 extend to i32x8", ExtendToUint32(w));

  using W = typename Lanes::I16x16;
  const I16 w1 = I16::Load(in.i16[1]);
  // Built like the wider-lane operands above, with w - w1 as a third distinct half.
  const W wa = Combine(w, w1), wb = Combine(w1, w - w1);
  {
    std::int16_t stored[16];
    Store(stored, wa);
    put("i16x16 combine, load and store", W::Load(stored));
  }
  put("i16x16 low half", LowHalf(wb));
  put("i16x16 high half", HighHalf(wb));
  put("i16x16 add", wa + wb);
  put("i16x16 sub", wa - wb);
  put("i16x16 adds", AddSaturate(wa, wb));
  put("i16x16 subs", SubtractSaturate(wa, wb));
  put("i16x16 mullo", MultiplyLow(wa, wb));
  put("i16x16 mulhi", MultiplyHigh(wa, wb));
  put("i16x16 min", Min(wa, wb));
  put("i16x16 max", Max(wa, wb));
  put("i16x16 abs", Abs(wb));
  put("i16x16 shl 3", ShiftLeft<3>(wa));
  put("i16x16 shl 16", ShiftLeft<16>(wb));
  put("i16x16 sra 4", ShiftRightArithmetic<4>(wa));
  put("i16x16 sra 20", ShiftRightArithmetic<20>(wb));
  put("i16x16 interleave low", InterleaveLow(wa, wb));
  put("i16x16 interleave high", InterleaveHigh(wa, wb));
  put("i16x16 bitcast", BitCast<I>(wb));
  put("i32x8 bitcast to i16x16", BitCast<W>(da));
  // The result is ordered by halves: da 0-3, db 0-3, da 4-7, db 4-7.
  put("i32x8 pack i16x16", PackSaturateInt16(da, db));
  put("i16x16 extend low", ExtendLowToInt32(wa));
  put("i16x16 extend high", ExtendHighToInt32(wb));
  put("i16x16 splat", W::Splat(in.i16[1][6]));
  put("i16x16 zero", W::Zero());
}

}  // namespace kestrix
