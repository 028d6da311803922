/*
 * Decides each navigation from the address's scheme alone, as uri_scheme returns it lowercased, so
 * "MAILTO:" counts as mail. The judgements share no state and may be called in any order.
 */
#include "shell/serving/navigation.hpp"

#include "shell/serving/schemes.hpp"
#include "shell/serving/url_text.hpp"

namespace zarvo {
namespace {

bool is_web(std::string_view scheme) { return scheme == "http" || scheme == "https"; }
bool is_contact(std::string_view scheme) { return scheme == "mailto" || scheme == "tel"; }

}  // namespace

LinkAction judge_new_window(std::string_view uri) {
  const std::string scheme = uri_scheme(uri);
  // An address with no readable scheme gets an empty one here and is refused.
  return is_web(scheme) || is_contact(scheme) ? LinkAction::hand_to_system : LinkAction::refuse;
}

LinkAction judge_navigation(std::string_view uri, bool user_gesture) {
  // Every other scheme, and an address with no readable scheme (an empty one), loads as WebKit
  // would.
  if (!is_contact(uri_scheme(uri))) return LinkAction::load;
  return user_gesture ? LinkAction::hand_to_system : LinkAction::refuse;
}

bool refuses_top_document(std::string_view uri) { return uri_scheme(uri) == "asset"; }

bool refuses_frame_document(std::string_view uri) { return uri_scheme(uri) == kPageScheme; }

}  // namespace zarvo
