# Writes a C++ source whose function FUNCTION returns the text of one script, so the program
# carries the script it was built with and the script stays a plain file to read and edit.
# Usage: cmake -DINPUT=<script.js> -DOUTPUT=<file.cpp> -DFUNCTION=<name> -P embed_script.cmake
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
if(hex_length EQUAL 0)
  message(FATAL_ERROR "The script ${INPUT} is empty")
endif()
string(REPEAT "[0-9a-f]" 64 line_pattern)
string(REGEX REPLACE "(${line_pattern})" "\\1\n" lines "${hex}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${lines}")
file(WRITE "${OUTPUT}.tmp" "// Generated from ${INPUT} at build time; do not edit.
#include \"shell/bridge/start_up_scripts.hpp\"

namespace zarvo {
namespace {
const char kText[] = {
${bytes}};
}  // namespace

std::string_view ${FUNCTION}() { return {kText, sizeof kText}; }

}  // namespace zarvo
")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
