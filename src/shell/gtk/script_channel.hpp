#pragma once
// The bridge inside the web view: its two start-up scripts, the message channel of its own script
// world, and the channel's messages and replies as plain values.

#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include "shell/bridge/call_judgement.hpp"
#include "shell/bridge/call_router.hpp"
#include "shell/bridge/ipc_transport.hpp"

namespace zarvo {

// The channel's handler: the message and its reply, as the content manager's signal delivers them.
using ChannelHandler = gboolean (*)(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*,
                                    gpointer);

// Adds the bridge's scripts to the top document of the page's own scheme (never a sign-in
// provider's page or a frame) and registers the channel in the bridge's world. False when the
// channel cannot be registered.
bool install_bridge(WebKitUserContentManager* manager, const InvokeKey& key, ChannelHandler on_message,
                    gpointer data);

// The members of a message that the shell reads, each only with its expected type.
ChannelMessage read_channel_message(JSCValue* message);

// The way back to the page for a call that came as this message.
CallReply channel_call_reply(WebKitScriptMessageReply* reply, JSCContext* context);

}  // namespace zarvo
