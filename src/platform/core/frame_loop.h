// The frame loop (`Player`): clocks, frame times, fixed steps, the per-frame passes over the scene,
// the routine runner and the awaitables that resume tasks in a given part of a frame.
#pragma once

#include <chrono>
#include <coroutine>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/core/dispatcher.h"
#include "platform/core/object.h"
#include "platform/core/routine.h"
#include "platform/core/runtime.h"
#include "platform/core/task.h"
#include "platform/core/worker_pool.h"

namespace hs {

class Component;

// Frame clock values, as the script reads them through `Time`.
struct FrameTime {
  float deltaTime = 0;          // scaled seconds of the last frame
  float unscaledDeltaTime = 0;  // real seconds of the last frame
  double time = 0;              // scaled seconds since start, at the start of this frame
  double unscaledTime = 0;      // real seconds since start, at the start of this frame
  float timeScale = 1;
  float fixedDeltaTime = 0.02f;
  double fixedTime = 0;
  int64_t frameCount = 0;
  float maximumDeltaTime = 1.0f / 3.0f;  // a long stall is not replayed as many fixed steps
  int maximumFixedSteps = 1000;          // per frame, whatever the time scale or fixed step
};

// A routine running on a component's runner.
class Coroutine {
 public:
  bool done() const { return done_; }

 private:
  friend class Player;
  enum class Wait { Step, NextFrame, EndOfFrame, Seconds, Nested, Task };
  Ref<Component> owner;
  std::shared_ptr<IEnumerator> routine;
  std::shared_ptr<Coroutine> child;   // a nested routine we wait for
  std::shared_ptr<Coroutine> parent;  // who waits for us
  std::shared_ptr<TaskStateBase> task;
  double resumeAt = 0;
  int64_t steppedInFrame = -1;  // the player's frame number at the last step
  Wait wait = Wait::Step;
  bool done_ = false;
};

// A time scale as a float, or std::invalid_argument naming `name`: NaN, negative and more than the
// largest float are refused.
float CheckTimeScale(std::string_view name, double scale);

class Player {
 public:
  // Where the current frame is: the frame hooks and routines, the render passes and the GUI
  // pass, the present passes, or the end of the frame.
  enum class Phase { Update, Render, Gui, Present, EndOfFrame };

  Player(Runtime& runtime, ClockMode mode, double targetFrameRate);
  ~Player();

  ClockMode mode() const { return mode_; }
  FrameTime& time() { return time_; }
  const FrameTime& time() const { return time_; }
  double targetFrameRate() const { return targetFrameRate_; }
  void set_targetFrameRate(double fps) { targetFrameRate_ = fps; }
  // The script-writable clock settings. Throw std::invalid_argument for a negative, NaN or
  // infinite value, or one that is infinite once stored as a float.
  void SetTimeScale(double scale);
  // Also refuses 0 and values that are 0 once stored as a float.
  void SetFixedDeltaTime(double seconds);

  // Runs one frame. With the manual clock `dt` is the frame's real duration; the real clocks
  // measure it themselves and ignore `dt`.
  void Step(float dt = 1.0f / 60.0f);
  // Runs frames until Quit (or `maxFrames`); returns the exit code. Between frames of the real
  // clock the main thread services posted work until the next frame is due.
  int Run(std::optional<int64_t> maxFrames = std::nullopt);
  // Manual clock helper for tests: steps until `done()` is true or `maxFrames` pass; worker
  // results that are not yet posted are waited for briefly between frames.
  bool RunUntil(const std::function<bool()>& done, int maxFrames = 10000, float dt = 1.0f / 60.0f);

  void Quit(int code) {
    quitRequested_ = true;
    exitCode_ = code;
  }
  bool quitRequested() const { return quitRequested_; }
  // Whether the immediate-mode GUI pass (OnDrawGui) is running.
  bool inGuiPass() const { return phase_ == Phase::Gui; }
  int exitCode() const { return exitCode_; }

  // The real-time clock of this player: the manual clock's accumulated time in tests.
  Dispatcher::TimePoint RealNow() const;

  // Routine runner.
  std::shared_ptr<Coroutine> StartCoroutine(Component& owner, std::shared_ptr<IEnumerator> r);
  void StopCoroutine(const std::shared_ptr<Coroutine>& c);
  void StopCoroutines(const Component& owner);

  // Frame waits used by the awaitables.
  void ResumeNextFrame(std::coroutine_handle<> h) { nextFrame_.push_back(h); }
  void ResumeAtEndOfFrame(std::coroutine_handle<> h) { endOfFrame_.push_back(h); }
  void ResumeAtGameTime(double time, std::coroutine_handle<> h) {
    gameTimeWaits_.push_back({time, h});
  }
  void ResumeWhen(std::function<bool()> pred, std::coroutine_handle<> h) {
    predicateWaits_.push_back({std::move(pred), h});
  }
  // The input pass (the event system's pointer module): once per frame, after the first-frame
  // hooks and before the frame hooks. Setting it again replaces it.
  void SetInputPass(std::function<void()> fn) { inputPass_ = std::move(fn); }
  // Extra passes of later subsystems (rendering, the web transfer poll) at their place in a frame.
  void AddRenderPass(std::function<void()> fn) { renderPasses_.push_back(std::move(fn)); }
  // Animation evaluation: after the routine steps, before the late-frame hooks, so late hooks see
  // this frame's poses.
  void AddAnimationPass(std::function<void()> fn) { animationPasses_.push_back(std::move(fn)); }
  // Passes run after the GUI pass and before the end-of-frame waits: where the frame is shown (a
  // window, `--screenshot`), so what they take has this frame's GUI. The id removes one again.
  int AddPresentPass(std::function<void()> fn);
  void RemovePresentPass(int id);
  Phase phase() const { return phase_; }
  // Frames begun by Step, counted from 1; unlike time().frameCount no caller can change it.
  int64_t frameNumber() const { return frameNumber_; }
  // Hooks run last in every frame, after the deferred removals (the preferences store commits
  // there). The id removes the hook again, also from inside a hook.
  int AddEndOfFrameHook(std::function<void()> fn);
  void RemoveEndOfFrameHook(int id);
  // Passes run in every fixed step right after its OnFixedStep pass (the physics world steps
  // there). The id removes the pass again.
  int AddFixedStepPass(std::function<void()> fn);
  void RemoveFixedStepPass(int id);
  // Passes that hand the scene what other threads queued for it (the native side's messages),
  // run in every frame just before the main-thread continuations.
  void AddMessagePass(std::function<void()> fn) { messagePasses_.push_back(std::move(fn)); }
  // Drops every queued wait without resuming it (runtime teardown).
  void ClearWaits();

 private:
  void Advance(const std::shared_ptr<Coroutine>& c);
  void Schedule(const std::shared_ptr<Coroutine>& c);
  void Finish(const std::shared_ptr<Coroutine>& c);
  void StepRoutines(Coroutine::Wait stage);
  void ResumeFrameWaits();
  void ResumeEndOfFrameWaits();
  void SettleTracked();
  void RunHooks(const std::vector<std::pair<int, std::function<void()>>>& list);

  Runtime& runtime_;
  ClockMode mode_;
  double targetFrameRate_;
  FrameTime time_;
  Dispatcher::TimePoint start_;
  Dispatcher::TimePoint lastFrame_;
  Dispatcher::Clock::duration manualElapsed_{};
  bool quitRequested_ = false;
  int exitCode_ = 0;
  // Counts frames as time_.frameCount does; that one is writable by callers, this one is not.
  int64_t frameNumber_ = 0;
  std::vector<std::shared_ptr<Coroutine>> routines_;
  std::vector<std::coroutine_handle<>> nextFrame_;
  std::vector<std::coroutine_handle<>> endOfFrame_;
  std::vector<std::pair<double, std::coroutine_handle<>>> gameTimeWaits_;
  std::vector<std::pair<std::function<bool()>, std::coroutine_handle<>>> predicateWaits_;
  std::function<void()> inputPass_;
  std::vector<std::function<void()>> renderPasses_;
  std::vector<std::function<void()>> animationPasses_;
  std::vector<std::pair<int, std::function<void()>>> endOfFrameHooks_;
  std::vector<std::pair<int, std::function<void()>>> presentPasses_;
  std::vector<std::pair<int, std::function<void()>>> fixedStepPasses_;
  int nextHookId_ = 0;
  Phase phase_ = Phase::Update;
  std::vector<std::function<void()>> messagePasses_;
};

// ---- Awaitables -----------------------------------------------------------------------------

// Resumes in the next frame's continuation pass.
struct NextFrame {
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) const {
    Runtime::Current().player().ResumeNextFrame(h);
  }
  void await_resume() const noexcept {}
};

// Resumes after this frame's rendering.
struct EndOfFrame {
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) const {
    Runtime::Current().player().ResumeAtEndOfFrame(h);
  }
  void await_resume() const noexcept {}
};

// A real-time wait, serviced also while the main thread idles between frames.
struct Delay {
  std::chrono::milliseconds duration;
  explicit Delay(std::chrono::milliseconds d) : duration(d) {}
  explicit Delay(int ms) : duration(ms) {}
  bool await_ready() const noexcept { return duration.count() <= 0; }
  void await_suspend(std::coroutine_handle<> h) const {
    Runtime::Current().dispatcher().After(duration, [h] { h.resume(); });
  }
  void await_resume() const noexcept {}
};

// Waits for `seconds` of scaled game time.
struct WaitGameSeconds {
  double seconds;
  explicit WaitGameSeconds(double s) : seconds(s) {}
  bool await_ready() const noexcept { return seconds <= 0; }
  void await_suspend(std::coroutine_handle<> h) const {
    auto& p = Runtime::Current().player();
    p.ResumeAtGameTime(p.time().time + seconds, h);
  }
  void await_resume() const noexcept {}
};

// Resumes in the first frame in which `pred` holds.
struct WaitUntil {
  std::function<bool()> pred;
  explicit WaitUntil(std::function<bool()> p) : pred(std::move(p)) {}
  bool await_ready() const { return pred(); }
  void await_suspend(std::coroutine_handle<> h) {
    Runtime::Current().player().ResumeWhen(std::move(pred), h);
  }
  void await_resume() const noexcept {}
};

// Runs `fn` on the worker pool; the awaiting task resumes on the main thread with its result. With
// a fixed frame time it resumes at the next continuations step of a frame, however long the job
// takes (Player::SettleTracked). GCC 12 destroys a lambda or braced aggregate temporary written
// inside a co_await expression twice: name the function first (`auto work = [..] {..}; co_await
// RunOnWorker(work);`). scripts/check_coawait.sh, run by the tests, finds the pattern.
template <class Fn>
auto RunOnWorker(Fn&& function) {
  using F = std::decay_t<Fn>;
  using R = std::invoke_result_t<F&>;
  struct Awaiter {
    F fn;
    std::conditional_t<std::is_void_v<R>, std::monostate, std::optional<R>> result;
    std::exception_ptr error;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) {
      auto& rt = Runtime::Current();
      Dispatcher* d = &rt.dispatcher();
      // Tracked, so that a lockstep frame waits for the job and resumes its task in ticket order.
      const uint64_t ticket = d->Track();
      const bool queued = rt.workers().Submit([this, h, d, ticket] {
        try {
          if constexpr (std::is_void_v<R>)
            fn();
          else
            result.emplace(fn());
        } catch (...) {
          error = std::current_exception();
        }
        d->Finish(ticket, [h] { h.resume(); });
      });
      // A pool that shuts down never resumes the task; no frame may wait for it either.
      if (!queued) d->Finish(ticket, {});
    }
    R await_resume() {
      if (error) std::rethrow_exception(error);
      if constexpr (!std::is_void_v<R>) return std::move(*result);
    }
  };
  return Awaiter{F(std::forward<Fn>(function)), {}, nullptr};
}

}  // namespace hs
