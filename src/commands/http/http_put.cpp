#include "commands/http/http_put.hpp"

#include <fmt/format.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <vector>

#include "commands/command_plan.hpp"
#include "commands/http/ca_bundle.hpp"
#include "commands/http/status_reason.hpp"

namespace zarvo {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kBuilderError = "builder error";
constexpr std::string_view kSendError = "error sending request";
constexpr std::string_view kRedirectError = "error following redirect";
constexpr std::string_view kBodyError = "request or response body error";

constexpr long kMaxRedirects = 10;

// A success answer's body is read only so its connection can carry the next upload: one that has
// not ended this long after the head is cut, and the connection with it.
constexpr std::chrono::milliseconds kSuccessBodyGrace{1000};

std::atomic<bool> transfers_stopped{false};

// Called by libcurl while a transfer runs, each time it is driven; a nonzero answer ends it.
int check_stop(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return transfers_stopped.load() ? 1 : 0;
}

// RFC 9110 tchar.
bool is_token_char(unsigned char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_token(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(),
                                      [](char c) { return is_token_char(static_cast<unsigned char>(c)); });
}

// Refusing CR and LF (and NUL, which would end the line libcurl is given) keeps a value from
// adding header lines of its own.
bool is_header_value(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t') || byte == 0x7F;
  });
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower_case(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), ascii_lower);
  return lower;
}

// The first of the variables that is set and not empty.
std::string first_variable(std::initializer_list<const char*> names) {
  for (const char* name : names)
    if (const char* value = std::getenv(name); value != nullptr && *value != '\0') return value;
  return {};
}

// What the callbacks of one transfer share with the code that started it.
struct Exchange {
  CURL* handle = nullptr;
  const HttpBody* body = nullptr;
  std::uint64_t offset = 0;  // of the next body byte libcurl asks for
  std::string read_error;

  HttpTimeLimits limits;
  Clock::time_point started = Clock::now();
  Clock::time_point head_ended;

  // The response whose head is arriving or has arrived.
  unsigned status = 0;
  bool head_complete = false;
  bool succeeded = false;
  bool answered_early = false;
  std::string response_body;
  bool response_body_cut = false;

  bool head_timed_out = false;

  // The request to a redirect's new location starts afresh, within the time of the first.
  void start_request() {
    offset = 0;
    status = 0;
    head_complete = false;
    succeeded = false;
    answered_early = false;
    response_body.clear();
    response_body_cut = false;
  }
};

// The bytes of the body libcurl has handed to the network so far.
std::uint64_t bytes_sent(CURL* handle) {
  curl_off_t sent = 0;
  if (curl_easy_getinfo(handle, CURLINFO_SIZE_UPLOAD_T, &sent) != CURLE_OK || sent < 0) return 0;
  return static_cast<std::uint64_t>(sent);
}

size_t read_body(char* buffer, size_t size, size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  const std::uint64_t left = exchange.body->size - exchange.offset;
  if (left == 0) return 0;
  auto got = exchange.body->read(exchange.offset, buffer,
                                 static_cast<std::size_t>(std::min<std::uint64_t>(size * count, left)));
  if (!got) {
    exchange.read_error = got.error();
    return CURL_READFUNC_ABORT;
  }
  // A file that shrank since it was opened ends early; libcurl reports the missing bytes.
  exchange.offset += *got;
  return *got;
}

// A request that libcurl sends again (on a fresh connection, when a kept one failed) sends the
// body again from its start.
int seek_body(void* user, curl_off_t offset, int origin) {
  auto& exchange = *static_cast<Exchange*>(user);
  if (origin != SEEK_SET || offset < 0 || static_cast<std::uint64_t>(offset) > exchange.body->size)
    return CURL_SEEKFUNC_FAIL;
  exchange.offset = static_cast<std::uint64_t>(offset);
  return CURL_SEEKFUNC_OK;
}

size_t take_header(char* buffer, size_t size, size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  const std::size_t length = size * count;
  const std::string_view line(buffer, length);
  if (line.starts_with("HTTP/")) {
    const auto space = line.find(' ');
    unsigned status = 0;
    for (std::size_t i = space + 1; space != std::string_view::npos && i < line.size() && i < space + 4; ++i)
      if (line[i] >= '0' && line[i] <= '9') status = status * 10 + static_cast<unsigned>(line[i] - '0');
    exchange.status = status;
    exchange.head_complete = false;
    exchange.response_body.clear();
    exchange.response_body_cut = false;
  } else if (line == "\r\n" || line == "\n") {
    const unsigned status = exchange.status;
    if (status < 200) return length;  // an interim answer; the real head follows
    exchange.head_complete = true;
    exchange.head_ended = Clock::now();
    exchange.answered_early = bytes_sent(exchange.handle) < exchange.body->size;
    // Success needs nothing of the body; it is read (within kSuccessBodyGrace) and dropped.
    if (status < 300) exchange.succeeded = true;
  }
  return length;
}

// Keeps the start of a refused request's body and discards the rest, still reading it to its end
// (within the time limit) so the answer is complete.
size_t take_body(char* data, size_t size, size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  const std::size_t length = size * count;
  if (exchange.succeeded) return length;
  const std::size_t room = kKeptErrorBody - exchange.response_body.size();
  exchange.response_body.append(data, std::min(length, room));
  if (length > room) exchange.response_body_cut = true;
  return length;
}

// When the current phase of the exchange runs out of time.
Clock::time_point deadline(const Exchange& exchange) {
  if (!exchange.head_complete) return exchange.started + exchange.limits.send_and_head;
  return exchange.head_ended + (exchange.succeeded ? kSuccessBodyGrace : exchange.limits.error_body);
}

// Drives the transfer until it ends or its phase runs out of time, waking for each deadline
// exactly rather than at libcurl's idle interval.
CURLcode run(CURLM* multi, CURL* handle, Exchange& exchange) {
  if (const CURLMcode added = curl_multi_add_handle(multi, handle); added != CURLM_OK)
    return CURLE_OUT_OF_MEMORY;
  CURLcode result = CURLE_OK;
  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      result = CURLE_OUT_OF_MEMORY;
      break;
    }
    if (running == 0) {
      int left = 0;
      for (CURLMsg* message; (message = curl_multi_info_read(multi, &left)) != nullptr;)
        if (message->msg == CURLMSG_DONE && message->easy_handle == handle) result = message->data.result;
      break;
    }
    const auto now = Clock::now();
    if (now >= deadline(exchange)) {
      exchange.head_timed_out = !exchange.head_complete;
      result = CURLE_OPERATION_TIMEDOUT;
      break;
    }
    // A silent server still has the transfer driven this often, so a stop is seen soon.
    constexpr std::chrono::milliseconds::rep kLongestWaitMs = 100;
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline(exchange) - now);
    curl_multi_poll(multi, nullptr, 0,
                    static_cast<int>(std::min<std::chrono::milliseconds::rep>(wait.count(), kLongestWaitMs)),
                    nullptr);
  }
  curl_multi_remove_handle(multi, handle);
  return result;
}

Failure describe(std::string_view kind, std::string_view detail) {
  return fail(fmt::format("{}: {}", kind, detail));
}

std::string_view failure_kind(CURLcode code) {
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return kBuilderError;
    case CURLE_READ_ERROR:
    case CURLE_SEND_FAIL_REWIND:
    case CURLE_PARTIAL_FILE:
    case CURLE_BAD_CONTENT_ENCODING:
      return kBodyError;
    default:
      return kSendError;
  }
}

// Sets one option, keeping the first refusal.
class Options {
 public:
  explicit Options(CURL* handle) : handle_(handle) {}
  template <class Value>
  Options& set(CURLoption option, Value value, std::string_view name) {
    if (code_ == CURLE_OK) {
      code_ = curl_easy_setopt(handle_, option, value);
      if (code_ != CURLE_OK) name_ = name;
    }
    return *this;
  }
  bool ok() const { return code_ == CURLE_OK; }
  std::string error() const {
    return fmt::format("libcurl refused {}: {}", name_, curl_easy_strerror(code_));
  }

 private:
  CURL* handle_;
  CURLcode code_ = CURLE_OK;
  std::string_view name_;
};

// The sockets libcurl opens for one set of handles, tracked so that a kept connection can be
// looked at before it carries another request.
curl_socket_t open_socket(void* user, curlsocktype, curl_sockaddr* address) {
  const int fd = socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  if (fd < 0) return CURL_SOCKET_BAD;
  static_cast<std::vector<curl_socket_t>*>(user)->push_back(fd);
  return fd;
}

int close_socket(void* user, curl_socket_t fd) {
  std::erase(*static_cast<std::vector<curl_socket_t>*>(user), fd);
  return close(fd);
}

// Whether any of the idle connections has something to read: bytes nobody asked for (an answer
// that would be taken for the next request's) or the server's close. Either way it must not carry
// another request.
bool has_unread_input(const std::vector<curl_socket_t>& sockets) {
  std::vector<pollfd> watched;
  for (const curl_socket_t fd : sockets) watched.push_back({fd, POLLIN, 0});
  if (watched.empty()) return false;
  const int ready = poll(watched.data(), watched.size(), 0);
  return ready != 0;  // a failed look counts as something there, which costs a new connection only
}

CURLcode global_init() {
  static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
  return code;
}

// One part of `url` as text, empty when it has none.
std::string url_part(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* text = nullptr;
  std::string found;
  if (curl_url_get(url, part, &text, flags) == CURLUE_OK && text != nullptr) found = text;
  curl_free(text);
  return found;
}

// Scheme, host and port: what a signature made for one server is valid for.
std::string origin_of(CURLU* url) {
  return fmt::format("{}://{}:{}", lower_case(url_part(url, CURLUPART_SCHEME)),
                     lower_case(url_part(url, CURLUPART_HOST)),
                     url_part(url, CURLUPART_PORT, CURLU_DEFAULT_PORT));
}

// The answers that send the request on to another location. 300 and 305 are left to the caller
// as what they are: a choice to make and a proxy to configure.
bool is_redirect(unsigned status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Points `url` at the redirect's `location`. Every redirect the upload follows is sent again as a
// PUT with the whole body: 301 and 302 ask for nothing else of a PUT, and 303, which asks for a GET
// without the body, is refused rather than reported as the upload's answer.
Status follow(CURLU* url, unsigned status, const char* location, long redirects_so_far) {
  if (redirects_so_far >= kMaxRedirects)
    return describe(kRedirectError, fmt::format("more than {} redirects", kMaxRedirects));
  std::unique_ptr<CURLU, void (*)(CURLU*)> next(curl_url(), curl_url_cleanup);
  if (!next || curl_url_set(next.get(), CURLUPART_URL, location, CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return describe(kRedirectError,
                    fmt::format("the answer {} names a location that is no URL", status_with_reason(status)));
  const std::string host = url_part(next.get(), CURLUPART_HOST);
  if (status == 303)
    return describe(kRedirectError, fmt::format("the answer {} would send the upload on to {} as a request "
                                                "without the file; nothing more was sent",
                                                status_with_reason(status), host.empty() ? "no host" : host));
  const std::string scheme = lower_case(url_part(next.get(), CURLUPART_SCHEME));
  if (scheme != "http" && scheme != "https")
    return describe(
        kRedirectError,
        fmt::format("the answer {} redirects to the URL scheme \"{}\", which is not http or https",
                    status_with_reason(status), scheme));
  if (curl_url_set(url, CURLUPART_URL, location, 0) != CURLUE_OK)
    return describe(kRedirectError, "out of memory");
  return success();
}

}  // namespace

void stop_http_transfers() { transfers_stopped.store(true); }

struct HttpClient::Handles {
  struct EasyCleanup {
    void operator()(CURL* transfer) const { curl_easy_cleanup(transfer); }
  };
  struct MultiCleanup {
    void operator()(CURLM* driver) const { curl_multi_cleanup(driver); }
  };
  struct ShareCleanup {
    void operator()(CURLSH* shared) const { curl_share_cleanup(shared); }
  };

  // The connections' sockets; declared first, as closing the driver closes them through it.
  std::vector<curl_socket_t> sockets;
  // Drives the transfers and owns the connections; closed after the handle.
  std::unique_ptr<CURLM, MultiCleanup> multi;
  std::unique_ptr<CURL, EasyCleanup> easy;

  // What the clients of the process share. Name lookups and TLS sessions are shared through
  // libcurl's share interface, locked per kind of data. Connections are not: libcurl does not
  // support one connection cache for transfers on several threads at once, so each connection
  // stays with the handles that opened it, and those are used by one client at a time.
  struct Store {
    std::unique_ptr<CURLSH, ShareCleanup> share;  // declared first: the kept handles use it
    std::mutex locks[CURL_LOCK_DATA_LAST];
    std::mutex mutex;
    std::vector<std::unique_ptr<Handles>> idle;  // room for kUploadsAtOnce, reserved
  };
  // Made on first use, after libcurl's global set-up.
  static Store& store();
};

HttpClient::Handles::Store& HttpClient::Handles::store() {
  static Store store;
  static std::once_flag made;
  std::call_once(made, [] {
    store.idle.reserve(kUploadsAtOnce);
    store.share.reset(curl_share_init());
    // Without a share every client looks names up and shakes hands anew, which is slower only.
    if (!store.share) return;
    const auto lock = +[](CURL*, curl_lock_data data, curl_lock_access, void* user) {
      static_cast<Store*>(user)->locks[data].lock();
    };
    const auto unlock =
        +[](CURL*, curl_lock_data data, void* user) { static_cast<Store*>(user)->locks[data].unlock(); };
    CURLSH* share = store.share.get();
    if (curl_share_setopt(share, CURLSHOPT_LOCKFUNC, lock) != CURLSHE_OK ||
        curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, unlock) != CURLSHE_OK ||
        curl_share_setopt(share, CURLSHOPT_USERDATA, &store) != CURLSHE_OK ||
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) != CURLSHE_OK ||
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) != CURLSHE_OK)
      store.share.reset();
  });
  return store;
}

void HttpClient::HandlesReturn::operator()(Handles* handles) const {
  std::unique_ptr<Handles> owned(handles);
  // Every option goes (the URL and the header list it pointed to are freed after this); the
  // connection stays open in the handles' driver.
  curl_easy_reset(owned->easy.get());
  Handles::Store& store = Handles::store();
  std::lock_guard lock(store.mutex);
  // Within the reserved room, so keeping them allocates nothing; beyond it they are closed.
  if (store.idle.size() < store.idle.capacity()) store.idle.push_back(std::move(owned));
}

Outcome<std::unique_ptr<HttpClient::Handles, HttpClient::HandlesReturn>> HttpClient::take_handles() {
  Handles::Store& store = Handles::store();
  for (;;) {
    std::unique_ptr<Handles> kept;
    {
      std::lock_guard lock(store.mutex);
      if (store.idle.empty()) break;
      kept = std::move(store.idle.back());
      store.idle.pop_back();
    }
    // Handles whose connection holds something unread are closed, connections and all.
    if (!has_unread_input(kept->sockets)) return std::unique_ptr<Handles, HandlesReturn>(kept.release());
  }
  auto made = std::make_unique<Handles>();
  made->easy.reset(curl_easy_init());
  if (!made->easy) return fail("libcurl could not create a transfer handle");
  made->multi.reset(curl_multi_init());
  if (!made->multi) return fail("libcurl could not create a transfer driver");
  return std::unique_ptr<Handles, HandlesReturn>(made.release());
}

Outcome<HttpClient> HttpClient::create(const HttpTimeLimits& limits) {
  if (const CURLcode code = global_init(); code != CURLE_OK)
    return fail(fmt::format("libcurl could not be initialised: {}", curl_easy_strerror(code)));
  auto handles = take_handles();
  if (!handles) return handles.failure();

  const std::span<const unsigned char> bundle = built_in_ca_bundle();
  curl_blob roots{const_cast<unsigned char*>(bundle.data()), bundle.size(), CURL_BLOB_NOCOPY};
  Options options((*handles)->easy.get());
  options.set(CURLOPT_NOSIGNAL, 1L, "NOSIGNAL")
      .set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1), "HTTP_VERSION")
      .set(CURLOPT_PROTOCOLS_STR, "http,https", "PROTOCOLS_STR")
      // Redirects are followed by `put`, which decides what goes to the new location.
      .set(CURLOPT_FOLLOWLOCATION, 0L, "FOLLOWLOCATION")
      .set(CURLOPT_OPENSOCKETFUNCTION, &open_socket, "OPENSOCKETFUNCTION")
      .set(CURLOPT_OPENSOCKETDATA, &(*handles)->sockets, "OPENSOCKETDATA")
      .set(CURLOPT_CLOSESOCKETFUNCTION, &close_socket, "CLOSESOCKETFUNCTION")
      .set(CURLOPT_CLOSESOCKETDATA, &(*handles)->sockets, "CLOSESOCKETDATA")
      // TLS 1.2 at least, checked against the built-in roots only (no directory, no file).
      .set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2), "SSLVERSION")
      .set(CURLOPT_CAINFO, static_cast<const char*>(nullptr), "CAINFO")
      .set(CURLOPT_CAPATH, static_cast<const char*>(nullptr), "CAPATH")
      .set(CURLOPT_CAINFO_BLOB, &roots, "CAINFO_BLOB")
      .set(CURLOPT_PROXY_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2), "PROXY_SSLVERSION")
      .set(CURLOPT_PROXY_CAINFO, static_cast<const char*>(nullptr), "PROXY_CAINFO")
      .set(CURLOPT_PROXY_CAPATH, static_cast<const char*>(nullptr), "PROXY_CAPATH")
      .set(CURLOPT_PROXY_CAINFO_BLOB, &roots, "PROXY_CAINFO_BLOB")
      // A proxy's answer to CONNECT must not be mistaken for the server's.
      .set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L, "SUPPRESS_CONNECT_HEADERS")
      // Name lookups and TLS sessions of earlier clients (none when the share could not be made).
      .set(CURLOPT_SHARE, Handles::store().share.get(), "SHARE");
  if (!options.ok()) return fail(options.error());
  return HttpClient(std::move(*handles), limits);
}

Outcome<HttpPutReply> HttpClient::put(std::string_view url, std::span<const HttpHeader> headers,
                                      std::span<const unsigned char> body) {
  const HttpBody bytes{body.size(),
                       [body](std::uint64_t offset, char* out, std::size_t count) -> Outcome<std::size_t> {
                         const std::size_t length = std::min<std::size_t>(count, body.size() - offset);
                         std::memcpy(out, body.data() + offset, length);
                         return length;
                       }};
  return put(url, headers, bytes);
}

Outcome<HttpPutReply> HttpClient::put(std::string_view url, std::span<const HttpHeader> headers,
                                      const HttpBody& body) {
  if (url.find('\0') != std::string_view::npos) return describe(kBuilderError, "URL contains a NUL byte");
  url_.reset(curl_url());
  if (!url_) return describe(kBuilderError, "out of memory");
  // Any scheme parses here; only http and https are sent, and that is tested after the headers.
  if (const CURLUcode code =
          curl_url_set(url_.get(), CURLUPART_URL, std::string(url).c_str(), CURLU_NON_SUPPORT_SCHEME);
      code != CURLUE_OK)
    return describe(kBuilderError, fmt::format("invalid URL: {}", curl_url_strerror(code)));
  const std::string host = url_part(url_.get(), CURLUPART_HOST);
  if (host.empty()) return describe(kBuilderError, "URL has no host");
  std::string scheme = lower_case(url_part(url_.get(), CURLUPART_SCHEME));
  if (scheme.empty()) return describe(kBuilderError, "URL has no scheme");

  const auto append_line = [](auto& list, const std::string& line) {
    curl_slist* head = curl_slist_append(list.get(), line.c_str());
    if (head != nullptr && !list) list.reset(head);
    return head != nullptr;
  };
  header_list_.reset();
  bool has_expect = false;
  for (const HttpHeader& header : headers) {
    if (!is_token(header.name))
      return describe(kBuilderError, fmt::format("invalid HTTP header name \"{}\"", header.name));
    const std::string name = lower_case(header.name);
    if (!is_header_value(header.value))
      return describe(kBuilderError, fmt::format("invalid value for HTTP header \"{}\"", name));
    has_expect = has_expect || name == "expect";
    // libcurl drops a header given as "name:" with only white space after it (for Accept, its own
    // too); "name;" sends it, empty, which is how HTTP reads white space around a value anyway.
    const bool blank = header.value.find_first_not_of(" \t") == std::string::npos;
    if (!append_line(header_list_, blank ? name + ";" : fmt::format("{}: {}", name, header.value)))
      return describe(kBuilderError, "out of memory");
  }
  // libcurl would otherwise hold back a large body until the server answers "100 Continue".
  if (!has_expect && !append_line(header_list_, "Expect:")) return describe(kBuilderError, "out of memory");
  bare_list_.reset();
  if (!append_line(bare_list_, "Expect:")) return describe(kBuilderError, "out of memory");
  if (scheme != "http" && scheme != "https")
    return describe(kBuilderError, fmt::format("URL scheme \"{}\" is not http or https", scheme));
  const std::string signed_origin = origin_of(url_.get());

  Exchange exchange;
  exchange.handle = handles_->easy.get();
  exchange.body = &body;
  exchange.limits = limits_;
  char error_text[CURL_ERROR_SIZE] = {};
  CURL* handle = handles_->easy.get();
  Options options(handle);
  options.set(CURLOPT_UPLOAD, 1L, "UPLOAD")
      .set(CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(body.size), "INFILESIZE_LARGE")
      .set(CURLOPT_READFUNCTION, &read_body, "READFUNCTION")
      .set(CURLOPT_READDATA, &exchange, "READDATA")
      .set(CURLOPT_SEEKFUNCTION, &seek_body, "SEEKFUNCTION")
      .set(CURLOPT_SEEKDATA, &exchange, "SEEKDATA")
      .set(CURLOPT_HEADERFUNCTION, &take_header, "HEADERFUNCTION")
      .set(CURLOPT_HEADERDATA, &exchange, "HEADERDATA")
      .set(CURLOPT_WRITEFUNCTION, &take_body, "WRITEFUNCTION")
      .set(CURLOPT_WRITEDATA, &exchange, "WRITEDATA")
      .set(CURLOPT_XFERINFOFUNCTION, &check_stop, "XFERINFOFUNCTION")
      .set(CURLOPT_NOPROGRESS, 0L, "NOPROGRESS")
      .set(CURLOPT_ERRORBUFFER, error_text, "ERRORBUFFER");
  if (!options.ok()) return describe(kBuilderError, options.error());

  CURLcode code = CURLE_OK;
  Status followed = success();
  for (long redirects = 0; followed; ++redirects) {
    // Only these variables choose a proxy; setting both options keeps libcurl from reading any other.
    const std::string proxy = scheme == "https"
                                  ? first_variable({"HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"})
                                  : first_variable({"HTTP_PROXY", "http_proxy", "ALL_PROXY", "all_proxy"});
    const std::string no_proxy = first_variable({"NO_PROXY", "no_proxy"});
    // The caller's headers are signed for the URL's own origin; another one gets none of them.
    curl_slist* sent_headers = origin_of(url_.get()) == signed_origin ? header_list_.get() : bare_list_.get();
    options.set(CURLOPT_CURLU, url_.get(), "CURLU")
        .set(CURLOPT_PROXY, proxy.c_str(), "PROXY")
        .set(CURLOPT_NOPROXY, no_proxy.c_str(), "NOPROXY")
        .set(CURLOPT_HTTPHEADER, sent_headers, "HTTPHEADER");
    if (!options.ok()) {
      followed = describe(kBuilderError, options.error());
      break;
    }
    exchange.start_request();
    code = run(handles_->multi.get(), handle, exchange);
    const char* location = nullptr;
    if (!exchange.head_complete || !is_redirect(exchange.status) ||
        curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &location) != CURLE_OK || location == nullptr)
      break;
    followed = follow(url_.get(), exchange.status, location, redirects);
    scheme = lower_case(url_part(url_.get(), CURLUPART_SCHEME));
  }
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, static_cast<char*>(nullptr));
  if (!followed) return followed.failure();

  const auto status = static_cast<std::uint16_t>(exchange.status);
  const std::uint64_t sent = bytes_sent(handle);
  const auto answer = [&](std::optional<std::string> error_body, bool cut) {
    return HttpPutReply{status, std::move(error_body), cut, sent, exchange.answered_early};
  };
  if (exchange.succeeded) return answer(std::nullopt, false);
  if (code == CURLE_OK) return answer(std::move(exchange.response_body), exchange.response_body_cut);
  if (exchange.head_complete) {
    // A body that went on past what is kept is reported cut even when its end never came.
    if (exchange.response_body_cut) return answer(std::move(exchange.response_body), true);
    return answer(std::nullopt, false);
  }

  std::string detail = error_text;
  if (!exchange.read_error.empty())
    return describe(kBodyError, fmt::format("the file could not be read: {}", exchange.read_error));
  if (exchange.head_timed_out)
    detail = fmt::format("operation timed out after {} ms without a response", limits_.send_and_head.count());
  else if (code == CURLE_ABORTED_BY_CALLBACK)
    detail = "stopped because the program is closing";
  else if (detail.empty())
    detail = curl_easy_strerror(code);
  return describe(failure_kind(code), detail);
}

}  // namespace zarvo
