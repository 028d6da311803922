/*
 * Shows the platform's native open dialog for a page's file request and reports the result back
 * through a heap-held DialogDone callback. open_file_chooser sets the dialog up and hands the
 * callback to the response handler, which reports the chosen paths and then releases the dialog.
 */
#include "shell/gtk/file_chooser.hpp"

#include <memory>

namespace zarvo {
namespace {

// The signal data is the DialogDone allocated in open_file_chooser; the unique_ptr takes
// ownership, so it is deleted when this handler returns.
void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<CallRouter::DialogDone> done(static_cast<CallRouter::DialogDone*>(data));
  std::optional<std::vector<std::string>> paths;
  if (response == GTK_RESPONSE_ACCEPT) {
    paths.emplace();
    GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* item = names; item; item = item->next) paths->emplace_back(static_cast<char*>(item->data));
    g_slist_free_full(names, g_free);
    // An accepted dialog that yields no file names is reported the same way as a cancelled one.
    if (paths->empty()) paths.reset();
  }
  (*done)(std::move(paths));
  // Drops the reference returned by gtk_file_chooser_native_new, which frees the dialog once the
  // response has been handled.
  g_object_unref(dialog);
}

}  // namespace

void open_file_chooser(GtkWindow* parent, const DialogOptions& options, CallRouter::DialogDone done) {
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(nullptr, parent, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), options.multiple);
  for (const FileFilter& filter : options.filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const std::string& extension : filter.extensions) {
      gtk_file_filter_add_pattern(gtk_filter, extension_pattern(extension).c_str());
    }
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), gtk_filter);
  }
  // The callback moves to the heap because it must outlive this call; on_response takes ownership
  // of it.
  g_signal_connect(chooser, "response", G_CALLBACK(&on_response),
                   new CallRouter::DialogDone(std::move(done)));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace zarvo
