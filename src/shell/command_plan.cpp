#include "shell/command_plan.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <unordered_set>

#include "commands/generate_webp.hpp"
#include "commands/image/working_memory.hpp"
#include "commands/render_jpeg_export.hpp"
#include "commands/text/white_space.hpp"
#include "commands/write_xmp.hpp"
#include "shell/command_arguments.hpp"

namespace zarvo {
namespace {

// Not a path: the key every upload writes, so uploads start in the order the page sent them.
constexpr std::string_view kUploadOrder = "\x01uploads";

// The path a command will work on, with every existing link resolved the way the command's own
// check resolves it; a file that does not exist yet (an earlier command may write it) keeps the
// rest of its path as written.
std::filesystem::path file_key(std::string_view text) {
  const std::filesystem::path path(trim_white_space(text));
  std::error_code error;
  std::filesystem::path resolved =
      std::filesystem::weakly_canonical(std::filesystem::absolute(path, error), error);
  if (error) return std::filesystem::absolute(path, error).lexically_normal();
  return resolved;
}

std::string output_key(const std::filesystem::path& output) { return file_key(output.native()).native(); }

std::uint64_t bytes_on_disk(const std::filesystem::path& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

// The members of a JSON object body; none for raw bytes or any other body, which the dispatcher
// refuses before a command runs.
std::optional<json::ShallowObject> parse_arguments(const CommandRequest& request) {
  const auto* body = std::get_if<JsonBody>(&request.body);
  if (!body) return std::nullopt;
  auto parsed = json::read_shallow_object(body->text);
  if (!parsed || !*parsed) return std::nullopt;
  return std::move(**parsed);
}

}  // namespace

CommandPlan plan_command(const CommandRequest& request) {
  CommandPlan plan;
  const std::optional<json::ShallowObject> object = parse_arguments(request);
  if (!object) return plan;
  const RequestArguments arguments{&*object, false};
  const auto text = [&](std::string_view key) -> std::optional<std::string_view> {
    auto value = read_text_argument(arguments, request.name, key);
    if (!value) return std::nullopt;
    return *value;
  };

  const std::string_view name = request.name;
  if (name == "extract_exif") {
    if (auto path = text("path")) plan.reads.push_back(file_key(*path).native());
  } else if (name == "compute_phash") {
    auto path = text("path");
    if (!path) return plan;
    const std::filesystem::path source = file_key(*path);
    plan.lane = CommandLane::pool;
    plan.reads.push_back(source.native());
    plan.memory = estimate_working_memory(PictureWork::hash, source);
  } else if (name == "generate_webp") {
    auto path = text("path");
    auto edge = read_u32_argument(arguments, name, "maxEdge");
    if (!path || !edge || !read_u8_argument(arguments, name, "quality")) return plan;
    const std::filesystem::path source = file_key(*path);
    plan.lane = CommandLane::pool;
    plan.reads.push_back(source.native());
    plan.writes.push_back(output_key(proxy_path_for(source)));
    plan.memory = estimate_working_memory(PictureWork::proxy, source, *edge);
  } else if (name == "render_jpeg_export") {
    auto path = text("sourcePath");
    if (!path || !text("paramsJson")) return plan;
    const std::filesystem::path source = file_key(*path);
    plan.lane = CommandLane::pool;
    plan.reads.push_back(source.native());
    plan.writes.push_back(output_key(export_path_for(source)));
    plan.memory = estimate_working_memory(PictureWork::jpeg_export, source);
  } else if (name == "write_xmp") {
    auto path = text("rawPath");
    if (!path || !text("paramsJson")) return plan;
    plan.writes.push_back(output_key(sidecar_path(file_key(*path))));
  } else if (name == "upload_file_to_signed_url") {
    auto path = text("path");
    if (!path || !text("url") || !text("headersJson")) return plan;
    const std::filesystem::path source = file_key(*path);
    plan.lane = CommandLane::upload;
    plan.reads.push_back(source.native());
    plan.writes.emplace_back(kUploadOrder);
    plan.memory = bytes_on_disk(source);  // the upload sends the file from memory
  }
  return plan;
}

bool plans_conflict(const CommandPlan& a, const CommandPlan& b) {
  const auto touches = [](const CommandPlan& plan, const std::string& key) {
    return std::find(plan.reads.begin(), plan.reads.end(), key) != plan.reads.end() ||
           std::find(plan.writes.begin(), plan.writes.end(), key) != plan.writes.end();
  };
  return std::any_of(a.writes.begin(), a.writes.end(),
                     [&](const std::string& key) { return touches(b, key); }) ||
         std::any_of(b.writes.begin(), b.writes.end(),
                     [&](const std::string& key) { return touches(a, key); });
}

std::uint64_t command_memory_budget(std::uint64_t physical_memory) {
  constexpr std::uint64_t kCeiling = std::uint64_t{4} << 30;
  if (physical_memory == 0) return kCeiling;  // the system did not say
  return std::min(physical_memory / 2, kCeiling);
}

bool admits_memory(std::uint64_t in_use, std::uint64_t memory, std::uint64_t budget) {
  if (in_use == 0 || memory == 0) return true;
  return memory <= budget && in_use <= budget - memory;
}

std::vector<std::size_t> startable_commands(const std::vector<const CommandPlan*>& running,
                                            const std::vector<const CommandPlan*>& waiting,
                                            unsigned free_pool_workers, std::uint64_t budget) {
  // The keys of the running commands and of the waiting ones seen so far: a command conflicts
  // with them when it reads a written key or writes any key (plans_conflict, over all at once).
  std::unordered_set<std::string_view> read, written;
  const auto note = [&](const CommandPlan& plan) {
    read.insert(plan.reads.begin(), plan.reads.end());
    written.insert(plan.writes.begin(), plan.writes.end());
  };
  std::uint64_t in_use = 0;
  for (const CommandPlan* plan : running) {
    in_use += plan->memory;
    note(*plan);
  }
  std::vector<std::size_t> starting;
  bool memory_queue_blocked = false;
  for (std::size_t i = 0; i < waiting.size(); ++i) {
    const CommandPlan& plan = *waiting[i];
    const bool conflict = std::any_of(plan.reads.begin(), plan.reads.end(),
                                      [&](const std::string& key) { return written.count(key) > 0; }) ||
                          std::any_of(plan.writes.begin(), plan.writes.end(), [&](const std::string& key) {
                            return written.count(key) > 0 || read.count(key) > 0;
                          });
    note(plan);
    if (conflict) continue;
    if (plan.lane == CommandLane::pool && free_pool_workers == 0) continue;
    if (plan.memory > 0 && (memory_queue_blocked || !admits_memory(in_use, plan.memory, budget))) {
      memory_queue_blocked = true;
      continue;
    }
    if (plan.lane == CommandLane::pool) --free_pool_workers;
    in_use += plan.memory;
    starting.push_back(i);
  }
  return starting;
}

}  // namespace zarvo
