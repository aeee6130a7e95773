#pragma once
// Transfer-function constants derived once, at load time, in single precision.

namespace kestrix {

struct TransferConstants {
  float videoShoulderSlope;
  float videoShoulderOffset;
  float ootfScale;
  float ootfThreshold;
  float ootfLinearSlope;
  float hundredRoot;
  float ootfUnit;
  float pqInputScale;
  float pqLimit;
  float logC4A;
  float logC4S;
  float logC4T;
};

// Computed on first use; a load-time initialiser makes that first use happen
// before any other thread can call in.
const TransferConstants& GetTransferConstants();

// ST 2084 encoding of a display-referred luminance (1.0 = 10000 cd/m2); the
// sign of the input carries through, zero stays zero.
float EncodePq(float luminance);

}  // namespace kestrix
