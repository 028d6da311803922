/*
 * Reads the headers and body of WebKit custom-scheme requests, and finishes them from an
 * HttpAnswer held in memory or from a LocalFileAnswer whose body is streamed through a custom
 * GInputStream type. Work that decides an answer runs either on a GIO worker thread or as
 * scheduler display work. In both cases the finishing step is posted back to the main loop. Each
 * deferred path holds its own reference to the request, so the request stays alive until it is
 * finished.
 */
#include "shell/gtk/scheme_request.hpp"

#include <exception>
#include <memory>

#include "shell/bridge/ipc_transport.hpp"
#include "shell/bridge/request_body.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/serving/schemes.hpp"

namespace zarvo {
namespace {

// Owns itself while a read is pending: read_next passes `this` as the callback data, and on_chunk
// either deletes it or hands it on to the next read.
class BodyReader {
 public:
  using Done = std::function<void(std::optional<std::string>)>;

  BodyReader(GObjectPtr<GInputStream> stream, Done done)
      : stream_(std::move(stream)), done_(std::move(done)) {}

  void read_next() {
    g_input_stream_read_bytes_async(stream_.get(), kChunk, G_PRIORITY_DEFAULT, nullptr, &BodyReader::on_chunk,
                                    this);
  }

 private:
  // 1u << 20 = 1048576 bytes asked for per read.
  static constexpr gsize kChunk = 1u << 20;

  static void on_chunk(GObject* source, GAsyncResult* result, gpointer data) {
    // Takes ownership: the reader is deleted when this returns, unless the `more` branch releases
    // it.
    std::unique_ptr<BodyReader> reader(static_cast<BodyReader*>(data));
    GError* error = nullptr;
    GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
    // The error text is discarded, so a failed read reports nothing, just as a refused body does.
    g_clear_error(&error);
    if (!bytes) {
      reader->done_(std::nullopt);
      return;
    }
    gsize size = 0;
    const auto* chunk = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    // Must run before g_bytes_unref, because `chunk` points into `bytes`. At end of stream the
    // read yields zero-size bytes, and whether that ends the body is left to the step RequestBody
    // returns.
    const RequestBody::Step step = reader->body_.add(std::string_view(chunk, size));
    g_bytes_unref(bytes);
    switch (step) {
      case RequestBody::Step::refused:
        reader->done_(std::nullopt);
        return;
      case RequestBody::Step::complete:
        reader->done_(reader->body_.take());
        return;
      case RequestBody::Step::more:
        // Ownership passes to the next pending read; that read's on_chunk adopts the reader again.
        reader.release()->read_next();
        return;
    }
  }

  GObjectPtr<GInputStream> stream_;
  Done done_;
  RequestBody body_;
};

}  // namespace

namespace {

// A GInputStream over a local file's answer body. It has no asynchronous read of its own, so GIO
// runs each of WebKit's reads as a blocking read on a worker thread.
struct BodyStream {
  // The parent instance must come first so that GObject casts of this struct work.
  GInputStream parent_instance;
  // Owned: deleted in body_stream_finalize. Null until body_stream_new sets it.
  LocalFileBody* body;
};
struct BodyStreamClass {
  GInputStreamClass parent_class;
};

// Defines body_stream_get_type and body_stream_parent_class, and expects the
// body_stream_class_init and body_stream_init below.
G_DEFINE_TYPE(BodyStream, body_stream, G_TYPE_INPUT_STREAM)

gssize body_stream_read(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable,
                        GError** error) {
  if (g_cancellable_set_error_if_cancelled(cancellable, error)) return -1;
  try {
    // The read result holds either a byte count or an error text. Exceptions are turned into a
    // GError here, so none propagates out of GIO's C callback.
    auto read = reinterpret_cast<BodyStream*>(stream)->body->read(static_cast<char*>(buffer), count);
    if (read) return static_cast<gssize>(*read);
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, read.error().c_str());
  } catch (const std::exception& failure) {
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, failure.what());
  }
  return -1;
}

void body_stream_finalize(GObject* object) {
  delete reinterpret_cast<BodyStream*>(object)->body;
  G_OBJECT_CLASS(body_stream_parent_class)->finalize(object);
}

void body_stream_class_init(BodyStreamClass* type) {
  G_OBJECT_CLASS(type)->finalize = &body_stream_finalize;
  G_INPUT_STREAM_CLASS(type)->read_fn = &body_stream_read;
}

void body_stream_init(BodyStream* stream) { stream->body = nullptr; }

GObjectPtr<GInputStream> body_stream_new(LocalFileBody body) {
  auto* stream = static_cast<BodyStream*>(g_object_new(body_stream_get_type(), nullptr));
  stream->body = new LocalFileBody(std::move(body));
  return GObjectPtr<GInputStream>::adopt(G_INPUT_STREAM(stream));
}

// Reports the stream's length and the answer's status, with its standard reason phrase (404 gives
// "Not Found"). The answer's headers are appended in order, repeats kept. A non-empty content_type
// then replaces any Content-Type header, so it wins.
void respond(WebKitURISchemeRequest* request, GInputStream* stream, gint64 length, const HttpAnswer& answer) {
  GObjectPtr<WebKitURISchemeResponse> response =
      GObjectPtr<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream, length));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status),
                                        soup_status_get_phrase(static_cast<guint>(answer.status)));
  if (!answer.content_type.empty()) {
    webkit_uri_scheme_response_set_content_type(response.get(), answer.content_type.c_str());
  }
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : answer.headers)
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  if (!answer.content_type.empty())
    soup_message_headers_replace(headers, "Content-Type", answer.content_type.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// One request answered off the loop: what the worker decided, handed back to the main loop.
struct OffLoopAnswer {
  // A shared reference, which keeps the request alive until finish runs.
  GObjectPtr<WebKitURISchemeRequest> request;
  std::function<LocalFileAnswer()> decide;
  std::function<HttpAnswer(std::string_view)> on_exception;
  // Set only when decide returns; `failure` is set only when it throws. finish picks its branch by
  // this field.
  std::optional<LocalFileAnswer> answer;
  std::string failure;

  // On the worker.
  void run() {
    try {
      answer = decide();
    } catch (const std::exception& error) {
      failure = error.what();
    } catch (...) {
      failure = "an unknown failure";
    }
  }
  // On the main loop.
  void finish() {
    if (answer) {
      finish_scheme_request(request.get(), std::move(*answer));
    } else {
      finish_scheme_request(request.get(), on_exception(failure));
    }
  }
};

// The task data owns `work` and deletes it when the task is finalized, after the completion
// callback has called finish. The completion callback runs in the main context the task was
// created in.
void answer_on_io_thread(OffLoopAnswer* work) {
  GTask* task = g_task_new(
      nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer) {
        static_cast<OffLoopAnswer*>(g_task_get_task_data(G_TASK(result)))->finish();
      },
      nullptr);
  g_task_set_task_data(task, work, [](gpointer data) { delete static_cast<OffLoopAnswer*>(data); });
  g_task_run_in_thread(task, [](GTask* running, gpointer, gpointer data, GCancellable*) {
    static_cast<OffLoopAnswer*>(data)->run();
    // The boolean is never read; returning it only triggers the completion callback.
    g_task_return_boolean(running, TRUE);
  });
  // Drops the creator's reference. The task keeps itself alive while it runs.
  g_object_unref(task);
}

}  // namespace

// The heap copy is called once (G_SOURCE_REMOVE) and then deleted by the destroy notify.
void post_to_main_loop(std::function<void()> task) {
  auto* heap = new std::function<void()>(std::move(task));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void finish_scheme_request(WebKitURISchemeRequest* request, HttpAnswer answer) {
  // The body moves to the heap so the GBytes can point into it without a copy; the GBytes frees
  // it.
  auto* body = new std::string(std::move(answer.body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer data) { delete static_cast<std::string*>(data); }, body);
  const auto length = static_cast<gint64>(g_bytes_get_size(bytes));
  GObjectPtr<GInputStream> stream =
      GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
  // The memory stream holds its own reference to the bytes.
  g_bytes_unref(bytes);
  respond(request, stream.get(), length, answer);
}

void finish_scheme_request(WebKitURISchemeRequest* request, LocalFileAnswer answer) {
  // With no file body, only the head is answered, from memory.
  if (!answer.body) {
    finish_scheme_request(request, std::move(answer.head));
    return;
  }
  // The size is read before the body is moved into the stream.
  const auto length = static_cast<gint64>(answer.body->size());
  GObjectPtr<GInputStream> stream = body_stream_new(std::move(*answer.body));
  respond(request, stream.get(), length, answer.head);
}

void answer_scheme_request_off_loop(WebKitURISchemeRequest* request, std::function<LocalFileAnswer()> decide,
                                    std::function<HttpAnswer(std::string_view reason)> on_exception) {
  answer_on_io_thread(new OffLoopAnswer{GObjectPtr<WebKitURISchemeRequest>::share(request),
                                        std::move(decide),
                                        std::move(on_exception),
                                        std::nullopt,
                                        {}});
}

CommandScheduler::DisplayWork scheme_request_display_work(
    WebKitURISchemeRequest* request, std::function<LocalFileAnswer()> decide,
    std::function<HttpAnswer(std::string_view reason)> on_exception) {
  // Shared by run, drop and the posted finish, so the answer lives until the last of them is done,
  // on whichever thread.
  auto answer =
      std::make_shared<OffLoopAnswer>(OffLoopAnswer{GObjectPtr<WebKitURISchemeRequest>::share(request),
                                                    std::move(decide),
                                                    std::move(on_exception),
                                                    std::nullopt,
                                                    {}});
  CommandScheduler::DisplayWork work;
  // Decides on the scheduler's thread, then finishes on the main loop.
  work.run = [answer] {
    answer->run();
    post_to_main_loop([answer] { answer->finish(); });
  };
  // Posted like finish, so the request is touched only on the main loop.
  work.drop = [answer] {
    post_to_main_loop([answer] {
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CANCELLED, "display copy dropped");
      webkit_uri_scheme_request_finish_error(answer->request.get(), error);
      g_error_free(error);
    });
  };
  return work;
}

std::vector<std::pair<std::string, std::string>> scheme_request_header_lines(
    WebKitURISchemeRequest* request) {
  std::vector<std::pair<std::string, std::string>> out;
  // With no headers, the result is empty.
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    soup_message_headers_foreach(
        headers,
        [](const char* name, const char* value, gpointer data) {
          static_cast<std::vector<std::pair<std::string, std::string>>*>(data)->emplace_back(name, value);
        },
        &out);
  }
  return out;
}

std::map<std::string, std::string> scheme_request_headers(WebKitURISchemeRequest* request) {
  std::map<std::string, std::string> out;
  for (auto& [name, value] : scheme_request_header_lines(request))
    out[lower_case_header_name(name)] = std::move(value);
  return out;
}

void read_scheme_request_body(WebKitURISchemeRequest* request,
                              std::function<void(std::optional<std::string>)> done) {
  GObjectPtr<GInputStream> stream =
      GObjectPtr<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(request));
  // With no stream the body counts as empty, and `done` runs at once, before this returns.
  if (!stream) {
    done(std::string());
    return;
  }
  (new BodyReader(std::move(stream), std::move(done)))->read_next();
}

CallReply scheme_call_reply(WebKitURISchemeRequest* request) {
  // Each closure copies `held` and so takes its own reference. The request stays alive until all
  // three closures are gone, whichever of them is called.
  const auto held = GObjectPtr<WebKitURISchemeRequest>::share(request);
  return CallReply{
      .answer =
          [held](const CommandAnswer& answer) {
            finish_scheme_request(held.get(), scheme_command_answer(answer, kPageOrigin));
          },
      .refuse =
          [held](const std::string& text, int status) {
            finish_scheme_request(held.get(), scheme_refusal(text, status, kPageOrigin));
          },
      .abandon =
          [held] {
            GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CANCELLED, "request dropped");
            webkit_uri_scheme_request_finish_error(held.get(), error);
            g_error_free(error);
          },
  };
}

}  // namespace zarvo
