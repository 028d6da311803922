#include "shell/gtk/scheme_request.hpp"

#include <memory>

#include "shell/gtk/gobject_ptr.hpp"
#include "shell/ipc_transport.hpp"
#include "shell/request_body.hpp"
#include "shell/schemes.hpp"

namespace zarvo {
namespace {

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
  static constexpr gsize kChunk = 1u << 20;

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
        reader.release()->read_next();
        return;
    }
  }

  GObjectPtr<GInputStream> stream_;
  Done done_;
  RequestBody body_;
};

}  // namespace

void finish_scheme_request(WebKitURISchemeRequest* request, HttpAnswer answer) {
  auto* body = new std::string(std::move(answer.body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer data) { delete static_cast<std::string*>(data); }, body);
  const auto length = static_cast<gint64>(g_bytes_get_size(bytes));
  GObjectPtr<GInputStream> stream =
      GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  GObjectPtr<WebKitURISchemeResponse> response =
      GObjectPtr<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream.get(), length));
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

std::map<std::string, std::string> scheme_request_headers(WebKitURISchemeRequest* request) {
  std::map<std::string, std::string> out;
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    soup_message_headers_foreach(
        headers,
        [](const char* name, const char* value, gpointer data) {
          (*static_cast<std::map<std::string, std::string>*>(data))[lower_case_header_name(name)] = value;
        },
        &out);
  }
  return out;
}

void read_scheme_request_body(WebKitURISchemeRequest* request,
                              std::function<void(std::optional<std::string>)> done) {
  GObjectPtr<GInputStream> stream =
      GObjectPtr<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(request));
  if (!stream) {
    done(std::string());
    return;
  }
  (new BodyReader(std::move(stream), std::move(done)))->read_next();
}

CallReply scheme_call_reply(WebKitURISchemeRequest* request) {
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
