#pragma once
// The one window and its web view, and where the view's documents may go.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "config/app_config.hpp"

namespace zarvo {

// The top-level window of the configuration with the default icon; destroying it ends the loop.
// Null when GTK cannot create it.
GtkWidget* create_window(const WindowConfig& config, const WindowIcon& icon);

// The web view inside `window`, following the navigation rules (navigation.hpp); the page's
// window.close() closes the window. Null when WebKit cannot create it.
WebKitWebView* create_web_view(GtkWidget* window, WebKitWebContext* context,
                               WebKitUserContentManager* content, bool automation);

}  // namespace zarvo
