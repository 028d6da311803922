#include "shell/gtk/application.hpp"

#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "commands/http/stop_transfers.hpp"
#include "shell/app/data_folders.hpp"
#include "shell/app/start_up.hpp"
#include "shell/bridge/call_router.hpp"
#include "shell/bridge/ipc_transport.hpp"
#include "shell/bridge/request_body.hpp"
#include "shell/gtk/file_chooser.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/scheme_request.hpp"
#include "shell/gtk/script_channel.hpp"
#include "shell/gtk/window.hpp"
#include "shell/scheduler/command_scheduler.hpp"
#include "shell/scheduler/dispatcher.hpp"
#include "shell/serving/local_file_route.hpp"
#include "shell/serving/local_files.hpp"
#include "shell/serving/page_store.hpp"
#include "shell/serving/schemes.hpp"

namespace zarvo {
namespace {

// How the web view draws on a machine without a GPU, where Mesa's software renderer stands in for
// one. Each is a default only: a value the user set stays. Set before the web view's processes
// start, which inherit them.
//
// WebKit paints and composites the page through OpenGL, and without a GPU Mesa's software renderer
// splits every draw over a thread per core, each at normal priority. The page's thread waits for
// the painting, so on a machine busy with other programs a frame waits for the last of those
// threads to get a core, and every request of the page waits behind the frame: stalls of over a
// second. Drawn on the thread that asks, a frame costs half the processor time and waits for no
// other thread. Those threads have also crashed WebKit's painting in the software renderer now and
// then, which the drawing on one thread has not. A GPU's driver does not read the variable.
//
// Where WebKit paints on the processor instead (no OpenGL at all), its painting threads are the
// same trap; the page's thread paints itself.
struct RenderingDefault {
  const char* variable;
  const char* value;
};
constexpr RenderingDefault kRenderingDefaults[] = {
    {"LP_NUM_THREADS", "0"},
    {"WEBKIT_SKIA_CPU_PAINTING_THREADS", "0"},
};

// How long after the page was shown again another death of its process still counts as the same
// fault, in microseconds.
constexpr gint64 kPageShownAgainAfter = 10 * G_USEC_PER_SEC;

class Shell {
 public:
  Shell(ApplicationBuilder builder, AppContext context)
      : builder_(std::move(builder)),
        context_(std::move(context)),
        window_config_(context_.config.windows.front()),
        calls_(bridge_services()),
        scheduler_(&prepare_command, &post_to_main_loop) {
    settings_.origin = kPageOrigin;
    settings_.window = window_config_.label;
    settings_.key = &builder_.key;
    settings_.permissions = &context_.permissions;
  }

  // The shell's own set-up before the window: data folders, web context and schemes. The error
  // text names what failed.
  Status build() {
    const WebDataFolders folders =
        web_data_folders(g_get_user_data_dir(), g_get_user_cache_dir(), context_.config.identifier);
    for (const std::string& dir : {folders.data, folders.cache}) {
      if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) return fail(folder_error(dir, errno));
    }
    data_manager_ = GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
        "base-data-directory", folders.data.c_str(), "base-cache-directory", folders.cache.c_str(), nullptr));
    web_context_ = GObjectPtr<WebKitWebContext>::adopt(
        webkit_web_context_new_with_website_data_manager(data_manager_.get()));

    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_.get());
    const std::pair<std::string_view, WebKitURISchemeRequestCallback> schemes[] = {
        {kPageScheme, &Shell::on_page_request},
        {kCommandScheme, &Shell::on_command_request},
        {kLocalFileScheme, &Shell::on_local_file_request},
    };
    for (const auto& [scheme, handler] : schemes) {
      const std::string name(scheme);
      webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
      webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
    }
    for (const auto& [scheme, handler] : schemes) {
      webkit_web_context_register_uri_scheme(web_context_.get(), std::string(scheme).c_str(), handler, this,
                                             nullptr);
    }
    g_signal_connect(web_context_.get(), "download-started", G_CALLBACK(&Shell::on_download_started),
                     nullptr);
    if (builder_.automation) {
      webkit_web_context_set_automation_allowed(web_context_.get(), TRUE);
      g_signal_connect(web_context_.get(), "automation-started", G_CALLBACK(&Shell::on_automation_started),
                       this);
    }
    return success();
  }

  // Creates the window and its web view and opens the page.
  Status set_up_window() {
    content_manager_ = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    if (!install_bridge(content_manager_.get(), builder_.key, &Shell::on_script_message, this)) {
      return fail("cannot register the message channel of the bridge");
    }
    window_ = create_window(window_config_, context_.default_window_icon);
    if (!window_) return fail("cannot create the window");
    view_ = create_web_view(window_, web_context_.get(), content_manager_.get(), builder_.automation);
    if (!view_) return fail("cannot create the web view");
    g_signal_connect(view_, "load-changed", G_CALLBACK(&Shell::on_load_changed), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&Shell::on_web_process_terminated), this);
    webkit_web_view_load_uri(view_, start_page_url(window_config_).c_str());
    gtk_widget_show_all(window_);
    gtk_widget_grab_focus(GTK_WIDGET(view_));
    return success();
  }

 private:
  // The commands go to the scheduler; the dialog opens over the window.
  CallRouter::Services bridge_services() {
    CallRouter::Services services;
    services.run_command = [this](CommandRequest request, CommandScheduler::OnAnswer on_answer) {
      scheduler_.submit(std::move(request), std::move(on_answer));
    };
    services.open_dialog = [this](const DialogOptions& options, CallRouter::DialogDone done) {
      open_file_chooser(GTK_WINDOW(window_), options, std::move(done));
    };
    services.scripted_dialog_answers = builder_.scripted_dialog_answers;
    return services;
  }

  static void on_page_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<Shell*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    HttpAnswer answer;
    try {
      answer = answer_page_request(self->context_.page, webkit_uri_scheme_request_get_http_method(request),
                                   uri, kPageOrigin);
    } catch (const std::exception& error) {
      answer = scheme_failure(uri, error.what(), kPageOrigin);
    }
    finish_scheme_request(request, std::move(answer));
  }

  static void on_command_request(WebKitURISchemeRequest* request, gpointer data) {
    try {
      judge_command_request(static_cast<Shell*>(data), request);
    } catch (const std::exception& error) {
      finish_scheme_request(
          request, scheme_failure(webkit_uri_scheme_request_get_uri(request), error.what(), kPageOrigin));
    }
  }

  static void judge_command_request(Shell* self, WebKitURISchemeRequest* request) {
    IpcRequest ipc;
    ipc.method = webkit_uri_scheme_request_get_http_method(request);
    ipc.name = command_name_from_url(webkit_uri_scheme_request_get_uri(request));
    ipc.headers = scheme_request_headers(request);
    // Judged before the body is touched: only a keyed request of the bridge world has it read.
    HeadJudgement head = judge_ipc_head(self->settings_, ipc);
    if (head.settled()) {
      self->calls_.handle(std::move(head.verdict), scheme_call_reply(request));
      return;
    }
    read_scheme_request_body(request, [self, reply = scheme_call_reply(request),
                                       head = std::move(head)](std::optional<std::string> body) mutable {
      if (!body) {
        reply.refuse(std::string(kBodyRefusal), kBodyRefusalStatus);
        return;
      }
      self->calls_.handle(std::move(head).complete(std::move(*body)), std::move(reply));
    });
  }

  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* message,
                                    WebKitScriptMessageReply* reply, gpointer data) {
    auto* self = static_cast<Shell*>(data);
    // Only the bridge world of the top document reaches the channel; the origin judged is the one
    // of the document shown.
    const char* shown = webkit_web_view_get_uri(self->view_);
    self->calls_.handle(
        judge_channel_message(self->settings_, read_channel_message(message), shown ? shown : ""),
        channel_call_reply(reply, jsc_value_get_context(message)));
    return TRUE;
  }

  // The route is decided here, from the request alone; a file is then opened, checked and read on
  // GIO's worker threads, and a display copy is made as display work of the scheduler, so a slow
  // disk or a large picture never holds up the window or a command.
  static void on_local_file_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<Shell*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    try {
      auto routed = route_local_file_request(
          {webkit_uri_scheme_request_get_http_method(request), uri, scheme_request_header_lines(request)},
          self->calls_.scope(), self->documents_->load(), kPageOrigin);
      if (auto* refused = std::get_if<HttpAnswer>(&routed)) {
        finish_scheme_request(request, std::move(*refused));
        return;
      }
      auto route = std::make_shared<const LocalFileRoute>(std::get<LocalFileRoute>(std::move(routed)));
      auto decide = [route] { return open_local_file(route->request, route->target, kPageOrigin); };
      auto on_exception = [route](std::string_view reason) {
        return local_file_failure(route->target.path, reason, kPageOrigin);
      };
      if (route->work == LocalFileWork::file) {
        answer_scheme_request_off_loop(request, std::move(decide), std::move(on_exception));
        return;
      }
      CommandScheduler::DisplayWork work =
          scheme_request_display_work(request, std::move(decide), std::move(on_exception));
      work.plan_memory = [route] { return display_copy_memory(route->target, route->copy_side); };
      work.abandoned = [route, documents = self->documents_] { return route->abandoned(documents->load()); };
      self->scheduler_.submit_display(std::move(work));
    } catch (const std::exception& error) {
      finish_scheme_request(request, local_file_failure(uri, error.what(), kPageOrigin));
    }
  }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event == WEBKIT_LOAD_COMMITTED) ++*static_cast<Shell*>(data)->documents_;
  }

  // The page's process can die under it (a fault in the graphics driver, the memory limit). The
  // window would then stay blank for good, while the commands go on writing; the page is shown again
  // instead, on its own address, once per kPageShownAgainAfter: a page that dies again at once is
  // not reloaded in a loop.
  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                        gpointer data) {
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    auto* self = static_cast<Shell*>(data);
    const char* cause =
        reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "ran out of its memory limit" : "crashed";
    const gint64 now = g_get_monotonic_time();
    if (self->page_shown_again_at_ != 0 && now - self->page_shown_again_at_ < kPageShownAgainAfter) {
      std::fprintf(
          stderr,
          "The page's process %s again right after it was shown again; the window is left as it is.\n",
          cause);
      return;
    }
    std::fprintf(stderr, "The page's process %s; the page is shown again.\n", cause);
    self->page_shown_again_at_ = now;
    webkit_web_view_reload(view);
  }

  // The program has no downloads: whatever a document offers to save is cancelled before WebKit
  // picks a place for it, and a destination is never given.
  static void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
    g_signal_connect(download, "decide-destination",
                     G_CALLBACK(+[](WebKitDownload* refused, gchar*, gpointer) -> gboolean {
                       webkit_download_cancel(refused);
                       return TRUE;
                     }),
                     nullptr);
    webkit_download_cancel(download);
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    g_signal_connect(session, "create-web-view", G_CALLBACK(+[](WebKitAutomationSession*, gpointer shell) {
                       return GTK_WIDGET(static_cast<Shell*>(shell)->view_);
                     }),
                     data);
  }

  ApplicationBuilder builder_;
  AppContext context_;
  WindowConfig window_config_;
  BridgeSettings settings_;
  GObjectPtr<WebKitWebsiteDataManager> data_manager_;
  GObjectPtr<WebKitWebContext> web_context_;
  GObjectPtr<WebKitUserContentManager> content_manager_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  CallRouter calls_;
  // When the page was last shown again after its process died (monotonic microseconds), or 0.
  gint64 page_shown_again_at_ = 0;
  // The documents the view has committed, read by display work on any thread.
  std::shared_ptr<std::atomic<std::uint64_t>> documents_ = std::make_shared<std::atomic<std::uint64_t>>(0);
  // Last member: destroyed first, so the scheduler has stopped before the state it answers into goes.
  CommandScheduler scheduler_;
};

}  // namespace

ApplicationBuilder ApplicationBuilder::with_defaults() {
  ApplicationBuilder builder{InvokeKey::generate(), false, std::nullopt};
  builder.automation = automation_requested(std::getenv(kAutomationVariable));
  if (const char* answers = std::getenv(kDialogAnswersVariable); answers && *answers) {
    builder.scripted_dialog_answers = answers;
  }
  return builder;
}

int run_application(ApplicationBuilder builder, AppContext context) {
  for (const RenderingDefault& rendering : kRenderingDefaults) setenv(rendering.variable, rendering.value, 0);
  // The event loop needs the display; without one the window cannot be set up.
  if (!gtk_init_check(nullptr, nullptr)) {
    const std::string reason = display_unavailable_reason(std::getenv("DISPLAY"));
    std::fprintf(stderr, "error while running the application: EventLoop { message: \"%s\" }\n",
                 reason.c_str());
    return 101;
  }
  auto shell = std::make_unique<Shell>(std::move(builder), std::move(context));
  if (Status built = shell->build(); !built) {
    std::fprintf(stderr, "error while running the application: %s\n", built.error().c_str());
    return 101;
  }
  if (Status ready = shell->set_up_window(); !ready) {
    std::fprintf(stderr, "Failed to setup app: %s\n", ready.error().c_str());
    return 101;
  }
  gtk_main();
  // The window is gone: nobody waits for a running upload's answer, and the scheduler waits for
  // its commands (but for no display copy) before the program ends.
  stop_http_transfers();
  shell.reset();
  return 0;
}

}  // namespace zarvo
