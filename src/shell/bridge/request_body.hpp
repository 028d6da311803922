#pragma once
// The body of a command request, gathered chunk by chunk as its stream delivers so the main loop
// never waits on it, and bounded so a page cannot make the program hold more than it will run.

#include <cstddef>
#include <string>
#include <string_view>

namespace zarvo {

inline constexpr std::size_t kMaxRequestBody = 256u << 20;
// The refusal of a body that could not be read whole.
inline constexpr std::string_view kBodyRefusal = "the request body cannot be read or is larger than 256 MiB";
inline constexpr int kBodyRefusalStatus = 413;

class RequestBody {
 public:
  enum class Step {
    more,      // read the next chunk
    complete,  // the stream ended: take() the body
    refused,   // past the limit: answer kBodyRefusal and read no further
  };
  explicit RequestBody(std::size_t limit = kMaxRequestBody) : limit_(limit) {}

  // An empty chunk is the end of the stream.
  Step add(std::string_view chunk);
  std::string take() { return std::move(body_); }

 private:
  std::size_t limit_;
  std::string body_;
};

}  // namespace zarvo
