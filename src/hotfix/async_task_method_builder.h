// The host machinery of asynchronous methods written as state machines (a script async method
// reaches it through IAsyncStateMachineAdapter): the builder starts the machine, resumes it on the
// main thread each time a task it awaits completes, and completes the method's own task.
#pragma once

#include <exception>
#include <memory>

#include "platform/core/task.h"
#include "platform/script/script_value.h"

namespace hs {

// An asynchronous method compiled into a state machine: each MoveNext runs it to its next await
// or to its end.
class IAsyncStateMachine {
 public:
  virtual ~IAsyncStateMachine() = default;
  virtual void MoveNext() = 0;
  // Tells the machine which object the builder resumes (the builder's own copy of it).
  virtual void SetStateMachine(std::shared_ptr<IAsyncStateMachine> stateMachine) = 0;
};

class AsyncTaskMethodBuilder : public std::enable_shared_from_this<AsyncTaskMethodBuilder> {
 public:
  static std::shared_ptr<AsyncTaskMethodBuilder> Create();

  // Runs the machine to its first await (or its end) at once, on the caller's thread.
  void Start(std::shared_ptr<IAsyncStateMachine> stateMachine);
  // Resumes the machine once `awaited` completes: posted to the main thread, never run inside
  // whoever completes the task. The first await attaches the machine (SetStateMachine).
  void AwaitOnCompleted(std::shared_ptr<TaskStateBase> awaited,
                        std::shared_ptr<IAsyncStateMachine> stateMachine);
  void SetStateMachine(const std::shared_ptr<IAsyncStateMachine>&) {}

  // Complete the method's task; only the first completion counts.
  void SetResult(script::ScriptValue value);
  void SetException(std::exception_ptr error);

  Task<script::ScriptValue> task() const { return source_.GetTask(); }
  bool IsCompleted() const { return source_.IsCompleted(); }

 private:
  AsyncTaskMethodBuilder() = default;
  // Runs one step; an error that escapes the machine completes the task with it.
  void Step(IAsyncStateMachine& stateMachine);

  TaskCompletionSource<script::ScriptValue> source_;
  bool attached_ = false;
};

}  // namespace hs
