// The WEBP decoder on arbitrary bytes, with the 512 MiB limit: no crash, no read out of bounds, no
// buffer beyond the limit, and the size probe agrees with the decoder.

#include "fuzz/decoder_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static zarvo::fuzz::InputFile input("input.webp");
  zarvo::fuzz::decode_file(input.write(data, size));
  return 0;
}
