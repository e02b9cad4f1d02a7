// A scope in which host callbacks into a script share one traceback handler on the script's main
// state: the first callback made outside any binding call pushes it, later ones on that state call
// with it where it lies (every call leaves the stack as it found it, so it stays in place), and the
// scope removes it. A pass that calls thousands of script callbacks (the timers) saves a push and
// a stack reset per call. Scopes nest; main thread only.
#pragma once

#include "platform/script/binding_registry.h"

struct lua_State;

namespace hs::script {

class CallBatch {
 public:
  CallBatch() : outer_(current_) { current_ = this; }
  ~CallBatch();
  CallBatch(const CallBatch&) = delete;
  CallBatch& operator=(const CallBatch&) = delete;

  // The stack index of the open batch's handler for a call on L, a state of `registry`'s domain;
  // 0 when no batch is open or it cannot serve this call (the caller pushes its own).
  static int HandlerFor(lua_State* L, const detail::BindingRegistry& registry) {
    CallBatch* b = current_;
    if (!b) return 0;
    // Inside a binding call (or a finalizer) stack indices count from that function's frame, not
    // from the bottom where the handler lies: such a call pushes its own.
    if (b->L_ == L) return registry.inBindingCall() ? 0 : b->handler_;
    return b->Begin(L, registry);
  }
  // A state being closed: open batches stop using it.
  static void Forget(lua_State* L);

 private:
  int Begin(lua_State* L, const detail::BindingRegistry& registry);

  static inline thread_local CallBatch* current_ = nullptr;
  CallBatch* outer_;
  lua_State* L_ = nullptr;
  int handler_ = 0;
  bool spent_ = false;  // it has served a state, which is now closed
};

}  // namespace hs::script
