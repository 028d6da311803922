// Zarvo Photo Studio: builds the application context on its own thread, then runs the window.
// Exit status 0 when the window is closed, 101 for every failure at start-up.
#include <pthread.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "shell/app/app_context.hpp"
#include "shell/gtk/application.hpp"
#include "shell/serving/embedded_page.hpp"

namespace {

// A new thread's stack otherwise follows whatever `ulimit -s` the program was started under; the
// context is built in one large step, so its room is fixed here and start-up fails the same way everywhere.
constexpr std::size_t kContextThreadStack = 8u << 20;
// At most 15 characters: the system cuts longer thread names.
constexpr const char* kContextThreadName = "gen-app-context";

struct ContextThread {
  zarvo::EmbeddedPageStore page;
  std::optional<zarvo::AppContext> context;
};

void* context_thread_main(void* data) {
  auto* job = static_cast<ContextThread*>(data);
  pthread_setname_np(pthread_self(), kContextThreadName);
  try {
    job->context = zarvo::build_app_context(job->page);
  } catch (...) {
    job->context.reset();
  }
  return nullptr;
}

// The kind of error, beside its code and message, that the start-up failure names for the codes
// pthread_attr_setstacksize and pthread_create report, so a log reader need not look the code up.
const char* errno_name(int code) {
  switch (code) {
    case EAGAIN:
      return "WouldBlock";
    case ENOMEM:
      return "OutOfMemory";
    case EINVAL:
      return "InvalidInput";
    case EPERM:
      return "PermissionDenied";
    default:
      return "Other";
  }
}

}  // namespace

int main() {
  // The command line is not read: every run behaves the same.
  zarvo::ApplicationBuilder builder = zarvo::ApplicationBuilder::with_defaults();

  ContextThread job{zarvo::embedded_page_store(), std::nullopt};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  int code = pthread_attr_setstacksize(&attributes, kContextThreadStack);
  pthread_t thread{};
  if (code == 0) code = pthread_create(&thread, &attributes, &context_thread_main, &job);
  pthread_attr_destroy(&attributes);
  if (code != 0) {
    std::fprintf(stderr,
                 "unable to create thread with 8MiB stack: Os { code: %d, kind: %s, message: \"%s\" }\n",
                 code, errno_name(code), std::strerror(code));
    return 101;
  }
  pthread_join(thread, nullptr);
  if (!job.context) {
    std::fprintf(stderr, "the generated application context failed during its creation\n");
    return 101;
  }
  const int status = zarvo::run_application(std::move(builder), std::move(*job.context));
  // Every command has ended by now, but a pool worker may be in the middle of a display copy that
  // nobody waits for (a huge picture takes seconds): the process ends without joining the pool.
  std::fflush(nullptr);
  std::_Exit(status);
}
