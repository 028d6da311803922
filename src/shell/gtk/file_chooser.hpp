#pragma once
// The native file-open dialog of the file-dialog service.

#include <gtk/gtk.h>

#include "shell/bridge/call_router.hpp"

namespace zarvo {

// Shows a modal open dialog over `parent` with the page's options; `done` gets the chosen paths,
// or nothing when the dialog was cancelled.
void open_file_chooser(GtkWindow* parent, const DialogOptions& options, CallRouter::DialogDone done);

}  // namespace zarvo
