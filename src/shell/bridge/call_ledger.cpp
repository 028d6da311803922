/*
 * Keeps one entry per call id, holding its answer and the replies waiting for it. Once more than
 * settled_kept_ settled entries are kept, the oldest is evicted first.
 */
#include "shell/bridge/call_ledger.hpp"

namespace zarvo {

bool CallLedger::begin(CallId id, Reply reply) {
  auto [it, inserted] = entries_.try_emplace(id);
  if (!inserted && it->second.answer) {
    reply(*it->second.answer);
    return false;
  }
  it->second.waiting.push_back(std::move(reply));
  return inserted;
}

void CallLedger::settle(CallId id, const CommandAnswer& answer) {
  const auto it = entries_.find(id);
  if (it == entries_.end() || it->second.answer) return;
  it->second.answer = answer;
  std::vector<Reply> waiting = std::move(it->second.waiting);
  settled_.push_back(id);
  // Only settled ids are queued, so an entry still running is never evicted.
  if (settled_.size() > settled_kept_) {
    entries_.erase(settled_.front());
    settled_.pop_front();
  }
  for (const Reply& reply : waiting) reply(answer);
}

}  // namespace zarvo
