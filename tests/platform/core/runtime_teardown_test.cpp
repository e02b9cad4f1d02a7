// Runtime teardown: the scene and its routines go while the services still exist, each routine is
// disposed once, services go in reverse order of making, and nothing in teardown throws.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/core/frame_loop.h"
#include "platform/core/runtime.h"
#include "platform/core/scene.h"

namespace hs {
namespace {

std::vector<std::string> gEvents;

// A service state; `Touch` is another service that its destructor reaches, if any.
template <int N, class Touch = void>
struct Service {
  ~Service() {
    gEvents.push_back("service " + std::to_string(N));
    if constexpr (!std::is_void_v<Touch>) Runtime::Current().State<Touch>();
  }
};

class Probe final : public IEnumerator {
 public:
  explicit Probe(std::string name, bool failDispose = false)
      : name_(std::move(name)), failDispose_(failDispose) {}
  bool MoveNext() override { return true; }
  YieldInstruction Current() override { return {}; }
  void Dispose() override {
    gEvents.push_back(name_ + " disposed");
    if (failDispose_) throw std::runtime_error(name_ + " cannot be disposed");
  }

 private:
  std::string name_;
  bool failDispose_;
};

class RuntimeTeardownTest : public ::testing::Test {
 protected:
  RuntimeTeardownTest() {
    gEvents.clear();
    RuntimeOptions o;
    o.workerThreads = 2;
    rt = std::make_unique<Runtime>(std::move(o));
    rt->log().SetSink([this](LogLevel level, std::string_view m) {
      if (level == LogLevel::Error) errors.emplace_back(m);
    });
    runner = GameObject::Create("runner")->AddComponent<Component>();
  }

  std::unique_ptr<Runtime> rt;
  Component* runner = nullptr;
  std::vector<std::string> errors;
};

TEST_F(RuntimeTeardownTest, RoutinesAreDisposedOnceBeforeTheServicesGo) {
  rt->State<Service<1>>();
  runner->StartCoroutine(std::make_shared<Probe>("running"));
  runner->StopCoroutine(runner->StartCoroutine(std::make_shared<Probe>("stopped")));
  rt->State<Service<2>>();
  rt.reset();
  EXPECT_EQ(gEvents, (std::vector<std::string>{"stopped disposed", "running disposed", "service 2",
                                               "service 1"}));
  EXPECT_EQ(errors, std::vector<std::string>{});
}

TEST_F(RuntimeTeardownTest, AServiceReachedFromAnotherOnesTeardownIsMadeAnew) {
  // 1 is made first and goes last; its teardown reaches 2, which is gone by then.
  rt->State<Service<1, Service<2>>>();
  rt->State<Service<2>>();
  rt.reset();
  EXPECT_EQ(gEvents, (std::vector<std::string>{"service 2", "service 1", "service 2"}));
}

TEST_F(RuntimeTeardownTest, AFailingDisposeIsReportedAndTeardownGoesOn) {
  runner->StartCoroutine(std::make_shared<Probe>("failing", true));
  runner->StartCoroutine(std::make_shared<Probe>("next"));
  rt.reset();
  EXPECT_EQ(gEvents, (std::vector<std::string>{"failing disposed", "next disposed"}));
  EXPECT_EQ(errors,
            std::vector<std::string>{"Unhandled error in a routine: failing cannot be disposed"});
}

}  // namespace
}  // namespace hs
