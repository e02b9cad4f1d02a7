// The SDK manager's decoding of the native side's answers, on any sequence of messages. Each line
// of the input is one message through the native queue: "F" + text to OnFailEventMsg, "E" + text
// to OnEventMsg, any other first byte names a method the manager does not have. A login, a payment,
// a video and a banner are pending when the messages come. Whatever they hold: nothing escapes,
// a refused message leaves the reused record as it was, and no result callback runs twice.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "platform/core/frame_loop.h"
#include "platform/core/runtime.h"
#include "platform/data/json_mapper.h"
#include "platform/native/native_bridge.h"
#include "sdk/ad_sdk_manager.h"
#include "sdk/pay_sdk_manager.h"
#include "sdk/sdk_manager.h"
#include "sdk/user_sdk_manager.h"

namespace {

using namespace hs::Vorta;

// A native side that takes every call and answers nothing of its own.
class QuietObject final : public hs::NativeObject {
 public:
  void CallVoid(std::string_view, std::span<const hs::NativeArg>) override {}
  bool CallBool(std::string_view, std::span<const hs::NativeArg>) override { return false; }
  std::string CallString(std::string_view, std::span<const hs::NativeArg>) override { return {}; }
};

class QuietBridge final : public hs::NativeBridge {
 public:
  std::shared_ptr<hs::NativeObject> GetStaticObject(std::string_view, std::string_view) override {
    return std::make_shared<QuietObject>();
  }
};

struct Calls {
  int login = 0, pay = 0, ad = 0;
};

void Once(int n, const char* which) {
  if (n > 1) Fault("a result callback ran twice", which);
}

template <class T>
std::string Text(const T& record) {
  return hs::ToJson(record);
}

// The record as the manager must leave it: overwritten when the text maps, unchanged otherwise.
template <class T>
std::string Expected(const T& before, const std::string& json) {
  T copy = before;
  if (json.size() > kMaxSdkMessageBytes) return Text(copy);
  try {
    hs::FromJsonOverwrite(json, copy);
  } catch (const hs::JsonError&) {
    return Text(before);
  }
  return Text(copy);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  hs::Runtime& runtime = SharedRuntime();
  static const bool bridged = [] {
    hs::NativeBridge::Install(std::make_shared<QuietBridge>());
    return true;
  }();
  (void)bridged;
  // A manager of its own for every input: the holder goes, and Instance() makes both anew.
  if (hs::GameObject* holder = hs::GameObject::Find(hs::kSdkMessageObject)) hs::Destroy(holder);
  runtime.scene().Collect();
  runtime.log().ClearCapture();
  SdkManager& sdk = *SdkManager::Instance();
  Calls calls;
  sdk.SetFailEventCallBack([](std::shared_ptr<FailInfo>) {});
  sdk.SetUILock([](float) {}, [] {});
  sdk.userSdk()->Login(
      LoginType::QQLogin, [&](std::shared_ptr<LoginRet>) { Once(++calls.login, "login"); }, 5,
      [] {});
  sdk.paySdk()->PayByProduct(
      std::make_shared<ProductInfo>(),
      [&](std::shared_ptr<ProductInfo>) { Once(++calls.pay, "pay"); }, 5, [] {});
  sdk.adSdk()->ShowVideo(
      "adReward", "u1", "x", [&](bool) { Once(++calls.ad, "ad"); }, 5, [] {});
  sdk.adSdk()->ShowBanner("banner", "u1");

  std::string_view rest(reinterpret_cast<const char*>(data), size);
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.empty()) continue;
    std::string value(line.substr(1));
    std::string expectEvent = Text(*sdk.messageInfo());
    std::string expectFail = Text(*sdk.failInfo());
    std::string_view method = "OnNothing";
    if (line[0] == 'E') {
      method = hs::kSdkEventMethod;
      expectEvent = Expected(*sdk.messageInfo(), value);
    } else if (line[0] == 'F') {
      method = hs::kSdkFailMethod;
      expectFail = Expected(*sdk.failInfo(), value);
    }
    bool queued = hs::NativeBridge::PostMessage(hs::kSdkMessageObject, method, value);
    runtime.player().Step(1.0f / 60);
    if (!queued) continue;
    if (Text(*sdk.messageInfo()) != expectEvent)
      Fault("the event record is not as decoded", value + "\n" + Text(*sdk.messageInfo()));
    if (Text(*sdk.failInfo()) != expectFail)
      Fault("the failure record is not as decoded", value + "\n" + Text(*sdk.failInfo()));
  }
  // Past every time-out: the lock closes, and still no callback runs twice.
  for (int i = 0; i < 4; ++i) runtime.player().Step(2);
  return 0;
}
