/*
 * Keeps one process-wide record of the bound page target, a generation counter and the execution
 * gate, all behind one mutex in a function-local static. Binding stamps a PageSocket with the
 * generation, and later checks compare that stamp with the counter, closing a stale socket. The
 * gate is marked pending by target id, tied to a generation when a socket with that id binds, and
 * cleared only when the checked generation matches. Two behaviours go through hook slots so
 * self-tests can replace them.
 */
#include "qiv_pc_mobile_runner/target_binding.hpp"

#include <algorithm>
#include <mutex>

#include "qiv_pc_mobile_runner/errors.hpp"
#include "qiv_pc_mobile_runner/page_socket.hpp"

namespace qiv_pc_mobile_runner {

namespace {

struct PCTargetBindingState {
  std::mutex lock;  // _PC_TARGET_STATE_LOCK
  std::string bound_target_id;
  long long generation = 0;
  std::string last_bound_target_id;
  std::string gate_pending_id;
  long long gate_pending_generation = 0;
  long long app_recovery_generation = 0;  // _PC_APP_RECOVERY_GENERATION
};

PCTargetBindingState& binding() {
  // Built on first use and shared by every function here; each access takes the lock held by the
  // state itself.
  static PCTargetBindingState state;
  return state;
}

void close_quietly(qiv::platform::WebSocket& ws) {
  try {
    ws.close();
  } catch (const std::exception&) {
  }
}

void invalidate_binding(qiv::platform::WebSocket* ws) {
  if (ws) close_quietly(*ws);
  // The socket is closed before the lock is taken, so the close runs outside the critical section.
  std::lock_guard<std::mutex> guard(binding().lock);
  binding().bound_target_id.clear();
}

bool gate_pending_for(qiv::platform::WebSocket* ws) {
  // Called before locking because it reads the generation under the same non-reentrant mutex.
  const long long generation = require_current_page_target_generation(ws);
  std::lock_guard<std::mutex> guard(binding().lock);
  const auto& b = binding();
  // Pending needs an id, a nonzero generation (a gate marked but not yet bound by any socket does
  // not count) and equality with this socket's checked generation.
  return !b.gate_pending_id.empty() && b.gate_pending_generation != 0 && b.gate_pending_generation == generation;
}

}  // namespace

// Each slot starts with the real function from the anonymous namespace.
TargetBindingSlots::TargetBindingSlots()
    : invalidate_bound_page_target(invalidate_binding), target_gate_pending_for(gate_pending_for) {}

TargetBindingSlots& target_binding_slots() {
  static TargetBindingSlots slots;
  return slots;
}

void invalidate_bound_page_target(qiv::platform::WebSocket* ws) {
  target_binding_slots().invalidate_bound_page_target.get()(ws);
}

void _set_target_gate_pending(const std::string& target_id) {
  std::lock_guard<std::mutex> guard(binding().lock);
  binding().gate_pending_id = target_id;
  // Generation 0 means no socket has bound this id yet; a later bind of the same id fills it in.
  binding().gate_pending_generation = 0;
}

long long _bind_page_target_generation(qiv::platform::WebSocket& ws, const std::string& target_id) {
  long long generation = 0;
  {
    std::lock_guard<std::mutex> guard(binding().lock);
    auto& b = binding();
    // Rebinding the same id keeps the counter: binding A gives 1, A again 1, then B 2, then A 3.
    if (target_id != b.last_bound_target_id) {
      ++b.generation;
      b.last_bound_target_id = target_id;
    }
    generation = b.generation;
    // Ties a pending gate to this binding; a gate marked for another id stays at generation 0.
    if (b.gate_pending_id == target_id) b.gate_pending_generation = generation;
  }
  // Only a PageSocket is stamped; other sockets get the number returned but nothing is recorded on
  // them.
  if (auto* page = dynamic_cast<PageSocket*>(&ws)) page->set_target_generation(generation);
  return generation;
}

long long page_target_generation() {
  std::lock_guard<std::mutex> guard(binding().lock);
  return binding().generation;
}

long long require_current_page_target_generation(qiv::platform::WebSocket* ws) {
  auto* page = dynamic_cast<PageSocket*>(ws);
  // A socket without a stamp cannot be stale, so the current counter is returned instead.
  if (!page || !page->target_generation()) return page_target_generation();
  const long long recorded = *page->target_generation();
  const long long current = page_target_generation();
  if (recorded != current) {
    // The stale socket is closed before the throw, so the caller cannot keep using it.
    close_quietly(*page);
    throw PCPageTargetGenerationChanged("Page target generation已变化：旧=" + std::to_string(recorded) +
                                        "，当前=" + std::to_string(current) + "。");
  }
  return recorded;
}

bool _target_gate_pending_for(qiv::platform::WebSocket* ws) {
  return target_binding_slots().target_gate_pending_for.get()(ws);
}

void _complete_target_recovery_gate(qiv::platform::WebSocket* ws) {
  // Also read before locking, for the same reason as in the pending check; it may throw first.
  const long long generation = require_current_page_target_generation(ws);
  std::lock_guard<std::mutex> guard(binding().lock);
  auto& b = binding();
  // Only generations are compared, not the pending id; with nothing pending the stored generation
  // is 0, so this throws unless the checked generation is also 0.
  if (generation != b.gate_pending_generation)
    throw PCPageTargetGenerationChanged("准备开放执行门时Page target generation已变化。");
  b.gate_pending_id.clear();
  b.gate_pending_generation = 0;
}

std::vector<std::string> _target_recovery_blocking_events(const qiv::Json& state) {
  std::vector<std::string> keys;
  if (!state.is_object()) throw std::invalid_argument("状态文档不是对象。");
  auto events = state.find("events");
  // A missing or null events member means no attempt is in flight.
  if (events == state.end() || events->is_null()) return keys;
  if (!events->is_object()) throw std::invalid_argument("状态文档的events不是对象。");
  for (const auto& [key, record] : events->items()) {
    // Records that are not objects are skipped rather than rejected.
    if (!record.is_object()) continue;
    auto status = record.find("status");
    if (status != record.end() && status->is_string() && status->get<std::string>() == "ATTEMPTING")
      keys.push_back(key);
  }
  return keys;
}

std::mutex& _PC_TARGET_RECOVERY_LOCK() {
  static std::mutex lock;
  return lock;
}

std::mutex& _PC_LOGIN_PAGE_STATE_LOCK() {
  static std::mutex lock;
  return lock;
}

long long _advance_app_recovery_generation(long long floor) {
  std::lock_guard<std::mutex> guard(binding().lock);
  auto& b = binding();
  // Example: last 3, floor 2 gives 4; last 3, floor 10 gives 10, and the next call with a low
  // floor gives 11.
  b.app_recovery_generation = std::max(b.app_recovery_generation + 1, floor);
  return b.app_recovery_generation;
}

std::string bound_target_id() {
  std::lock_guard<std::mutex> guard(binding().lock);
  return binding().bound_target_id;
}

void set_bound_target_id(const std::string& target_id) {
  std::lock_guard<std::mutex> guard(binding().lock);
  binding().bound_target_id = target_id;
}

// After this the next bind of any nonempty id gets generation 1.
void _reset_target_binding_state() {
  std::lock_guard<std::mutex> guard(binding().lock);
  auto& b = binding();
  b.bound_target_id.clear();
  b.generation = 0;
  b.last_bound_target_id.clear();
  b.gate_pending_id.clear();
  b.gate_pending_generation = 0;
  b.app_recovery_generation = 0;
}

}  // namespace qiv_pc_mobile_runner
