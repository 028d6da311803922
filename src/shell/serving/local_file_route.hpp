#pragma once
// How the window answers a local-file request, decided from the request alone on the window's
// loop: refused at once, or which work answers it and with what. The GTK layer only carries out
// the route.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "shell/serving/http_answer.hpp"
#include "shell/serving/local_files.hpp"

namespace zarvo {

// A request's head as the web view hands it over: each header line as sent, repeats included.
struct LocalFileRequestHead {
  std::string method;
  std::string uri;
  std::vector<std::pair<std::string, std::string>> headers;
};

enum class LocalFileWork {
  // The file as it is: opened, checked and streamed on an I/O thread, work that mostly waits on the
  // disk.
  file,
  // A display copy: work that keeps a core busy for as long as a decode takes, so it is display work
  // of the scheduler, below every command and in its memory budget.
  display_copy,
};

struct LocalFileRoute {
  LocalFileRequest request;  // with the one range header that counts
  LocalFileTarget target;
  LocalFileWork work = LocalFileWork::file;
  std::uint32_t copy_side = 0;  // for a display copy, the shorter side the page asked for
  std::uint64_t document = 0;   // the document the view showed when the request came

  // A copy for a document the view has left since is shown nowhere, so it is not made. (WebKit
  // tells a scheme handler nothing when one image's load is cancelled: a copy for a row scrolled
  // away is still made.)
  bool abandoned(std::uint64_t shown_document) const { return shown_document != document; }
};

// The address is judged against the scope (find_local_file). A "range" header counts only when it
// is the request's one range header: two could disagree, and an answer may always ignore a range.
// A GET with a display_size_hint is a display copy; a HEAD never decodes, so it is answered from
// the file's header like any other file request.
std::variant<HttpAnswer, LocalFileRoute> route_local_file_request(const LocalFileRequestHead& head,
                                                                  const LocalFileScope& scope,
                                                                  std::uint64_t document,
                                                                  std::string_view origin);

}  // namespace zarvo
