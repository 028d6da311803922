/*
 * Appends chunks to one bounded string; an empty chunk ends it, and one past the limit clears it.
 */
#include "shell/bridge/request_body.hpp"

namespace zarvo {

RequestBody::Step RequestBody::add(std::string_view chunk) {
  if (chunk.empty()) return Step::complete;
  if (body_.size() + chunk.size() > limit_) {
    body_.clear();
    return Step::refused;
  }
  body_.append(chunk);
  return Step::more;
}

}  // namespace zarvo
