/* zarvo-close-window NAME: asks the first top-level window titled NAME to close, as a window
 * manager does when the user clicks its close button (WM_DELETE_WINDOW). Exit 1 when no such
 * window exists. The end-to-end tests run without a window manager, so they need this. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <string.h>

static Window find_named(Display* display, Window window, const char* name) {
  char* title = NULL;
  if (XFetchName(display, window, &title) && title) {
    int same = strcmp(title, name) == 0;
    XFree(title);
    if (same) return window;
  }
  Window root, parent, *children = NULL;
  unsigned int count = 0;
  Window found = 0;
  if (XQueryTree(display, window, &root, &parent, &children, &count)) {
    for (unsigned int i = 0; i < count && !found; ++i) found = find_named(display, children[i], name);
    if (children) XFree(children);
  }
  return found;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: zarvo-close-window NAME\n");
    return 64;
  }
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "zarvo-close-window: cannot open the display\n");
    return 2;
  }
  Window window = find_named(display, DefaultRootWindow(display), argv[1]);
  if (!window) {
    XCloseDisplay(display);
    return 1;
  }
  XEvent event;
  memset(&event, 0, sizeof event);
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
  XCloseDisplay(display);
  return 0;
}
