#pragma once
// generate_webp: a reduced, lossy WebP copy of a photo beside it ("{stem}.proxy.webp"), with the
// tone and colour statistics of the copy's pixels.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "commands/command_plan.hpp"
#include "commands/image/decode.hpp"
#include "commands/outcome.hpp"
#include "commands/records.hpp"

namespace zarvo {

// The proxy's size: unchanged when the longer side is at most `edge`, otherwise scaled so the
// longer side becomes `edge` (each side rounded, halves away from zero, and at least 1).
ImageSize proxy_size(ImageSize source, std::uint32_t edge);

// Where the proxy of the canonical source path goes: "{stem}.proxy.webp" in its folder.
std::filesystem::path proxy_path_for(const std::filesystem::path& canonical);

Outcome<WebpProxyResult> generate_webp(std::string_view path, std::uint32_t max_edge, std::uint8_t quality);
// Decodes the source on the pool and writes its proxy.
CommandPlan plan_generate_webp(std::string_view path, std::uint32_t max_edge, std::uint8_t quality);

}  // namespace zarvo
