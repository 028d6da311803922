#include "shell/scheduler/dispatcher.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <iterator>
#include <new>
#include <optional>
#include <string>

#include "commands/compute_phash.hpp"
#include "commands/extract_exif.hpp"
#include "commands/generate_webp.hpp"
#include "commands/json/writer.hpp"
#include "commands/render_jpeg_export.hpp"
#include "commands/upload_file_to_signed_url.hpp"
#include "commands/write_xmp.hpp"
#include "shell/scheduler/command_table.hpp"

namespace zarvo {
namespace {

// The program's commands: the exact name, then the command and its plan (a function of the same
// parameters, declared beside the command, naming its lane, the files it reads and writes and its
// working memory) with its argument keys in the order of its parameters, which are also the reading
// order, then the result field naming the file it wrote for the page to show, if any. Parameter
// types choose the argument kinds: std::string_view (text), std::uint32_t and std::uint8_t. A
// command that lands adds one line:
//   {"generate_webp", bind_command<generate_webp, plan_generate_webp, "path", "maxEdge", "quality">, "path"},
constexpr CommandEntry command_table[] = {
    {"generate_webp", bind_command<generate_webp, plan_generate_webp, "path", "maxEdge", "quality">, "path"},
    {"compute_phash", bind_command<compute_phash, plan_compute_phash, "path">},
    {"write_xmp", bind_command<write_xmp, plan_write_xmp, "rawPath", "paramsJson">},
    {"render_jpeg_export",
     bind_command<render_jpeg_export, plan_render_jpeg_export, "sourcePath", "paramsJson">, "path"},
    {"upload_file_to_signed_url",
     bind_command<upload_file_to_signed_url, plan_upload_file_to_signed_url, "path", "url", "headersJson">},
    {"extract_exif", bind_command<extract_exif, plan_extract_exif, "path">},
};

// Reads the body once; a body that is not JSON answers without running anything.
std::optional<PreparedCommand> read_body(const CommandEntry& entry, CommandRequest& request,
                                         ParsedArguments& parsed) {
  if (auto* body = std::get_if<JsonBody>(&request.body)) {
    auto object = json::read_shallow_object(body->text);
    if (!object)
      return refused_call(
          fmt::format("The arguments of command `{}` are not valid JSON: {}", entry.name, object.error()));
    parsed.object = std::move(*object);
  } else {
    parsed.arguments.bytes_payload = true;
  }
  return std::nullopt;
}

std::string escaped_exception_text(std::string_view name, std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::bad_alloc&) {
    return fmt::format("Command `{}` ran out of memory", name);
  } catch (const std::exception& escaped) {
    return fmt::format("Command `{}` failed: {}", name, escaped.what());
  } catch (...) {
    return fmt::format("Command `{}` failed with an unknown error", name);
  }
}

}  // namespace

PreparedCommand refused_call(std::string message) {
  return {CommandPlan{}, [message = std::move(message)](const AnswerDelivery& deliver) {
            deliver(CommandAnswer{false, json_string(message)});
          }};
}

CommandAnswer escaped_exception_answer(std::string_view name, std::exception_ptr error) {
  return CommandAnswer{false, json_string(escaped_exception_text(name, std::move(error)))};
}

PreparedCommand guarded_preparation(std::string_view name, const std::function<PreparedCommand()>& prepare) {
  PreparedCommand prepared;
  try {
    prepared = prepare();
  } catch (...) {
    return {CommandPlan{}, [answer = escaped_exception_answer(name, std::current_exception())](
                               const AnswerDelivery& deliver) { deliver(answer); }};
  }
  // No exception a command lets out may end the program: it answers that call instead (unless the
  // answer was already given), and the next command runs normally.
  return PreparedCommand{std::move(prepared.plan),
                         [run = std::move(prepared.run), name](const AnswerDelivery& deliver) {
                           bool answered = false;
                           const AnswerDelivery deliver_once = [&](CommandAnswer answer) {
                             answered = true;
                             deliver(std::move(answer));
                           };
                           try {
                             run(deliver_once);
                           } catch (...) {
                             if (!answered) deliver(escaped_exception_answer(name, std::current_exception()));
                           }
                         }};
}

std::optional<PreparedCommand> prepare_command(CommandRequest request) {
  const auto entry = std::find_if(std::begin(command_table), std::end(command_table),
                                  [&](const CommandEntry& e) { return e.name == request.name; });
  if (entry == std::end(command_table)) return std::nullopt;
  return guarded_preparation(entry->name, [&]() -> PreparedCommand {
    auto parsed = std::make_shared<ParsedArguments>();
    if (auto refused = read_body(*entry, request, *parsed)) return std::move(*refused);
    if (parsed->object) parsed->arguments.object = &*parsed->object;
    return entry->binding.prepare(entry->name, entry->produced_file_field, std::move(parsed));
  });
}

bool dispatch_command(CommandRequest request, const AnswerDelivery& deliver) {
  std::optional<PreparedCommand> prepared = prepare_command(std::move(request));
  if (!prepared) return false;
  prepared->run(deliver);
  return true;
}

std::string command_contract_json() {
  std::string out = "{\"uploadsAtOnce\":" + std::to_string(kUploadsAtOnce) + ",\"commands\":[\n";
  for (const CommandEntry& entry : command_table) {
    if (&entry != std::begin(command_table)) out += ",\n";
    out += "{\"command\":" + json_string(entry.name) + ",";
    entry.binding.contract(out);
    out += ",\"producedFile\":";
    out += entry.produced_file_field.empty() ? "null" : json_string(entry.produced_file_field);
    out += '}';
  }
  out += "\n]}\n";
  return out;
}

}  // namespace zarvo
