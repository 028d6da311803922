#pragma once
// A request of one of the shell's custom schemes: its headers and body read out of WebKit, and
// an HttpAnswer copied back into WebKit's response.

#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/bridge/call_router.hpp"
#include "shell/scheduler/command_scheduler.hpp"
#include "shell/serving/http_answer.hpp"
#include "shell/serving/local_files.hpp"

namespace zarvo {

// Runs `task` on the main loop, later; from any thread.
void post_to_main_loop(std::function<void()> task);

// Finishes the request with the answer.
void finish_scheme_request(WebKitURISchemeRequest* request, HttpAnswer answer);

// Finishes the request with a local file's answer. WebKit reads its body through a stream whose
// reads run on GIO's worker threads, a small piece at a time, never on the main loop.
void finish_scheme_request(WebKitURISchemeRequest* request, LocalFileAnswer answer);

// Runs `decide` on one of GIO's worker threads (work that mostly waits on the disk) and finishes
// the request with its answer on the main loop. What `decide` throws is answered by
// `on_exception` with the exception's text.
void answer_scheme_request_off_loop(WebKitURISchemeRequest* request, std::function<LocalFileAnswer()> decide,
                                    std::function<HttpAnswer(std::string_view reason)> on_exception);

// The same as display work of the scheduler (work that keeps a core busy: a display copy); the
// caller adds how to plan its memory and when it is abandoned. Dropped, the request is failed as
// cancelled on the main loop.
CommandScheduler::DisplayWork scheme_request_display_work(
    WebKitURISchemeRequest* request, std::function<LocalFileAnswer()> decide,
    std::function<HttpAnswer(std::string_view reason)> on_exception);

// The request's headers, names in lower case.
std::map<std::string, std::string> scheme_request_headers(WebKitURISchemeRequest* request);

// The request's header lines as sent, repeats included.
std::vector<std::pair<std::string, std::string>> scheme_request_header_lines(WebKitURISchemeRequest* request);

// Reads the body as its stream delivers, without blocking the main loop, and hands it over once:
// whole, or nothing when it cannot be read or is too large (RequestBody).
void read_scheme_request_body(WebKitURISchemeRequest* request,
                              std::function<void(std::optional<std::string>)> done);

// The way back to the page for a call that came as this request.
CallReply scheme_call_reply(WebKitURISchemeRequest* request);

}  // namespace zarvo
