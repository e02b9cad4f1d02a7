#include "hotfix/async_task_method_builder.h"

#include <stdexcept>
#include <utility>

#include "platform/core/dispatcher.h"
#include "platform/core/runtime.h"
#include "platform/script/script_error.h"

namespace hs {

std::shared_ptr<AsyncTaskMethodBuilder> AsyncTaskMethodBuilder::Create() {
  return std::shared_ptr<AsyncTaskMethodBuilder>(new AsyncTaskMethodBuilder());
}

void AsyncTaskMethodBuilder::Step(IAsyncStateMachine& stateMachine) {
  try {
    stateMachine.MoveNext();
  } catch (const script::ScriptDisposedError&) {
    // Resumed after its script went away (a reload): the error goes to host waiters only, the
    // log stays quiet.
    SetException(std::current_exception());
    source_.GetTask().state()->MarkObserved();
  } catch (...) {
    SetException(std::current_exception());
  }
}

void AsyncTaskMethodBuilder::Start(std::shared_ptr<IAsyncStateMachine> stateMachine) {
  if (!stateMachine) throw std::invalid_argument("Start: the state machine is none");
  Step(*stateMachine);
}

void AsyncTaskMethodBuilder::AwaitOnCompleted(std::shared_ptr<TaskStateBase> awaited,
                                              std::shared_ptr<IAsyncStateMachine> stateMachine) {
  if (!awaited) throw std::invalid_argument("AwaitOnCompleted: the task is none");
  if (!stateMachine) throw std::invalid_argument("AwaitOnCompleted: the state machine is none");
  if (!attached_) {
    attached_ = true;
    stateMachine->SetStateMachine(stateMachine);
  }
  // The machine and the builder live in these closures while the task is pending; nothing keeps
  // them once it has completed.
  awaited->OnCompleted([self = shared_from_this(), machine = std::move(stateMachine)] {
    // A task completed while the runtime goes away resumes nothing.
    if (auto* rt = Runtime::TryCurrent())
      rt->dispatcher().Post([self, machine] { self->Step(*machine); });
  });
}

void AsyncTaskMethodBuilder::SetResult(script::ScriptValue value) {
  source_.SetResult(std::move(value));
}

void AsyncTaskMethodBuilder::SetException(std::exception_ptr error) {
  source_.SetException(std::move(error));
}

}  // namespace hs
