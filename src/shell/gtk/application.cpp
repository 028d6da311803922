#include "shell/gtk/application.hpp"

#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "commands/platform/os_error.hpp"
#include "shell/asset_store.hpp"
#include "shell/call_ledger.hpp"
#include "shell/file_dialog.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/local_files.hpp"
#include "shell/navigation.hpp"
#include "shell/url_text.hpp"

namespace zarvo {
namespace {

constexpr std::string_view kPageScheme = "zarvo";
constexpr std::string_view kPageOrigin = "zarvo://localhost";
constexpr std::string_view kCommandScheme = "zarvo-ipc";
constexpr std::string_view kCommandBase = "zarvo-ipc://localhost/";
constexpr std::string_view kLocalFileScheme = "asset";
constexpr std::string_view kLocalFileOrigin = "asset://localhost";
constexpr const char* kMessageHandler = "zarvoIpc";
// Requests dropped for a wrong key stay unanswered; beyond this many the oldest is failed, so a
// script that floods the bridge cannot grow the program without bound.
constexpr std::size_t kDroppedKept = 64;
constexpr std::size_t kMaxRequestBody = 256u << 20;

std::string scheme_url_rest(std::string_view uri, std::string_view base) {
  uri = uri.substr(0, uri.find_first_of("?#"));
  if (!uri.starts_with(base)) return {};
  return std::string(uri.substr(base.size()));
}

// Copies an HttpAnswer into a WebKit response and finishes the request with it.
void finish_request(WebKitURISchemeRequest* request, HttpAnswer answer) {
  auto* body = new std::string(std::move(answer.body));
  GBytes* bytes =
      g_bytes_new_with_free_func(body->data(), body->size(), [](gpointer data) { delete static_cast<std::string*>(data); }, body);
  const auto length = static_cast<gint64>(g_bytes_get_size(bytes));
  GObjectPtr<GInputStream> stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  GObjectPtr<WebKitURISchemeResponse> response =
      GObjectPtr<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream.get(), length));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status),
                                        soup_status_get_phrase(static_cast<guint>(answer.status)));
  if (!answer.content_type.empty()) {
    webkit_uri_scheme_response_set_content_type(response.get(), answer.content_type.c_str());
  }
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : answer.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  if (!answer.content_type.empty()) soup_message_headers_replace(headers, "Content-Type", answer.content_type.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// Reads a request's body chunk by chunk as its stream delivers, so the main loop never waits on
// it, and hands it over once: whole, or nothing when it cannot be read or grows past
// kMaxRequestBody.
class BodyReader {
 public:
  using Done = std::function<void(std::optional<std::string>)>;

  static void start(WebKitURISchemeRequest* request, Done done) {
    GObjectPtr<GInputStream> stream = GObjectPtr<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(request));
    if (!stream) {
      done(std::string());
      return;
    }
    (new BodyReader(std::move(stream), std::move(done)))->read_next();
  }

 private:
  static constexpr gsize kChunk = 1u << 20;

  BodyReader(GObjectPtr<GInputStream> stream, Done done) : stream_(std::move(stream)), done_(std::move(done)) {}

  void read_next() {
    g_input_stream_read_bytes_async(stream_.get(), kChunk, G_PRIORITY_DEFAULT, nullptr, &BodyReader::on_chunk, this);
  }

  static void on_chunk(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<BodyReader> reader(static_cast<BodyReader*>(data));
    GError* error = nullptr;
    GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
    g_clear_error(&error);
    if (!bytes) {
      reader->done_(std::nullopt);
      return;
    }
    gsize size = 0;
    const auto* chunk = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    const bool too_large = reader->body_.size() + size > kMaxRequestBody;
    if (!too_large) reader->body_.append(chunk, size);
    g_bytes_unref(bytes);
    if (too_large) {
      reader->done_(std::nullopt);
    } else if (size == 0) {
      reader->done_(std::move(reader->body_));
    } else {
      reader.release()->read_next();
    }
  }

  GObjectPtr<GInputStream> stream_;
  Done done_;
  std::string body_;
};

class Shell;

// Where one call's answer goes: the scheme request that carried it, or the message channel's reply.
class Responder {
 public:
  static Responder scheme(WebKitURISchemeRequest* request) {
    Responder r;
    r.request_ = GObjectPtr<WebKitURISchemeRequest>::share(request);
    return r;
  }
  static Responder channel(WebKitScriptMessageReply* reply, JSCContext* context) {
    Responder r;
    r.reply_ = reply;
    webkit_script_message_reply_ref(reply);
    r.context_ = GObjectPtr<JSCContext>::share(context);
    return r;
  }
  Responder() = default;
  Responder(const Responder& other) : request_(other.request_), reply_(other.reply_), context_(other.context_) {
    if (reply_) webkit_script_message_reply_ref(reply_);
  }
  Responder& operator=(const Responder&) = delete;
  ~Responder() {
    if (reply_) webkit_script_message_reply_unref(reply_);
  }

  void answer(const CommandAnswer& answer) const {
    if (request_) {
      HttpAnswer http;
      http.status = answer.ok ? 200 : 400;
      http.content_type = "application/json";
      http.headers.emplace_back("Access-Control-Allow-Origin", kPageOrigin);
      http.body = answer.json;
      finish_request(request_.get(), std::move(http));
    } else {
      reply_json(std::string("{\"ok\":") + (answer.ok ? "true" : "false") + ",\"value\":" + answer.json + "}");
    }
  }

  void refuse(const std::string& text, int status) const {
    if (request_) {
      HttpAnswer http;
      http.status = status;
      http.content_type = "text/plain";
      http.headers.emplace_back("Access-Control-Allow-Origin", kPageOrigin);
      http.body = text;
      finish_request(request_.get(), std::move(http));
    } else {
      reply_json("{\"ok\":false,\"value\":" + json_string(text) + "}");
    }
  }

  // Fails the transport without an answer; used only for requests held unanswered too long.
  void abandon() const {
    if (request_) {
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CANCELLED, "request dropped");
      webkit_uri_scheme_request_finish_error(request_.get(), error);
      g_error_free(error);
    }
  }

 private:
  void reply_json(const std::string& json) const {
    GObjectPtr<JSCValue> value = GObjectPtr<JSCValue>::adopt(jsc_value_new_from_json(context_.get(), json.c_str()));
    webkit_script_message_reply_return_value(reply_, value.get());
  }

  GObjectPtr<WebKitURISchemeRequest> request_;
  WebKitScriptMessageReply* reply_ = nullptr;
  GObjectPtr<JSCContext> context_;
};

class Shell {
 public:
  Shell(ApplicationBuilder builder, AppContext context)
      : builder_(std::move(builder)),
        context_(std::move(context)),
        window_config_(context_.config.windows.front()),
        worker_(builder_.request_handler, [](std::function<void()> task) {
          auto* heap = new std::function<void()>(std::move(task));
          g_idle_add_full(
              G_PRIORITY_DEFAULT,
              [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
              },
              heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
        }) {
    settings_.origin = kPageOrigin;
    settings_.window = window_config_.label;
    settings_.key = &builder_.key;
    settings_.permissions = &context_.permissions;
  }

  // The shell's own set-up before the window: data folders, web context and schemes. The error
  // text names what failed.
  Status build() {
    const std::string identifier(context_.config.identifier);
    data_dir_ = std::string(g_get_user_data_dir()) + "/" + identifier;
    cache_dir_ = std::string(g_get_user_cache_dir()) + "/" + identifier;
    for (const std::string& dir : {data_dir_, cache_dir_}) {
      if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) {
        const int code = errno;
        return fail("Io { path: \"" + dir + "\", message: \"" + os_error_text(code) + "\" }");
      }
    }
    data_manager_ = GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
        "base-data-directory", data_dir_.c_str(), "base-cache-directory", cache_dir_.c_str(), nullptr));
    web_context_ = GObjectPtr<WebKitWebContext>::adopt(
        webkit_web_context_new_with_website_data_manager(data_manager_.get()));

    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_.get());
    for (std::string_view scheme : {kPageScheme, kCommandScheme, kLocalFileScheme}) {
      const std::string name(scheme);
      webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
      webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
    }
    webkit_web_context_register_uri_scheme(web_context_.get(), std::string(kPageScheme).c_str(), &Shell::on_page_request,
                                           this, nullptr);
    webkit_web_context_register_uri_scheme(web_context_.get(), std::string(kCommandScheme).c_str(),
                                           &Shell::on_command_request, this, nullptr);
    webkit_web_context_register_uri_scheme(web_context_.get(), std::string(kLocalFileScheme).c_str(),
                                           &Shell::on_local_file_request, this, nullptr);
    if (builder_.automation) {
      webkit_web_context_set_automation_allowed(web_context_.get(), TRUE);
      g_signal_connect(web_context_.get(), "automation-started", G_CALLBACK(&Shell::on_automation_started), this);
    }
    return success();
  }

  // Creates the window and its web view and opens the page.
  Status set_up_window() {
    content_manager_ = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    // The bridge exists only in the top document of the page's own scheme, never on a sign-in
    // provider's page or in a frame. The key and the channel live in the bridge's own world.
    const std::string allowed = std::string(kPageScheme) + "://*/*";
    const char* allow_list[] = {allowed.c_str(), nullptr};
    const std::string world(kBridgeWorld);
    for (const auto& [source, world_name] :
         {std::pair{bridge_page_script(), static_cast<const char*>(nullptr)},
          std::pair{bridge_world_script(builder_.key, kCommandBase, kMessageHandler), world.c_str()}}) {
      WebKitUserScript* user_script =
          world_name ? webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world_name,
                                                        allow_list, nullptr)
                     : webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                              WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
      webkit_user_content_manager_add_script(content_manager_.get(), user_script);
      webkit_user_script_unref(user_script);
    }
    g_signal_connect(content_manager_.get(), (std::string("script-message-with-reply-received::") + kMessageHandler).c_str(),
                     G_CALLBACK(&Shell::on_script_message), this);
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(content_manager_.get(), kMessageHandler,
                                                                                world.c_str())) {
      return fail("cannot register the message channel of the bridge");
    }

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (!window_) return fail("cannot create the window");
    gtk_window_set_title(GTK_WINDOW(window_), std::string(window_config_.title).c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), window_config_.width, window_config_.height);
    gtk_window_set_resizable(GTK_WINDOW(window_), window_config_.resizable);
    const WindowIcon& icon = context_.default_window_icon;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                 static_cast<int>(icon.width), static_cast<int>(icon.height),
                                                 static_cast<int>(icon.width * 4), nullptr, nullptr);
    gtk_window_set_icon(GTK_WINDOW(window_), pixbuf);
    g_object_unref(pixbuf);
    g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { gtk_main_quit(); }), nullptr);

    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_.get(), "user-content-manager",
                                         content_manager_.get(), "is-controlled-by-automation",
                                         builder_.automation ? TRUE : FALSE, nullptr));
    if (!view_) return fail("cannot create the web view");
    g_signal_connect(view_, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                       gtk_widget_destroy(static_cast<Shell*>(data)->window_);
                     }),
                     this);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(&Shell::on_decide_policy), this);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    webkit_web_view_load_uri(view_, (std::string(kPageOrigin) + "/" + std::string(window_config_.url)).c_str());
    gtk_widget_show_all(window_);
    gtk_widget_grab_focus(GTK_WIDGET(view_));
    return success();
  }

 private:
  // ---- the page's own origin ----

  static void on_page_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<Shell*>(data);
    finish_request(request, answer_page_request(self->context_.assets, webkit_uri_scheme_request_get_http_method(request),
                                                webkit_uri_scheme_request_get_uri(request), kPageOrigin));
  }

  // ---- commands ----

  static void on_command_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<Shell*>(data);
    IpcRequest ipc;
    ipc.method = webkit_uri_scheme_request_get_http_method(request);
    ipc.name = utf8_lossy(percent_decode(scheme_url_rest(webkit_uri_scheme_request_get_uri(request), kCommandBase)));
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
      soup_message_headers_foreach(
          headers,
          [](const char* name, const char* value, gpointer out) {
            std::string key(name);
            for (char& c : key) c = static_cast<char>(g_ascii_tolower(c));
            (*static_cast<std::map<std::string, std::string>*>(out))[key] = value;
          },
          &ipc.headers);
    }
    // Judged before the body is touched: only a keyed request of the bridge world has it read.
    if (std::optional<IpcVerdict> settled = judge_ipc_head(self->settings_, ipc)) {
      self->handle(std::move(*settled), Responder::scheme(request));
      return;
    }
    BodyReader::start(request, [self, request = GObjectPtr<WebKitURISchemeRequest>::share(request),
                                ipc = std::move(ipc)](std::optional<std::string> body) mutable {
      if (!body) {
        Responder::scheme(request.get()).refuse("the request body cannot be read or is larger than 256 MiB", 413);
        return;
      }
      ipc.body = std::move(*body);
      self->handle(judge_ipc_request(self->settings_, std::move(ipc)), Responder::scheme(request.get()));
    });
  }

  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                    gpointer data) {
    auto* self = static_cast<Shell*>(data);
    Responder responder = Responder::channel(reply, jsc_value_get_context(message));
    // Only the bridge world of the top document reaches the channel, and a message carries no
    // trustworthy origin of its own: the origin judged is the one of the document shown.
    const char* shown = webkit_web_view_get_uri(self->view_);
    if (!jsc_value_is_object(message)) {
      responder.refuse("requests are only accepted from the application's own page", 403);
      return TRUE;
    }
    const auto text = [message](const char* name) -> std::optional<std::string> {
      GObjectPtr<JSCValue> value = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(message, name));
      if (!value || !jsc_value_is_string(value.get())) return std::nullopt;
      char* s = jsc_value_to_string(value.get());
      std::string out(s);
      g_free(s);
      return out;
    };
    const auto id = [message](const char* name) -> std::optional<std::string> {
      GObjectPtr<JSCValue> value = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(message, name));
      if (!value || !jsc_value_is_number(value.get())) return std::nullopt;
      const double number = jsc_value_to_double(value.get());
      if (!(number >= 0) || number > 9007199254740991.0 || std::floor(number) != number) return std::nullopt;
      return std::to_string(static_cast<std::uint64_t>(number));
    };
    IpcRequest ipc;
    ipc.method = "POST";
    ipc.name = text("cmd").value_or("");
    if (const std::string origin = uri_origin(shown ? shown : ""); !origin.empty()) {
      ipc.headers[std::string(kOriginHeader)] = origin;
    }
    if (auto key = text("key")) ipc.headers[std::string(kInvokeKeyHeader)] = *key;
    if (auto callback = id("callback")) ipc.headers[std::string(kCallbackHeader)] = *callback;
    if (auto error = id("error")) ipc.headers[std::string(kErrorHeader)] = *error;
    if (auto json = text("json")) {
      ipc.headers["content-type"] = "application/json";
      ipc.body = std::move(*json);
    } else {
      GObjectPtr<JSCValue> bytes = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(message, "bytes"));
      if (bytes && jsc_value_is_array(bytes.get())) {
        ipc.headers["content-type"] = "application/octet-stream";
        GObjectPtr<JSCValue> length = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(bytes.get(), "length"));
        const auto count = static_cast<guint>(jsc_value_to_int32(length.get()));
        for (guint i = 0; i < count; ++i) {
          GObjectPtr<JSCValue> b = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property_at_index(bytes.get(), i));
          ipc.body.push_back(static_cast<char>(jsc_value_to_int32(b.get()) & 0xFF));
        }
      }
    }
    self->handle(judge_ipc_request(self->settings_, std::move(ipc)), std::move(responder));
    return TRUE;
  }

  void handle(IpcVerdict verdict, Responder responder) {
    switch (verdict.kind) {
      case IpcVerdict::Kind::preflight:
        responder.refuse("", 204);  // an empty answer: nothing runs for OPTIONS
        return;
      case IpcVerdict::Kind::refuse:
        responder.refuse(verdict.refusal, verdict.refusal_status);
        return;
      case IpcVerdict::Kind::drop:
        std::fprintf(stderr, "dropped a command request with a wrong invoke key\n");
        dropped_.push_back(std::move(responder));
        if (dropped_.size() > kDroppedKept) {
          dropped_.front().abandon();
          dropped_.pop_front();
        }
        return;
      case IpcVerdict::Kind::reject:
        responder.answer(verdict.answer);
        return;
      case IpcVerdict::Kind::builtin:
      case IpcVerdict::Kind::dispatch:
        break;
    }
    const CallLedger::CallId id{verdict.callback, verdict.error};
    if (!ledger_.begin(id, [responder](const CommandAnswer& answer) { responder.answer(answer); })) return;
    if (verdict.kind == IpcVerdict::Kind::builtin) {
      run_builtin(id, std::move(verdict.request));
      return;
    }
    const std::string name = verdict.request.name;
    worker_.submit(std::move(verdict.request), [this, id, name](std::optional<CommandAnswer> answer) {
      if (!answer) {
        ledger_.settle(id, command_not_found(name));
        return;
      }
      allow_command_outputs(scope_, name, *answer);
      ledger_.settle(id, *answer);
    });
  }

  void run_builtin(CallLedger::CallId id, CommandRequest request) {
    if (request.name != kDialogOpen || !builder_.file_dialog) {
      ledger_.settle(id, command_not_found(request.name));
      return;
    }
    const auto* json = std::get_if<JsonBody>(&request.body);
    Outcome<DialogOptions> options = read_dialog_options(json ? std::string_view(json->text) : std::string_view("{}"));
    if (!options) {
      ledger_.settle(id, CommandAnswer{false, json_string(options.error())});
      return;
    }
    open_dialog(std::move(*options), [this, id](bool multiple, std::optional<std::vector<std::string>> paths) {
      if (paths) {
        for (const std::string& path : *paths) scope_.allow(path);
      }
      ledger_.settle(id, CommandAnswer{true, dialog_answer_json(paths, multiple)});
    });
  }

  using DialogDone = std::function<void(bool multiple, std::optional<std::vector<std::string>>)>;

  void open_dialog(DialogOptions options, DialogDone done) {
    if (builder_.scripted_dialog_answers) {
      auto paths = scripted_dialog_answer(*builder_.scripted_dialog_answers, scripted_dialogs_++);
      done(options.multiple, std::move(paths));
      return;
    }
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(nullptr, GTK_WINDOW(window_),
                                                                GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), options.multiple);
    for (const FileFilter& filter : options.filters) {
      GtkFileFilter* gtk_filter = gtk_file_filter_new();
      gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
      for (const std::string& extension : filter.extensions) {
        // Globs are case-sensitive; "*.[jJ][pP][gG]" also matches the upper-case names cameras write.
        std::string pattern = "*.";
        for (const char c : extension) {
          const char lower = g_ascii_tolower(c), upper = g_ascii_toupper(c);
          if (lower == upper) {
            pattern.push_back(c);
          } else {
            pattern += std::string("[") + lower + upper + "]";
          }
        }
        gtk_file_filter_add_pattern(gtk_filter, pattern.c_str());
      }
      gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), gtk_filter);
    }
    struct Pending {
      bool multiple;
      DialogDone done;
    };
    auto* pending = new Pending{options.multiple, std::move(done)};
    g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                       std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
                       std::optional<std::vector<std::string>> paths;
                       if (response == GTK_RESPONSE_ACCEPT) {
                         paths.emplace();
                         GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
                         for (GSList* item = names; item; item = item->next) {
                           paths->emplace_back(static_cast<char*>(item->data));
                         }
                         g_slist_free_full(names, g_free);
                         if (paths->empty()) paths.reset();
                       }
                       pending->done(pending->multiple, std::move(paths));
                       g_object_unref(dialog);
                     }),
                     pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  }

  // ---- local files ----

  static void on_local_file_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<Shell*>(data);
    const std::string rest =
        "/" + scheme_url_rest(webkit_uri_scheme_request_get_uri(request), std::string(kLocalFileOrigin) + "/");
    LocalFileRequest local;
    local.url_path = rest;
    const std::string method = webkit_uri_scheme_request_get_http_method(request);
    local.method = method;
    std::string range;
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
      if (const char* value = soup_message_headers_get_one(headers, "Range")) {
        range = value;
        local.range = range;
      }
    }
    finish_request(request, serve_local_file(local, self->scope_, kPageOrigin));
  }

  // ---- navigation and automation ----

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
      if (!webkit_response_policy_decision_is_main_frame_main_resource(response) || !uri ||
          !refuses_top_document(uri)) {
        return FALSE;
      }
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string_view address = uri ? uri : "";
    const LinkAction choice = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION
                                  ? judge_new_window(address)
                                  : judge_navigation(address, webkit_navigation_action_is_user_gesture(action));
    if (choice == LinkAction::load) return FALSE;
    if (choice == LinkAction::hand_to_system) g_app_info_launch_default_for_uri(uri, nullptr, nullptr);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    g_signal_connect(session, "create-web-view", G_CALLBACK(+[](WebKitAutomationSession*, gpointer data) {
                       return GTK_WIDGET(static_cast<Shell*>(data)->view_);
                     }),
                     data);
  }

  ApplicationBuilder builder_;
  AppContext context_;
  WindowConfig window_config_;
  BridgeSettings settings_;
  std::string data_dir_;
  std::string cache_dir_;
  GObjectPtr<WebKitWebsiteDataManager> data_manager_;
  GObjectPtr<WebKitWebContext> web_context_;
  GObjectPtr<WebKitUserContentManager> content_manager_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  CallLedger ledger_;
  LocalFileScope scope_;
  std::deque<Responder> dropped_;
  std::size_t scripted_dialogs_ = 0;
  // Last member: destroyed first, so the worker has stopped before the state it answers into goes.
  CommandWorker worker_;
};

}  // namespace

ApplicationBuilder ApplicationBuilder::with_defaults() {
  ApplicationBuilder builder{InvokeKey::generate(), false, false, std::nullopt, nullptr};
  const char* automation = std::getenv(kAutomationVariable);
  builder.automation = automation && *automation && std::string_view(automation) != "0";
  if (const char* answers = std::getenv(kDialogAnswersVariable); answers && *answers) {
    builder.scripted_dialog_answers = answers;
  }
  return builder;
}

int run_application(ApplicationBuilder builder, AppContext context) {
  // The event loop needs the display; without one the window cannot be set up.
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = std::getenv("DISPLAY");
    const std::string reason = display && *display ? "cannot open display " + std::string(display)
                                                   : std::string("no display is available (DISPLAY is not set)");
    std::fprintf(stderr, "error while running the application: EventLoop { message: \"%s\" }\n", reason.c_str());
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
  return 0;
}

}  // namespace zarvo
