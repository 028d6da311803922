// zarvo-invoke NAME 'JSON-ARGS': sends one request through dispatch_command and prints the answer
// as the page would receive it. Exit status: 0 ok, 1 error, 2 a name that is not a command.
#include <cstdio>
#include <string>

#include "shell/scheduler/dispatcher.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: zarvo-invoke NAME 'JSON-ARGS'\n");
    return 64;
  }
  zarvo::CommandRequest request{argv[1], zarvo::JsonBody{argv[2]}};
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
