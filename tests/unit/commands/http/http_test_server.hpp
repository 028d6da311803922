#pragma once
// Real servers on 127.0.0.1 for the upload tests: a plain HTTP server that records every request
// (method, target, header lines as sent, body) and answers with bytes a test chooses, each
// connection on a thread of its own; a raw server whose connections a test drives byte by byte;
// and a TLS server (openssl s_server) with a freshly made self-signed certificate.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace zarvo::testing {

struct RecordedRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;  // names as sent, values trimmed
  std::string body;

  std::vector<std::string> values(std::string_view lower_name) const {
    std::vector<std::string> found;
    for (const auto& [name, value] : headers) {
      std::string lower = name;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (lower == lower_name) found.push_back(value);
    }
    return found;
  }
};

// Bytes written as they are; then the connection closes, or stays open without another byte
// until the server stops when `hang` is set, or goes on with blocks of 'x' until the client
// closes or the server stops when `endless` is set, or reads the next request when `keep_alive`
// is set.
struct Reply {
  std::string bytes;
  bool hang = false;
  bool endless = false;
  bool keep_alive = false;
};

inline Reply reply(int status, std::string_view reason, std::string_view body = "",
                   std::string_view extra = "") {
  return Reply{"HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) +
               "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n" +
               std::string(extra) + "\r\n" + std::string(body)};
}

// An empty answer that leaves the connection open for the next request.
inline Reply reply_keeping_connection(int status, std::string_view reason) {
  return Reply{
      "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\nContent-Length: 0\r\n\r\n",
      false, false, true};
}

// A socket listening on an ephemeral port of 127.0.0.1, and that port.
inline std::uint16_t listen_on_loopback(int& listener) {
  listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 16) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("test server could not listen");
  return ntohs(address.sin_port);
}

class TestHttpServer {
 public:
  using Handler = std::function<Reply(const RecordedRequest&)>;

  explicit TestHttpServer(Handler handler) : handler_(std::move(handler)) {
    port_ = listen_on_loopback(listener_);
    if (pipe(stop_) != 0) throw std::runtime_error("test server could not listen");
    thread_ = std::thread([this] { serve(); });
  }
  ~TestHttpServer() {
    (void)!write(stop_[1], "x", 1);
    thread_.join();
    for (std::thread& connection : connection_threads_) connection.join();
    close(listener_);
    close(stop_[0]);
    close(stop_[1]);
  }
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::string url(std::string_view path = "/upload") const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }
  std::vector<RecordedRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  int connections() const {
    std::lock_guard lock(mutex_);
    return connections_;
  }

 private:
  // Waits until `fd` is readable; false once the server is stopping.
  bool wait_readable(int fd) const {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    while (poll(fds, 2, -1) < 0) {
    }
    return (fds[1].revents & POLLIN) == 0;
  }

  void serve() {
    while (wait_readable(listener_)) {
      const int connection = accept(listener_, nullptr, nullptr);
      if (connection < 0) continue;
      std::lock_guard lock(mutex_);
      ++connections_;
      connection_threads_.emplace_back([this, connection] {
        while (handle(connection)) {
        }
        close(connection);
      });
    }
  }

  // Serves one request; true when the connection is kept for the next one.
  bool handle(int connection) {
    std::string data;
    std::size_t head_end = std::string::npos;
    std::size_t content_length = 0;
    RecordedRequest request;
    for (;;) {
      if (head_end != std::string::npos && data.size() >= head_end + 4 + content_length) break;
      if (!wait_readable(connection)) return false;
      char buffer[65536];
      const ssize_t got = read(connection, buffer, sizeof buffer);
      if (got <= 0) return false;
      data.append(buffer, static_cast<std::size_t>(got));
      if (head_end == std::string::npos && (head_end = data.find("\r\n\r\n")) != std::string::npos) {
        request = parse_head(data.substr(0, head_end));
        for (const std::string& value : request.values("content-length")) content_length = std::stoul(value);
      }
    }
    request.body = data.substr(head_end + 4, content_length);
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
    }
    const Reply answer = handler_(request);
    for (std::size_t sent = 0; sent < answer.bytes.size();) {
      const ssize_t put =
          send(connection, answer.bytes.data() + sent, answer.bytes.size() - sent, MSG_NOSIGNAL);
      if (put <= 0) return false;
      sent += static_cast<std::size_t>(put);
    }
    const std::string block(65536, 'x');
    while (answer.endless) {
      pollfd fds[2] = {{connection, POLLOUT, 0}, {stop_[0], POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) continue;
      if ((fds[1].revents & POLLIN) != 0) return false;
      if (send(connection, block.data(), block.size(), MSG_NOSIGNAL) <= 0) return false;
    }
    if (answer.hang)
      while (wait_readable(connection)) {
        char buffer[4096];
        if (read(connection, buffer, sizeof buffer) <= 0) return false;
      }
    return answer.keep_alive;
  }

  static RecordedRequest parse_head(const std::string& head) {
    RecordedRequest request;
    std::size_t line_start = 0;
    bool first = true;
    while (line_start <= head.size()) {
      std::size_t line_end = head.find("\r\n", line_start);
      if (line_end == std::string::npos) line_end = head.size();
      const std::string line = head.substr(line_start, line_end - line_start);
      if (first) {
        const auto space = line.find(' ');
        request.method = line.substr(0, space);
        request.target = line.substr(space + 1, line.rfind(' ') - space - 1);
        first = false;
      } else if (const auto colon = line.find(':'); colon != std::string::npos) {
        std::string value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        request.headers.emplace_back(line.substr(0, colon), value);
      }
      line_start = line_end + 2;
    }
    return request;
  }

  Handler handler_;
  int listener_ = -1;
  int stop_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  std::thread thread_;
  std::vector<std::thread> connection_threads_;
  mutable std::mutex mutex_;
  std::vector<RecordedRequest> requests_;
  int connections_ = 0;
};

// A server that hands each connection, as it is accepted, to a function that reads and writes it
// as it likes (its number counts from 0): for answers that come early, slowly or unasked. When
// the server stops, every connection is shut down, which ends the functions' reads and writes.
class RawTestServer {
 public:
  using Conversation = std::function<void(int connection, int number)>;

  explicit RawTestServer(Conversation conversation) : conversation_(std::move(conversation)) {
    port_ = listen_on_loopback(listener_);
    thread_ = std::thread([this] {
      for (int number = 0;; ++number) {
        const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) return;  // the listener was shut down
        std::lock_guard lock(mutex_);
        connections_.push_back(connection);
        threads_.emplace_back([this, connection, number] { conversation_(connection, number); });
      }
    });
  }
  ~RawTestServer() {
    shutdown(listener_, SHUT_RDWR);
    thread_.join();
    {
      std::lock_guard lock(mutex_);
      for (const int connection : connections_) shutdown(connection, SHUT_RDWR);
    }
    for (std::thread& thread : threads_) thread.join();
    for (const int connection : connections_) close(connection);
    close(listener_);
  }
  RawTestServer(const RawTestServer&) = delete;
  RawTestServer& operator=(const RawTestServer&) = delete;

  std::string url(std::string_view path = "/upload") const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }
  int connections() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(connections_.size());
  }

  // Reads up to the end of a request's head; what came after it stays in `rest`. Empty when the
  // connection ended first.
  static std::string read_head(int connection, std::string& rest) {
    std::string data;
    for (std::size_t end; (end = data.find("\r\n\r\n")) == std::string::npos;) {
      char buffer[4096];
      const ssize_t got = read(connection, buffer, sizeof buffer);
      if (got <= 0) return {};
      data.append(buffer, static_cast<std::size_t>(got));
    }
    const std::size_t end = data.find("\r\n\r\n") + 4;
    rest = data.substr(end);
    return data.substr(0, end);
  }
  // Reads until `count` bytes have come (counting `already`) or the connection ends; how many came.
  static std::size_t read_body(int connection, std::size_t count, std::size_t already = 0) {
    while (already < count) {
      char buffer[65536];
      const ssize_t got = read(connection, buffer, std::min(sizeof buffer, count - already));
      if (got <= 0) break;
      already += static_cast<std::size_t>(got);
    }
    return already;
  }
  static bool send_all(int connection, std::string_view bytes) {
    return send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }

 private:
  Conversation conversation_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<int> connections_;
  std::vector<std::thread> threads_;
};

// A port on 127.0.0.1 that refuses connections: bound, never listening, held for the lifetime.
class RefusingPort {
 public:
  RefusingPort() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("could not reserve a port");
    port_ = ntohs(address.sin_port);
  }
  ~RefusingPort() { close(fd_); }
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

inline int run_quietly(std::vector<std::string> arguments, int* stdout_pipe = nullptr,
                       pid_t* started = nullptr) {
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int out[2] = {-1, -1};
  if (stdout_pipe != nullptr) {
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (stdout_pipe != nullptr) {
    close(out[1]);
    *stdout_pipe = out[0];
  }
  if (spawned != 0) throw std::runtime_error("could not start " + arguments[0]);
  if (started != nullptr) {
    *started = pid;
    return 0;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// openssl s_server on an ephemeral port of 127.0.0.1 with a self-signed certificate for that
// address, which no public root vouches for.
class SelfSignedTlsServer {
 public:
  explicit SelfSignedTlsServer(const std::filesystem::path& dir) {
    const std::string key = (dir / "key.pem").string(), certificate = (dir / "cert.pem").string();
    if (run_quietly({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                     "-nodes", "-keyout", key, "-out", certificate, "-days", "1", "-subj", "/CN=127.0.0.1",
                     "-addext", "subjectAltName=IP:127.0.0.1"}) != 0)
      throw std::runtime_error("openssl could not make a certificate");
    int output = -1;
    run_quietly({"openssl", "s_server", "-accept", "127.0.0.1:0", "-cert", certificate, "-key", key, "-www"},
                &output, &pid_);
    // It announces its port with a line "ACCEPT 127.0.0.1:<port>".
    std::string announced;
    for (char c = 0; read(output, &c, 1) == 1;) {
      if (c != '\n') {
        announced += c;
      } else if (announced.rfind("ACCEPT", 0) == 0) {
        break;
      } else {
        announced.clear();
      }
    }
    close(output);
    const auto colon = announced.rfind(':');
    if (announced.rfind("ACCEPT", 0) != 0 || colon == std::string::npos)
      throw std::runtime_error("openssl s_server did not start: " + announced);
    port_ = static_cast<std::uint16_t>(std::stoi(announced.substr(colon + 1)));
  }
  ~SelfSignedTlsServer() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  std::string url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/upload"; }

 private:
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace zarvo::testing
