#include "platform/core/frame_loop.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <thread>

#include "platform/core/log.h"
#include "platform/core/scene.h"

namespace hs {

namespace {

// A routine's own Dispose may fail (a script fault); it is reported like a failing step, and the
// runner goes on: stopping routines is part of teardown, which must not throw.
void DisposeQuietly(IEnumerator& routine) noexcept {
  try {
    routine.Dispose();
  } catch (const std::exception& e) {
    Log::LogError(std::string("Unhandled error in a routine: ") + e.what());
  } catch (...) {
  }
}

}  // namespace

Player::Player(Runtime& runtime, ClockMode mode, double targetFrameRate)
    : runtime_(runtime), mode_(mode), targetFrameRate_(targetFrameRate) {
  start_ = Dispatcher::Clock::now();
  lastFrame_ = start_;
}

Player::~Player() = default;

Dispatcher::TimePoint Player::RealNow() const {
  if (mode_ == ClockMode::Manual) return start_ + manualElapsed_;
  return Dispatcher::Clock::now();
}

float CheckTimeScale(std::string_view name, double scale) {
  if (std::isnan(scale) || scale < 0)
    throw std::invalid_argument(std::string(name) + " must not be negative or NaN");
  if (scale > std::numeric_limits<float>::max())
    throw std::invalid_argument(std::string(name) + " must be finite and at most 3.4e38");
  return static_cast<float>(scale);
}

void Player::SetTimeScale(double scale) {
  time_.timeScale = CheckTimeScale("Time.timeScale", scale);
}

void Player::SetFixedDeltaTime(double seconds) {
  if (!(seconds > 0) || seconds > std::numeric_limits<float>::max() ||
      !(static_cast<float>(seconds) > 0))
    throw std::invalid_argument("Time.fixedDeltaTime must be a positive finite number");
  time_.fixedDeltaTime = static_cast<float>(seconds);
}

void Player::Step(float dt) {
  auto& scene = runtime_.scene();
  auto& dispatcher = runtime_.dispatcher();

  // 1. Time.
  float unscaled;
  const bool fixedFrame = mode_ == ClockMode::FixedFrameTime;
  if (fixedFrame) {
    unscaled = static_cast<float>(runtime_.options().frameTime);
  } else if (mode_ == ClockMode::Manual) {
    manualElapsed_ +=
        std::chrono::duration_cast<Dispatcher::Clock::duration>(std::chrono::duration<double>(dt));
    unscaled = dt;
  } else {
    auto now = Dispatcher::Clock::now();
    unscaled = std::chrono::duration<float>(now - lastFrame_).count();
    lastFrame_ = now;
  }
  if (time_.frameCount == 0 && mode_ != ClockMode::Manual && !fixedFrame) unscaled = 0;
  time_.frameCount++;
  ++frameNumber_;
  phase_ = Phase::Update;
  time_.unscaledDeltaTime = unscaled;
  time_.unscaledTime += unscaled;
  // A fixed frame time is exact by request, so the cap on a slow frame does not apply to it.
  float scaledDt =
      (fixedFrame ? unscaled : std::min(unscaled, time_.maximumDeltaTime)) * time_.timeScale;
  time_.deltaTime = scaledDt;
  time_.time += scaledDt;

  // 2. Fixed steps, a bounded number per frame: the backlog that a huge time scale or a tiny fixed
  // step leaves is dropped, not carried into the next frames. A step too small to move fixedTime
  // at its magnitude is no step.
  if (time_.fixedDeltaTime > 0) {
    int steps = 0;
    for (double next = time_.fixedTime + time_.fixedDeltaTime;
         next <= time_.time && next > time_.fixedTime;
         next = time_.fixedTime + time_.fixedDeltaTime) {
      if (steps++ >= time_.maximumFixedSteps) {
        time_.fixedTime = time_.time;
        break;
      }
      time_.fixedTime = next;
      scene.ForEachActive([](Component& c) { c.OnFixedStep(); });
      // By index, each pass copied before it runs: a pass may add or remove passes.
      for (size_t i = 0; i < fixedStepPasses_.size(); ++i) {
        auto pass = fixedStepPasses_[i].second;
        pass();
      }
    }
  }

  // 3-4. First-frame hooks, the pointer input, then the frame hooks.
  scene.RunFirstFrameHooks();
  if (inputPass_) inputPass_();
  scene.ForEachActive([](Component& c) {
    if (c.started_) c.OnFrame();
  });

  // 5. Messages queued for the scene, then main-thread continuations: posted work, real-time
  // timers, the tracked work of a lockstep frame, frame and game-time waits.
  for (auto& pass : messagePasses_) pass();
  dispatcher.RunPending();
  if (fixedFrame) SettleTracked();
  ResumeFrameWaits();

  // 6. Routine steps, then the animators.
  StepRoutines(Coroutine::Wait::NextFrame);
  for (auto& pass : animationPasses_) pass();

  // 7. Late frame hooks.
  scene.ForEachActive([](Component& c) {
    if (c.started_) c.OnLateFrame();
  });

  // 8. Rendering and the immediate-mode GUI pass, then the frame is shown.
  phase_ = Phase::Render;
  for (auto& pass : renderPasses_) pass();
  phase_ = Phase::Gui;
  scene.ForEachActive([](Component& c) {
    if (c.started_) c.OnDrawGui();
  });
  phase_ = Phase::Present;
  RunHooks(presentPasses_);

  // 9. End of frame.
  phase_ = Phase::EndOfFrame;
  ResumeEndOfFrameWaits();
  StepRoutines(Coroutine::Wait::EndOfFrame);

  // 10. Deferred removals.
  scene.Collect();
  std::erase_if(routines_, [](const std::shared_ptr<Coroutine>& c) { return c->done_; });

  // 11. End-of-frame hooks.
  RunHooks(endOfFrameHooks_);
}

// On a copy: a hook may add hooks (they run from the next frame) or remove them (they do not run
// any more).
void Player::RunHooks(const std::vector<std::pair<int, std::function<void()>>>& list) {
  if (list.empty()) return;
  auto hooks = list;
  for (auto& [id, hook] : hooks) {
    const bool registered =
        std::any_of(list.begin(), list.end(), [id = id](const auto& h) { return h.first == id; });
    if (registered) hook();
  }
}

int Player::AddPresentPass(std::function<void()> fn) {
  presentPasses_.emplace_back(++nextHookId_, std::move(fn));
  return nextHookId_;
}

void Player::RemovePresentPass(int id) {
  std::erase_if(presentPasses_, [id](const auto& pass) { return pass.first == id; });
}

int Player::AddEndOfFrameHook(std::function<void()> fn) {
  endOfFrameHooks_.emplace_back(++nextHookId_, std::move(fn));
  return nextHookId_;
}

void Player::RemoveEndOfFrameHook(int id) {
  std::erase_if(endOfFrameHooks_, [id](const auto& hook) { return hook.first == id; });
}

int Player::AddFixedStepPass(std::function<void()> fn) {
  fixedStepPasses_.emplace_back(++nextHookId_, std::move(fn));
  return nextHookId_;
}

void Player::RemoveFixedStepPass(int id) {
  std::erase_if(fixedStepPasses_, [id](const auto& pass) { return pass.first == id; });
}

// Lockstep: the frame waits here for the work it started off the main thread (and for what their
// continuations start in turn), so each continuation runs in the same frame on every machine,
// however loaded. A chain of waits that never ends (a script reading files in a loop) goes on in
// the next frame after a fixed number of rounds, the same on every machine.
void Player::SettleTracked() {
  static constexpr int kMaxRounds = 10000;
  auto& dispatcher = runtime_.dispatcher();
  const double patience = std::clamp(runtime_.settings().lockstepWaitSeconds, 0.0, 86400.0);
  const auto deadline =
      Dispatcher::Clock::now() + std::chrono::duration_cast<Dispatcher::Clock::duration>(
                                     std::chrono::duration<double>(patience));
  for (int round = 0; round < kMaxRounds; ++round) {
    Dispatcher::Settled settled = dispatcher.RunTracked(deadline);
    if (settled.abandoned > 0) {
      char seconds[32];
      std::snprintf(seconds, sizeof seconds, "%g", patience);
      Log::LogWarning(std::string("Engine work has run for more than ") + seconds + " s: frame " +
                      std::to_string(frameNumber_) +
                      " goes on without it, and this run may not repeat on another machine");
    }
    if (settled.ran == 0) break;
    // What the continuations posted (a script's next step after its await) may start more.
    dispatcher.RunPending();
  }
}

void Player::ResumeFrameWaits() {
  auto next = std::move(nextFrame_);
  nextFrame_.clear();
  for (auto h : next) h.resume();

  double now = time_.time;
  std::vector<std::coroutine_handle<>> due;
  std::erase_if(gameTimeWaits_, [&](auto& w) {
    if (w.first > now) return false;
    due.push_back(w.second);
    return true;
  });
  for (auto h : due) h.resume();

  due.clear();
  auto preds = std::move(predicateWaits_);
  predicateWaits_.clear();
  for (auto& [pred, h] : preds) {
    if (pred())
      due.push_back(h);
    else
      predicateWaits_.emplace_back(std::move(pred), h);
  }
  for (auto h : due) h.resume();
}

void Player::ResumeEndOfFrameWaits() {
  auto waits = std::move(endOfFrame_);
  endOfFrame_.clear();
  for (auto h : waits) h.resume();
}

int Player::Run(std::optional<int64_t> maxFrames) {
  int64_t frames = 0;
  auto& dispatcher = runtime_.dispatcher();
  auto nextDue = Dispatcher::Clock::now();
  while (!quitRequested_ && (!maxFrames || frames < *maxFrames)) {
    Step(1.0f / static_cast<float>(targetFrameRate_ > 0 ? targetFrameRate_ : 60.0));
    ++frames;
    if (quitRequested_) break;
    if (mode_ == ClockMode::Real && targetFrameRate_ > 0) {
      auto period = std::chrono::duration_cast<Dispatcher::Clock::duration>(
          std::chrono::duration<double>(1.0 / targetFrameRate_));
      nextDue += period;
      auto now = Dispatcher::Clock::now();
      if (nextDue < now) nextDue = now;  // a slow frame does not make the next ones rush
      // Idle: serve posted work and real-time timers until the next frame is due.
      while (Dispatcher::Clock::now() < nextDue && !quitRequested_) dispatcher.WaitAndRun(nextDue);
    } else {
      dispatcher.RunPending();
      // A job that no worker has taken yet may be waiting for this very CPU (a new thread starts
      // on its creator's): an unthrottled loop that kept it would wait for the scheduler's tick.
      if (runtime_.workers().HasQueued()) std::this_thread::yield();
    }
  }
  return exitCode_;
}

bool Player::RunUntil(const std::function<bool()>& done, int maxFrames, float dt) {
  auto& dispatcher = runtime_.dispatcher();
  for (int i = 0; i < maxFrames; ++i) {
    if (done()) return true;
    // Give worker results a moment to arrive before the frame that would resume them.
    dispatcher.WaitAndRun(Dispatcher::Clock::now() + std::chrono::milliseconds(1));
    if (done()) return true;
    Step(dt);
  }
  return done();
}

void Player::ClearWaits() {
  nextFrame_.clear();
  endOfFrame_.clear();
  gameTimeWaits_.clear();
  predicateWaits_.clear();
  // Routines that ended were disposed then; the others once, here.
  std::vector<std::shared_ptr<Coroutine>> running;
  for (auto& c : routines_)
    if (!std::exchange(c->done_, true)) running.push_back(c);
  auto routines = std::move(routines_);
  routines_.clear();
  for (auto& c : running)
    if (c->routine) DisposeQuietly(*c->routine);
  for (auto& c : routines) {
    c->routine.reset();
    c->child.reset();
    c->parent.reset();
  }
}

// ---- Routine runner -------------------------------------------------------------------------

std::shared_ptr<Coroutine> Player::StartCoroutine(Component& owner,
                                                  std::shared_ptr<IEnumerator> r) {
  auto c = std::make_shared<Coroutine>();
  c->owner = Ref<Component>(&owner);
  c->routine = std::move(r);
  routines_.push_back(c);
  Advance(c);
  return c;
}

void Player::Finish(const std::shared_ptr<Coroutine>& c) {
  if (c->done_) return;
  c->done_ = true;
  if (c->routine) DisposeQuietly(*c->routine);
  if (c->child) {
    auto child = std::move(c->child);
    child->parent.reset();
    Finish(child);
  }
  c->task.reset();
  if (auto parent = std::move(c->parent)) {
    parent->child.reset();
    if (!parent->done_) Advance(parent);
  }
}

void Player::StopCoroutine(const std::shared_ptr<Coroutine>& c) {
  if (!c || c->done_) return;
  // Stopping a nested routine stops the routine that waits for it as well.
  auto top = c;
  while (top->parent) top = top->parent;
  top->parent.reset();
  std::vector<std::shared_ptr<Coroutine>> chain;
  for (auto p = top; p; p = p->child) chain.push_back(p);
  for (auto& p : chain) {
    p->parent.reset();
    p->child.reset();
    if (!p->done_) {
      p->done_ = true;
      if (p->routine) DisposeQuietly(*p->routine);
    }
  }
}

void Player::StopCoroutines(const Component& owner) {
  std::vector<std::shared_ptr<Coroutine>> mine;
  for (auto& c : routines_)
    if (!c->done_ && c->owner.weak().lock().get() == &owner) mine.push_back(c);
  for (auto& c : mine) StopCoroutine(c);
}

// Runs one step of the routine and decides what it waits for.
void Player::Advance(const std::shared_ptr<Coroutine>& c) {
  if (c->done_) return;
  if (!c->owner) {
    StopCoroutine(c);
    return;
  }
  bool more = false;
  c->steppedInFrame = frameNumber_;
  try {
    more = c->routine->MoveNext();
  } catch (const std::exception& e) {
    Log::LogError(std::string("Unhandled error in a routine: ") + e.what());
    more = false;
  }
  if (c->done_) return;  // stopped from inside its own step
  if (!more) {
    Finish(c);
    return;
  }
  Schedule(c);
}

void Player::Schedule(const std::shared_ptr<Coroutine>& c) {
  YieldInstruction y = c->routine->Current();
  if (std::holds_alternative<std::monostate>(y)) {
    c->wait = Coroutine::Wait::NextFrame;
  } else if (std::holds_alternative<WaitForEndOfFrame>(y)) {
    c->wait = Coroutine::Wait::EndOfFrame;
  } else if (auto* s = std::get_if<WaitForSeconds>(&y)) {
    c->wait = Coroutine::Wait::Seconds;
    c->resumeAt = time_.time + s->seconds;
  } else if (auto* nested = std::get_if<std::shared_ptr<IEnumerator>>(&y)) {
    if (!*nested) {
      c->wait = Coroutine::Wait::NextFrame;
      return;
    }
    c->wait = Coroutine::Wait::Nested;
    auto child = std::make_shared<Coroutine>();
    child->owner = c->owner;
    child->routine = *nested;
    child->parent = c;
    c->child = child;
    routines_.push_back(child);
    Advance(child);
  } else if (auto* task = std::get_if<std::shared_ptr<TaskStateBase>>(&y)) {
    if (!*task || (*task)->IsCompleted()) {
      c->wait = Coroutine::Wait::NextFrame;
      return;
    }
    c->wait = Coroutine::Wait::Task;
    c->task = *task;
  }
}

void Player::StepRoutines(Coroutine::Wait stage) {
  // Routines started during this pass wait for the next one.
  std::vector<std::shared_ptr<Coroutine>> snapshot = routines_;
  for (auto& c : snapshot) {
    if (c->done_) continue;
    if (!c->owner || !c->owner->isActiveAndEnabled()) {
      if (!c->owner) StopCoroutine(c);
      continue;
    }
    // One step per frame: a routine that already stepped in this frame (started from a frame hook,
    // a continuation or a callback before this pass) waits for the next one, whatever it waits
    // for. The end-of-frame wait is the one that resumes in the frame of the step that asked.
    bool ready = false;
    if (stage == Coroutine::Wait::EndOfFrame) {
      ready = c->wait == Coroutine::Wait::EndOfFrame;
    } else if (c->steppedInFrame != frameNumber_) {
      switch (c->wait) {
        case Coroutine::Wait::NextFrame:
          ready = true;
          break;
        case Coroutine::Wait::Seconds:
          ready = time_.time >= c->resumeAt;
          break;
        case Coroutine::Wait::Task:
          ready = c->task->IsCompleted();
          break;
        default:
          break;
      }
    }
    if (!ready) continue;
    c->task.reset();
    c->wait = Coroutine::Wait::Step;
    Advance(c);
  }
}

}  // namespace hs
