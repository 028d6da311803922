#include "shell/dispatcher.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <iterator>
#include <new>
#include <optional>

#include "commands/compute_phash.hpp"
#include "commands/extract_exif.hpp"
#include "commands/generate_webp.hpp"
#include "commands/json/writer.hpp"
#include "commands/render_jpeg_export.hpp"
#include "commands/upload_file_to_signed_url.hpp"
#include "commands/write_xmp.hpp"
#include "shell/command_table.hpp"

namespace zarvo {
namespace {

// The program's commands: the exact name, then the command with its argument keys in the order of
// its parameters, which are also the reading order, then the result field naming the file it wrote
// for the page to show, if any. Parameter types choose the argument kinds: std::string_view (text),
// std::uint32_t and std::uint8_t. A command that lands adds one line:
//   {"generate_webp", bind_command<generate_webp, "path", "maxEdge", "quality">, "path"},
constexpr CommandEntry command_table[] = {
    {"generate_webp", bind_command<generate_webp, "path", "maxEdge", "quality">, "path"},
    {"compute_phash", bind_command<compute_phash, "path">},
    {"write_xmp", bind_command<write_xmp, "rawPath", "paramsJson">},
    {"render_jpeg_export", bind_command<render_jpeg_export, "sourcePath", "paramsJson">, "path"},
    {"upload_file_to_signed_url", bind_command<upload_file_to_signed_url, "path", "url", "headersJson">},
    {"extract_exif", bind_command<extract_exif, "path">},
};

// Reads the arguments and runs the command; may throw whatever the command lets out.
void run_entry(const CommandEntry& entry, const CommandRequest& request, const AnswerDelivery& deliver) {
  RequestArguments arguments;
  std::optional<json::ShallowObject> object;
  if (const auto* body = std::get_if<JsonBody>(&request.body)) {
    auto parsed = json::read_shallow_object(body->text);
    if (!parsed) {
      deliver(
          CommandAnswer{false, json_string(fmt::format("The arguments of command `{}` are not valid JSON: {}",
                                                       request.name, parsed.error()))});
      return;
    }
    object = std::move(*parsed);
    if (object) arguments.object = &*object;
  } else {
    arguments.bytes_payload = true;
  }
  entry.binding.run(entry.name, entry.produced_file_field, arguments, deliver);
}

std::string escaped_exception_text(std::string_view name) {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return fmt::format("Command `{}` ran out of memory", name);
  } catch (const std::exception& error) {
    return fmt::format("Command `{}` failed: {}", name, error.what());
  } catch (...) {
    return fmt::format("Command `{}` failed with an unknown error", name);
  }
}

}  // namespace

bool dispatch_command(CommandRequest request, const AnswerDelivery& deliver) {
  const auto entry = std::find_if(std::begin(command_table), std::end(command_table),
                                  [&](const CommandEntry& e) { return e.name == request.name; });
  if (entry == std::end(command_table)) return false;

  // No exception a command lets out may end the program: it answers that call instead (unless the
  // answer was already given), and the next command runs normally.
  bool answered = false;
  const AnswerDelivery deliver_once = [&](CommandAnswer answer) {
    answered = true;
    deliver(std::move(answer));
  };
  try {
    run_entry(*entry, request, deliver_once);
  } catch (...) {
    if (!answered) deliver(CommandAnswer{false, json_string(escaped_exception_text(entry->name))});
  }
  return true;
}

std::string command_contract_json() {
  std::string out = "[\n";
  for (const CommandEntry& entry : command_table) {
    if (&entry != std::begin(command_table)) out += ",\n";
    out += "{\"command\":" + json_string(entry.name) + ",";
    entry.binding.contract(out);
    out += ",\"producedFile\":";
    out += entry.produced_file_field.empty() ? "null" : json_string(entry.produced_file_field);
    out += '}';
  }
  out += "\n]\n";
  return out;
}

}  // namespace zarvo
