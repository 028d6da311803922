// zarvo-invoke NAME 'JSON-ARGS': sends one request through dispatch_command and prints the answer
// as the page would receive it. Exit status: 0 ok, 1 error, 2 a name that is not a command.
// JSON-ARGS "-" reads the arguments from standard input, for requests larger than the system
// lets one command-line argument be.
#include <cstdio>
#include <string>
#include <string_view>

#include "shell/scheduler/dispatcher.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: zarvo-invoke NAME 'JSON-ARGS' (or - to read them from standard input)\n");
    return 64;
  }
  std::string arguments;
  if (std::string_view(argv[2]) == "-") {
    char buffer[1 << 16];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0;) arguments.append(buffer, n);
  } else {
    arguments = argv[2];
  }
  zarvo::CommandRequest request{argv[1], zarvo::JsonBody{std::move(arguments)}};
  int status = 1;
  const bool handled = zarvo::dispatch_command(std::move(request), [&](zarvo::CommandAnswer answer) {
    std::printf("%s\n%s\n", answer.ok ? "ok" : "error", answer.json.c_str());
    status = answer.ok ? 0 : 1;
  });
  if (!handled) {
    std::printf("error\nCommand %s not found\n", argv[1]);
    return 2;
  }
  return status;
}
