#pragma once
// Remembers the calls the page made by their callback ids, so a request that the page sends again
// over the fallback channel (its first attempt failed in transport after reaching the shell) is
// answered from the first run instead of running the command twice.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "shell/scheduler/dispatcher.hpp"

namespace zarvo {

class CallLedger {
 public:
  using Reply = std::function<void(const CommandAnswer&)>;
  using CallId = std::pair<std::uint64_t, std::uint64_t>;

  explicit CallLedger(std::size_t settled_kept = 256) : settled_kept_(settled_kept) {}

  // True when the call is new: the caller runs it and reports its answer with settle(). For a
  // known call `reply` is attached to it (or answered at once if it was settled) and false returned.
  bool begin(CallId id, Reply reply);

  // Answers every reply attached to the call, once each.
  void settle(CallId id, const CommandAnswer& answer);

 private:
  struct Entry {
    std::optional<CommandAnswer> answer;
    std::vector<Reply> waiting;
  };
  std::map<CallId, Entry> entries_;
  std::deque<CallId> settled_;
  std::size_t settled_kept_;
};

}  // namespace zarvo
