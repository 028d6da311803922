#pragma once
// Tone and colour statistics of an 8-bit RGBA picture, in double precision, each rounded to four
// decimals (halves away from zero). Alpha is not read.

#include <cstddef>
#include <cstdint>

#include "commands/records.hpp"

namespace zarvo {

ImageAnalysis analyse_rgba(const std::uint8_t* rgba, std::size_t pixel_count);

}  // namespace zarvo
