/*
 * Connects the shell to the bridge script that runs in its own script world inside the web view.
 * install_bridge injects two start-up scripts into the top frame of allowed documents, connects
 * the reply-capable message signal for the handler name, and registers that handler in the bridge
 * world. read_channel_message turns each message the signal delivers into a ChannelMessage,
 * filling a member only when it is present with the expected type. channel_call_reply wraps the
 * message's reply object, so a later answer or refusal travels back to the page as JSON text.
 */
#include "shell/gtk/script_channel.hpp"

#include <memory>
#include <string>

#include "shell/gtk/gobject_ptr.hpp"
#include "shell/serving/schemes.hpp"

namespace zarvo {
namespace {

// jsc_value_object_get_property hands over a new reference, so the value is adopted and released
// when the wrapper goes out of scope.
GObjectPtr<JSCValue> property(JSCValue* object, const char* name) {
  return GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(object, name));
}

std::optional<std::string> text(JSCValue* object, const char* name) {
  GObjectPtr<JSCValue> value = property(object, name);
  // A missing member, or one of another type (a number where text is read), gives nullopt rather
  // than a converted value.
  if (!value || !jsc_value_is_string(value.get())) return std::nullopt;
  // jsc_value_to_string returns a newly allocated C string, so it is copied into the std::string
  // and then freed.
  char* s = jsc_value_to_string(value.get());
  std::string out(s);
  g_free(s);
  return out;
}

std::optional<double> number(JSCValue* object, const char* name) {
  GObjectPtr<JSCValue> value = property(object, name);
  if (!value || !jsc_value_is_number(value.get())) return std::nullopt;
  return jsc_value_to_double(value.get());
}

std::optional<std::vector<std::int32_t>> numbers(JSCValue* object, const char* name) {
  GObjectPtr<JSCValue> array = property(object, name);
  if (!array || !jsc_value_is_array(array.get())) return std::nullopt;
  GObjectPtr<JSCValue> length = property(array.get(), "length");
  // The element count is the array's "length" member converted to a 32-bit integer.
  const auto count = static_cast<guint>(jsc_value_to_int32(length.get()));
  std::vector<std::int32_t> out;
  for (guint i = 0; i < count; ++i) {
    GObjectPtr<JSCValue> item =
        GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property_at_index(array.get(), i));
    // Unlike the single members above, elements are not type-checked: each one is converted to a
    // 32-bit integer.
    out.push_back(jsc_value_to_int32(item.get()));
  }
  return out;
}

// Holds the reply until the last copy of the call's way back is gone.
struct HeldReply {
  // Takes its own reference on the reply and shares the context, so both outlive the signal
  // handler that delivered them.
  HeldReply(WebKitScriptMessageReply* held, JSCContext* held_context)
      : reply(webkit_script_message_reply_ref(held)), context(GObjectPtr<JSCContext>::share(held_context)) {}
  // The reply reference is dropped once, when the last shared owner goes.
  ~HeldReply() { webkit_script_message_reply_unref(reply); }
  // Copying is deleted so that the single reference is never released twice.
  HeldReply(const HeldReply&) = delete;
  HeldReply& operator=(const HeldReply&) = delete;

  // The reply is the JSON text as a string, so the bridge world can pass it on without reading it.
  void send(const std::string& json) const {
    GObjectPtr<JSCValue> value =
        GObjectPtr<JSCValue>::adopt(jsc_value_new_string(context.get(), json.c_str()));
    webkit_script_message_reply_return_value(reply, value.get());
  }

  WebKitScriptMessageReply* reply;
  GObjectPtr<JSCContext> context;
};

}  // namespace

bool install_bridge(WebKitUserContentManager* manager, const InvokeKey& key, ChannelHandler on_message,
                    gpointer data) {
  // The key and the channel live in the bridge's own world, out of reach of page scripts.
  const std::string allowed = page_documents_pattern();
  // The pattern array is null-terminated, as WebKit's allow lists are, and restricts both scripts
  // to matching URIs.
  const char* allow_list[] = {allowed.c_str(), nullptr};
  const std::string world(kBridgeWorld);
  const std::string handler(kMessageHandler);
  const std::string page_script = bridge_page_script();
  const std::string world_script = bridge_world_script(key, kCommandBase, kMessageHandler);
  for (WebKitUserScript* script :
       {webkit_user_script_new(page_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr),
        webkit_user_script_new_for_world(world_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world.c_str(),
                                         allow_list, nullptr)}) {
    webkit_user_content_manager_add_script(manager, script);
    // The content manager holds its own reference once the script is added, so the one from
    // webkit_user_script_new is dropped.
    webkit_user_script_unref(script);
  }
  // The handler name is the signal detail, so only messages for this handler reach on_message; the
  // handler is connected before it is registered.
  g_signal_connect(manager, ("script-message-with-reply-received::" + handler).c_str(),
                   G_CALLBACK(on_message), data);
  return webkit_user_content_manager_register_script_message_handler_with_reply(manager, handler.c_str(),
                                                                                world.c_str());
}

ChannelMessage read_channel_message(JSCValue* message) {
  ChannelMessage read;
  read.is_object = jsc_value_is_object(message);
  if (!read.is_object) return read;
  read.cmd = text(message, "cmd");
  read.key = text(message, "key");
  read.callback = number(message, "callback");
  read.error = number(message, "error");
  read.json = text(message, "json");
  // bytes are read only when json is absent, so a message carrying both is treated as JSON.
  if (!read.json) read.bytes = numbers(message, "bytes");
  return read;
}

CallReply channel_call_reply(WebKitScriptMessageReply* reply, JSCContext* context) {
  // The answer and refuse closures share this one HeldReply, so the reply stays referenced until
  // the CallReply and every copy of those closures are gone.
  const auto held = std::make_shared<const HeldReply>(reply, context);
  return CallReply{
      .answer = [held](const CommandAnswer& answer) { held->send(channel_command_answer(answer)); },
      .refuse = [held](const std::string& text, int) { held->send(channel_refusal(text)); },
      // A message held unanswered is released with its last copy; the channel has no failure to report.
      .abandon = [] {},
  };
}

}  // namespace zarvo
