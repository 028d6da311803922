#pragma once
// The shell's three schemes and the addresses made of them: the page's own origin, the command
// requests and the local files.

#include <string>
#include <string_view>

#include "config/app_config.hpp"
#include "shell/serving/http_answer.hpp"

namespace zarvo {

inline constexpr std::string_view kPageScheme = "zarvo";
inline constexpr std::string_view kPageOrigin = "zarvo://localhost";
inline constexpr std::string_view kCommandScheme = "zarvo-ipc";
inline constexpr std::string_view kCommandBase = "zarvo-ipc://localhost/";
inline constexpr std::string_view kLocalFileScheme = "asset";
inline constexpr std::string_view kLocalFileOrigin = "asset://localhost";
// The name of the message channel, the bridge's fallback when a command request fails in transport.
inline constexpr std::string_view kMessageHandler = "zarvoIpc";

// The documents the bridge scripts are limited to: every page of the page's own scheme.
std::string page_documents_pattern();

// The address the window opens first.
std::string start_page_url(const WindowConfig& window);

// The text after `base` of a URI cut at its first "?" or "#"; empty when it does not begin with `base`.
std::string scheme_url_rest(std::string_view uri, std::string_view base);

// The command name of a command request's URI: the path after the base, percent-decoded, read as
// UTF-8 with U+FFFD for bytes that are not.
std::string command_name_from_url(std::string_view uri);

// The path of a local-file URI as the scheme serves it: "/" and the percent-encoded local path.
std::string local_file_url_path(std::string_view uri);

// The query of a URI: the text after its first "?", up to a "#"; empty when it has none.
std::string url_query(std::string_view uri);

// A request of one of the schemes that failed in a way no rule foresaw (an exception): 500 with
// the sentence, as text/plain.
HttpAnswer scheme_failure(std::string_view uri, std::string_view reason, std::string_view origin);

}  // namespace zarvo
