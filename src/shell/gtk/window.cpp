/*
 * Creates the application's top-level window and its web view, and applies the navigation rules to
 * every policy decision the view raises. create_web_view needs the window from create_window, both
 * as its container and as the widget destroyed when the page asks to close. Response decisions are
 * checked against the top-document or frame-document rules. Navigation and new-window decisions
 * are judged as link actions: load, hand to the system's default handler, or drop.
 */
#include "shell/gtk/window.hpp"

#include <string>

#include "shell/serving/navigation.hpp"

namespace zarvo {
namespace {

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
  // Response decisions come once the server has answered; only the main frame's main resource is
  // judged by the top-document rule.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    WebKitURIRequest* request = webkit_response_policy_decision_get_request(response);
    const char* uri = webkit_uri_request_get_uri(request);
    // Returning FALSE leaves the decision to WebKit's default handling; TRUE after ignore stops
    // the load.
    if (!uri) return FALSE;
    bool refused = false;
    if (webkit_response_policy_decision_is_main_frame_main_resource(response)) {
      refused = refuses_top_document(uri);
    } else {
      refused = refuses_frame_document(uri);
    }
    if (!refused) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // A missing URI is judged as the empty address.
  const std::string_view address = uri ? uri : "";
  // A new-window request is judged on its address alone; other navigation also weighs whether a
  // user gesture started it.
  const LinkAction choice = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION
                                ? judge_new_window(address)
                                : judge_navigation(address, webkit_navigation_action_is_user_gesture(action));
  if (choice == LinkAction::load) return FALSE;
  // No error is collected, so a failed launch is not reported; the decision is ignored either way.
  if (choice == LinkAction::hand_to_system) g_app_info_launch_default_for_uri(uri, nullptr, nullptr);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

}  // namespace

GtkWidget* create_window(const WindowConfig& config, const WindowIcon& icon) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!window) return nullptr;
  gtk_window_set_title(GTK_WINDOW(window), std::string(config.title).c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), config.width, config.height);
  gtk_window_set_resizable(GTK_WINDOW(window), config.resizable);
  // Wraps icon.rgba without copying it and with no destroy function: RGB with alpha, 8 bits per
  // channel, rowstride width times 4 (a 32-pixel-wide icon gives 128).
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                               static_cast<int>(icon.width), static_cast<int>(icon.height),
                                               static_cast<int>(icon.width * 4), nullptr, nullptr);
  gtk_window_set_icon(GTK_WINDOW(window), pixbuf);
  // The window keeps its own reference to the icon, so this one is dropped.
  g_object_unref(pixbuf);
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { gtk_main_quit(); }), nullptr);
  return window;
}

WebKitWebView* create_web_view(GtkWidget* window, WebKitWebContext* context,
                               WebKitUserContentManager* content, bool automation) {
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, "is-controlled-by-automation",
                                            automation ? TRUE : FALSE, nullptr));
  if (!view) return nullptr;
  // The page's window.close() raises "close"; destroying the window then fires its "destroy"
  // handler, which quits the main loop.
  g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                     gtk_widget_destroy(static_cast<GtkWidget*>(data));
                   }),
                   window);
  g_signal_connect(view, "decide-policy", G_CALLBACK(&on_decide_policy), nullptr);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  return view;
}

}  // namespace zarvo
