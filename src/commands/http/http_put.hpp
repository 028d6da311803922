#pragma once
// A blocking HTTP client for one PUT on libcurl. Its handles go back to a small process-wide
// store when the client ends, so the next upload to the same host reuses the open connection (and
// every client shares the name lookups and TLS sessions); no thread outlives a call. HTTP/1.1
// only, TLS 1.2 or newer against the built-in root certificates, proxies only from ALL_PROXY,
// HTTP_PROXY, HTTPS_PROXY and NO_PROXY (upper or lower case), Accept "*/*" unless the caller gives
// one, and no User-Agent or Content-Type of its own.
//
// Redirects are followed here, not by libcurl, up to 10, and only as a PUT with the whole body:
// a 303 (which asks for a GET without the body) fails, and the caller's headers, signed for the
// URL's own host, go to no other scheme, host or port. A kept connection carries the next request
// only when nothing unread waits on it, so a stray answer is never taken for the next one's.

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "commands/http/stop_transfers.hpp"
#include "commands/outcome.hpp"

namespace zarvo {

struct HttpHeader {
  std::string name;
  std::string value;
};

struct HttpTimeLimits {
  // From the start of the call until the head of the final response has arrived.
  std::chrono::milliseconds send_and_head{30'000};
  // From the end of that head until the end of a refused request's body.
  std::chrono::milliseconds error_body{30'000};
};

// Of a refused request's body only this much is kept; the rest is read and discarded.
inline constexpr std::size_t kKeptErrorBody = std::size_t{64} << 10;

struct HttpPutReply {
  std::uint16_t status = 0;
  // The body of a response outside 2xx (its first kKeptErrorBody bytes), or none when it could not
  // be read to its end and nothing was cut. The body of a 2xx response is never kept: it is read
  // only so its connection can carry the next request, and cut when it is slow to come.
  std::optional<std::string> error_body;
  // Whether the body went on beyond what `error_body` keeps.
  bool error_body_cut = false;
  // The bytes of the request body handed to the network, and whether the answer came before the
  // last of them (a server that answers early may not have taken the rest).
  std::uint64_t sent = 0;
  bool answered_early = false;
};

// A request body read on demand, so a file is sent without a copy in memory: `size` bytes, read
// by `read` at an offset (fewer bytes than asked only at the end; the failure text is the system's).
struct HttpBody {
  std::uint64_t size = 0;
  std::function<Outcome<std::size_t>(std::uint64_t offset, char* out, std::size_t count)> read;
};

class HttpClient {
 public:
  // Failure text: what could not be set up.
  static Outcome<HttpClient> create(const HttpTimeLimits& limits);

  // Sends `body` to `url` with `headers` appended in their order, each name checked as an HTTP
  // token and sent in lower case, each value refused when it holds a control byte other than TAB;
  // a refused URL or header sends nothing. The failure text is the client's description, beginning
  // with "builder error", "error sending request", "error following redirect" or "request or
  // response body error". One request (and its redirects) per client.
  Outcome<HttpPutReply> put(std::string_view url, std::span<const HttpHeader> headers, const HttpBody& body);
  Outcome<HttpPutReply> put(std::string_view url, std::span<const HttpHeader> headers,
                            std::span<const unsigned char> body);

 private:
  struct UrlCleanup {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
  };
  struct ListCleanup {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
  };
  // A transfer handle and the driver that owns its connections, kept together between clients.
  struct Handles;
  // Hands the handles back to the store, their options reset and their connections kept.
  struct HandlesReturn {
    void operator()(Handles* handles) const;
  };
  // Handles kept from an earlier client, or new ones.
  static Outcome<std::unique_ptr<Handles, HandlesReturn>> take_handles();
  HttpClient(std::unique_ptr<Handles, HandlesReturn> handles, const HttpTimeLimits& limits)
      : handles_(std::move(handles)), limits_(limits) {}

  // The handle refers to the URL and the header list until it is reset, so they are declared
  // first and destroyed after it has gone back.
  std::unique_ptr<CURLU, UrlCleanup> url_;
  std::unique_ptr<curl_slist, ListCleanup> header_list_;  // the caller's headers, for the URL's own origin
  std::unique_ptr<curl_slist, ListCleanup> bare_list_;    // none of them, for any other
  std::unique_ptr<Handles, HandlesReturn> handles_;
  HttpTimeLimits limits_;
};

}  // namespace zarvo
