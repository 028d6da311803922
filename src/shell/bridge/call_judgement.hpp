#pragma once
// The shell's side of the page bridge, decided without a window: the per-run invoke key, the
// checks every command request passes, and the two start-up scripts of the bridge.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app/permissions.hpp"
#include "shell/scheduler/dispatcher.hpp"

namespace zarvo {

// Random bytes made once per run, as hex text. Only the bridge world's start-up script holds a
// copy; it is never printed.
class InvokeKey {
 public:
  static InvokeKey generate();
  explicit InvokeKey(std::string text) : text_(std::move(text)) {}
  const std::string& text() const { return text_; }
  // Constant-time in the key's content, so a wrong guess learns nothing from the timing.
  bool matches(std::string_view received) const;

 private:
  std::string text_;
};

// The header names of a command request; the page's script sets them, the shell reads them.
inline constexpr std::string_view kCallbackHeader = "zarvo-callback";
inline constexpr std::string_view kErrorHeader = "zarvo-error";
inline constexpr std::string_view kInvokeKeyHeader = "zarvo-invoke-key";
inline constexpr std::string_view kOriginHeader = "origin";

// One request of the command scheme before its body is read. Header names in lower case.
struct IpcRequest {
  std::string method;
  std::string name;  // the command name, already percent-decoded from the URL path
  std::map<std::string, std::string> headers;
};

// The two kinds of body the bridge reads.
enum class BodyKind { json, bytes };

// What a call says its body is.
struct BodyType {
  bool named = false;            // false: the call names no type at all
  std::optional<BodyKind> kind;  // nothing: a type the bridge does not read
  std::string text;              // the type as the scheme's request named it, for its refusal
};

// A call's head in typed values, as either transport carries it: the scheme in its headers, the
// channel in the members of its message. Each member is set only when it came in its expected form.
struct CallHead {
  std::string name;
  std::optional<std::string> origin;
  std::optional<std::uint64_t> callback;
  std::optional<std::uint64_t> error;
  std::optional<std::string> key;
  BodyType body;
};

struct BridgeSettings {
  std::string_view origin;  // the page's own origin, "zarvo://localhost"
  std::string_view window;  // the label of the window the requests come from
  const InvokeKey* key = nullptr;
  const PermissionAuthority* permissions = nullptr;
};

struct IpcVerdict {
  enum class Kind {
    preflight,  // OPTIONS: answered empty
    refuse,     // answered with `refusal` as plain text; nothing runs
    drop,       // wrong key: never answered; a notice goes to standard error
    reject,     // answered as an error value (`answer`)
    builtin,    // one of the shell's own services, allowed for this window
    dispatch,   // one of the program's commands: handed to the scheduler (CommandScheduler)
  };
  Kind kind = Kind::refuse;
  std::string refusal;
  int refusal_status = 400;
  CommandAnswer answer;
  CommandRequest request;
  std::uint64_t callback = 0;
  std::uint64_t error = 0;
};

// The one judgement of a call, made from its head alone. Settled (preflight, refusal, wrong key,
// a service this window may not use): the body is never read, so no body a foreign frame sends
// is ever touched. Accepted: `verdict` is the builtin or dispatch verdict still without its body,
// and reading the body completes it without judging anything again.
struct HeadJudgement {
  IpcVerdict verdict;
  std::optional<BodyKind> body;  // set when accepted

  bool settled() const { return !body; }
  // The accepted call with its body as the request delivered it.
  IpcVerdict complete(std::string body_text) &&;
};

// Judges a call's head by the same rules whichever transport carried it.
HeadJudgement judge_call_head(const BridgeSettings& settings, CallHead head);

// Judges a request of the command scheme by its method, then by the head its headers carry.
HeadJudgement judge_ipc_head(const BridgeSettings& settings, const IpcRequest& request);

// The error answer for a name that is not one of the program's commands (prepare_command
// declined it).
CommandAnswer command_not_found(std::string_view name);

// The script world of the bridge: page scripts share the document with it, never its globals.
inline constexpr std::string_view kBridgeWorld = "zarvo-bridge";

// The two start-up scripts of the page's top document, run before any page script. The page
// world's script defines window.__SHELL_INTERNALS__ (invoke, toLocalFileUrl) and holds no secret;
// the bridge world's script holds the key, sends the calls the page world hands it over DOM
// events of the top document (which frames of other origins cannot reach) and hands back the
// answers the same way.
std::string bridge_page_script();
std::string bridge_world_script(const InvokeKey& key, std::string_view command_base,
                                std::string_view message_handler);

}  // namespace zarvo
