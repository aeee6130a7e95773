#pragma once
// Number texts of the sidecar file. They do not depend on the process locale:
// FloatToString gives what "%f" gives in the C locale.
#include <cstdint>
#include <string>

namespace kestrix {

// The value widened to double in fixed notation with six decimals (1.0 gives
// "1.000000"). Non-finite values give "nan"/"inf" forms that are no JSON
// number; the writer refuses them before formatting.
std::string FloatToString(float value);
std::string S32ToString(std::int32_t value);
std::string U32ToString(std::uint32_t value);

void AppendFloat(std::string& out, float value);
void AppendS32(std::string& out, std::int32_t value);
void AppendU32(std::string& out, std::uint32_t value);

}  // namespace kestrix
