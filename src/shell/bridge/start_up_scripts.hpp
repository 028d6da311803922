#pragma once
// The bridge's two start-up scripts as written in bridge_page.js and bridge_world.js, embedded
// into the program when it is built (embed_script.cmake), placeholders still unfilled.

#include <string_view>

namespace zarvo {

std::string_view bridge_page_source();
std::string_view bridge_world_source();

}  // namespace zarvo
