// What script authors write routines and asynchronous methods with, on top of the cross-binding
// adaptors:
//
//   comp:StartCoroutine(Coroutine(function(n)       -- a script iterator over a Lua coroutine
//     coroutine.yield(WaitForEndOfFrame)              -- resumes after this frame's rendering
//     coroutine.yield(WaitForSeconds.new(0.5))        -- scaled game time
//     coroutine.yield(nil)                            -- the next frame
//   end, 3))
//
//   local task = async(function(path)                 -- runs at once, up to its first await
//     local text = await(File.ReadAllTextAsync(path)) -- suspends; resumed on the main thread
//     return #text
//   end, "a.txt")                                     -- a Task the host (or another await) awaits
#pragma once

namespace hs::script {
class ScriptDomain;
}

namespace hs {

// WaitForEndOfFrame, WaitForSeconds and Coroutine(fn, ...). Needs the iterator adaptor
// (CoroutineAdapter) for script iterators to reach the routine runner.
void RegisterScriptRoutines(script::ScriptDomain& domain);

// IAsyncStateMachine, AsyncTaskMethodBuilder, async(fn, ...) and await(task); and script async
// functions (run as by async) and their tasks where host code takes a Task<T> of a plain value.
// Needs the state machine adaptor (IAsyncStateMachineAdapter).
void RegisterScriptAsync(script::ScriptDomain& domain);

}  // namespace hs
