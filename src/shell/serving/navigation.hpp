#pragma once
// What the window does with the places its documents try to go: links to a new browsing context,
// navigations inside it, and documents that arrive in its top frame.

#include <string_view>

namespace zarvo {

enum class LinkAction {
  load,            // WebKit goes on as it would
  hand_to_system,  // given to the system's handler for the address; the window stays where it is
  refuse,          // nothing happens
};

// A link or window.open that asks for a new browsing context: the window never opens a second
// one. Web and mail links go to the system's browser or mail program, everything else is refused
// (a local file, a script or data address, one of the shell's own schemes, an unknown scheme).
LinkAction judge_new_window(std::string_view uri);

// A navigation of the top frame or a frame inside it. Mail and telephone links are handed to the
// system, but only when the user clicked them: a script cannot start the mail program on its own.
LinkAction judge_navigation(std::string_view uri, bool user_gesture);

// A response about to become the top frame's document: a local file never does (it is only ever
// shown inside the page, as an image).
bool refuses_top_document(std::string_view uri);

// A response about to become the document of a frame inside the window: never one of the page's
// own. A frame of another origin could otherwise send itself to our page at an address it chose,
// and WebKit names no sender to tell it from our page's own frames (the page has none).
bool refuses_frame_document(std::string_view uri);

}  // namespace zarvo
