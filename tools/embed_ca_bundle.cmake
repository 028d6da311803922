# Writes a C++ source holding the bytes of a PEM bundle of root certificates, so the program checks
# servers against the list it was built with, not whatever the machine it runs on happens to trust.
# Usage: cmake -DINPUT=<bundle.pem> -DOUTPUT=<file.cpp> -P embed_ca_bundle.cmake
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
if(hex_length EQUAL 0)
  message(FATAL_ERROR "The certificate bundle ${INPUT} is empty")
endif()
math(EXPR byte_count "${hex_length} / 2")
# Thirty-two bytes a line rather than one line of a megabyte, which editors and compilers handle badly.
string(REPEAT "[0-9a-f]" 64 line_pattern)
string(REGEX REPLACE "(${line_pattern})" "\\1\n" lines "${hex}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${lines}")
file(WRITE "${OUTPUT}.tmp" "// Generated from ${INPUT} at build time; do not edit.
#include \"commands/http/ca_bundle.hpp\"

namespace zarvo {
namespace {
const unsigned char kBundle[${byte_count}] = {
${bytes}};
}  // namespace

std::span<const unsigned char> built_in_ca_bundle() { return kBundle; }

}  // namespace zarvo
")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
