// Message dispatch of the SDK bridges: one "OnEventMsg" login success sent to the "SdkManager"
// object (size check, JSON onto the reused records, the masked info line, dispatch, the account
// JSON onto the login record, the Lua callback, the lock closing). Each round re-arms the login
// (Login and a logout handled without a message); BM_RearmOnly times that part alone, so the
// message costs the difference.
#include <benchmark/benchmark.h>

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/core/runtime.h"
#include "platform/core/scene.h"
#include "platform/data/json_mapper.h"
#include "platform/native/native_bridge.h"
#include "platform/platform_bindings.h"
#include "platform/script/bind.h"
#include "sdk/sdk_bindings.h"
#include "sdk/sdk_manager.h"
#include "sdk/user_sdk_manager.h"

namespace {

using namespace hs;

class QuietObject final : public NativeObject {
 public:
  void CallVoid(std::string_view, std::span<const NativeArg>) override {}
  bool CallBool(std::string_view, std::span<const NativeArg>) override { return false; }
  std::string CallString(std::string_view, std::span<const NativeArg>) override { return {}; }
};

class QuietBridge final : public NativeBridge {
 public:
  std::shared_ptr<NativeObject> GetStaticObject(std::string_view, std::string_view) override {
    return std::make_shared<QuietObject>();
  }
};

const std::string kLoginSucc =
    R"({"eventType":1,"eventFlag":1,"extend":"{\"loginType\":1,\"name\":\"player\",\"openId\":\"9f1c2e7a\",\"accessToken\":\"a1b2c3d4e5f6a7b8c9d0\"}"})";

struct Setup {
  Setup() {
    RuntimeOptions o;
    o.clock = ClockMode::Manual;
    o.workerThreads = 1;
    runtime = std::make_unique<Runtime>(std::move(o));
    runtime->log().SetSink([](LogLevel, std::string_view) {});
    NativeBridge::Install(std::make_shared<QuietBridge>());
    script::ScriptDomainOptions so;
    so.checkStackBalance = false;  // as in release builds
    domain = std::make_unique<script::ScriptDomain>(so);
    domain->RegisterProcedure<bool>();
    domain->RegisterProcedure<float>();
    RegisterPlatformBindings(*domain);
    RegisterSdkBindings(*domain);
    domain->LoadAssembly(R"lua(
      received = 0
      function OnLogin(ret) if ret.accessToken then received = received + 1 end end
    )lua",
                         "bench");
    onLogin = domain->Global("OnLogin").As<Vorta::LoginCallBack>();
    sdk = Vorta::SdkManager::Instance();
    user = sdk->userSdk();
    holder = GameObject::Find("SdkManager");
  }
  ~Setup() {
    onLogin = nullptr;
    user.reset();
    domain.reset();
  }
  void Rearm() {
    user->OnEventMsg(static_cast<int>(Vorta::UserEvent::LogoutSucc), std::nullopt);
    user->Login(Vorta::LoginType::QQLogin, onLogin, 5, nullptr);
  }

  std::unique_ptr<Runtime> runtime;
  std::unique_ptr<script::ScriptDomain> domain;
  Vorta::LoginCallBack onLogin;
  Vorta::SdkManager* sdk = nullptr;
  std::shared_ptr<Vorta::UserSdkManager> user;
  GameObject* holder = nullptr;
};

void BM_LoginSuccessMessage(benchmark::State& state) {
  Setup s;
  for (auto _ : state) {
    s.Rearm();
    s.holder->SendMessage("OnEventMsg", kLoginSucc);
  }
  if (s.domain->Global("received").As<int64_t>() != static_cast<int64_t>(state.iterations()))
    state.SkipWithError("the Lua callback did not receive every login");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LoginSuccessMessage);

void BM_RearmOnly(benchmark::State& state) {
  Setup s;
  for (auto _ : state) s.Rearm();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RearmOnly);

// The decoding step alone: the message onto the reused record.
void BM_DecodeMessageInfo(benchmark::State& state) {
  Vorta::MessageInfo info;
  for (auto _ : state) {
    FromJsonOverwrite(kLoginSucc, info);
    benchmark::DoNotOptimize(info);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeMessageInfo);

}  // namespace

BENCHMARK_MAIN();
