/*
 * Plays the SDK component in-process. DevBridge hands out a DevObject for a field of the contract
 * table, and the objects of one bridge share one Component, so state set through one handle is
 * seen through the next. A call is checked against the table and logged; bool and string calls
 * return scenario values at once, while void calls can become JSON messages posted later to the
 * bridge's queue. The delay runs on the dispatcher in ordinary play and on frame time in a
 * fixed-frame run. Component state changes at the call, not at the delivery.
 */
#include "platform/native/dev_bridge.h"

#include <chrono>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/core/dispatcher.h"
#include "platform/core/frame_loop.h"
#include "platform/core/log.h"
#include "platform/core/runtime.h"
#include "platform/native/native_signature.h"
#include "platform/native/secret_mask.h"

namespace hs {
namespace {

using Json = nlohmann::json;
using Kind = SdkAnswer::Kind;

// Event families and the codes the component answers with.
enum Family { kUser = 1, kPay = 2, kAd = 3 };

// The method is a view and the JSON is owned: messages are copied into a callback that runs after
// the call has returned, so the method text must outlive it.
struct Message {
  std::string_view method;
  std::string json;
};

// The extend value is a string, so a payload in it is JSON text inside JSON. Event(kAd, 1) gives
// {"eventFlag":1,"eventType":3,"extend":""}, with the keys sorted.
Message Event(int family, int flag, std::string extend = {}) {
  return {kSdkEventMethod,
          Json{{"eventType", family}, {"eventFlag", flag}, {"extend", extend}}.dump()};
}

Message Fail(int family, int flag, const SdkAnswer& a) {
  return {kSdkFailMethod,
          Json{{"eventType", family}, {"eventFlag", flag}, {"code", a.code}, {"message", a.message}}
              .dump()};
}

// The component's state between calls: whether a video waits to be shown.
struct Component {
  SdkScenario scenario;
  bool videoLoaded = false;
};

// The messages one call answers with, as the scenario chooses.
std::vector<Message> Answer(Component& c, std::string_view op, std::span<const NativeArg> args,
                            const SdkAnswer& a) {
  // Leaves before any state changes: a silent showVideo keeps videoLoaded as it was.
  if (a.kind == Kind::Silence) return {};
  const bool ok = a.kind == Kind::Success;
  const bool cancel = a.kind == Kind::Cancel;
  // Families without a cancel code answer a cancel as a failure without its failure message.
  auto fail = [&](int family, int flag) {
    std::vector<Message> m{Event(family, flag)};
    if (!cancel) m.push_back(Fail(family, flag, a));
    return m;
  };
  if (op == "login") {
    if (ok) {
      // The signature check in Call has already made args[0] an int32; std::get would throw on
      // another kind.
      Json extend{{"loginType", std::get<std::int32_t>(args[0])},
                  {"name", c.scenario.name},
                  {"openId", c.scenario.openId},
                  {"accessToken", c.scenario.accessToken}};
      return {Event(kUser, 1, extend.dump())};
    }
    return cancel ? std::vector<Message>{Event(kUser, 3)} : fail(kUser, 2);
  }
  if (op == "logout") return ok ? std::vector<Message>{Event(kUser, 11)} : fail(kUser, 12);
  if (op == "payByProduct") return ok ? std::vector<Message>{Event(kPay, 0)} : fail(kPay, 1);
  if (op == "init") return ok ? std::vector<Message>{Event(kAd, 1)} : fail(kAd, 2);
  if (op == "initVideo") return ok ? std::vector<Message>{Event(kAd, 11)} : fail(kAd, 12);
  if (op == "initBanner") return ok ? std::vector<Message>{Event(kAd, 21)} : fail(kAd, 22);
  // A success takes two calls: the first answers 13 and 14 and sets videoLoaded, the second
  // answers 15, 17 and 101 and clears it, so a third loads again. A failure leaves the flag alone,
  // and the next call goes on from the same step.
  if (op == "showVideo") {
    if (cancel) {
      c.videoLoaded = false;  // closed before the reward
      return {Event(kAd, 15), Event(kAd, 18), Event(kAd, 101)};
    }
    if (!ok) return fail(kAd, 16);
    if (!c.videoLoaded) {
      c.videoLoaded = true;  // the caller shows it once it has loaded
      return {Event(kAd, 13), Event(kAd, 14)};
    }
    c.videoLoaded = false;
    return {Event(kAd, 15), Event(kAd, 17), Event(kAd, 101)};
  }
  if (op == "showBanner")
    return ok ? std::vector<Message>{Event(kAd, 23), Event(kAd, 24), Event(kAd, 25)}
              : fail(kAd, 26);
  return {};  // "exit" answers nothing
}

struct Method {
  std::string_view name;
  std::string_view signature;
};

struct Field {
  std::string_view name;
  std::vector<Method> methods;
};

// Built once and never changed, because each DevObject holds a reference into this vector.
// Signatures are JVM descriptors compared as text, so they must be spelled as NativeSignature
// spells them.
const std::vector<Field>& Contract() {
  static const std::vector<Field> fields = {
      {"userSdkManager", {{"login", "(I)V"}, {"logout", "()V"}, {"exit", "()V"}}},
      {"paySdkManager", {{"payByProduct", "(Ljava/lang/String;)V"}}},
      {"adSdkManager",
       {{"init", "(Ljava/lang/String;)V"},
        {"initVideo", "()V"},
        {"initBanner", "()V"},
        {"showVideo", "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V"},
        {"showBanner", "(Ljava/lang/String;)V"}}},
      {"vortaTools",
       {{"isCN", "()Z"},
        {"joinQQGroup", "(Ljava/lang/String;)Z"},
        {"getMetaDataValue", "(Ljava/lang/String;)Ljava/lang/String;"},
        {"showToast", "(Ljava/lang/String;)V"},
        {"getSha1", "()Ljava/lang/String;"}}},
  };
  return fields;
}

class DevObject final : public NativeObject {
 public:
  DevObject(std::shared_ptr<Component> c, const Field& field) : c_(std::move(c)), field_(field) {}

  void CallVoid(std::string_view method, std::span<const NativeArg> args) override {
    Call(method, args, NativeResult::Void);
  }
  bool CallBool(std::string_view method, std::span<const NativeArg> args) override {
    // Call throws for a method outside the table, so past it the method is isCN or joinQQGroup,
    // the two entries returning Z.
    Call(method, args, NativeResult::Bool);
    if (method == "isCN") return c_->scenario.isCN;
    return c_->scenario.joinQQGroup;
  }
  std::string CallString(std::string_view method, std::span<const NativeArg> args) override {
    Call(method, args, NativeResult::String);
    if (method == "getSha1") return c_->scenario.sha1;
    // What remains here is getMetaDataValue. A null key and a key missing from the scenario both
    // read as an empty string.
    auto* key = std::get_if<std::string>(&args[0]);
    auto it = key ? c_->scenario.metaData.find(*key) : c_->scenario.metaData.end();
    return it == c_->scenario.metaData.end() ? std::string() : it->second;
  }

 private:
  void Call(std::string_view method, std::span<const NativeArg> args, NativeResult result) {
    // The signature comes from the arguments actually passed, so a wrong count or kind fails like
    // an unknown name, before anything is logged or answered.
    auto signature = NativeSignature(args, result);
    bool found = false;
    for (auto& m : field_.methods) found = found || (m.name == method && m.signature == signature);
    if (!found)
      throw NativeError(std::string(kSdkClassName) + "." + std::string(field_.name) +
                        ": no method " + std::string(method) + signature);
    auto& runtime = Runtime::Current();
    runtime.log().Info("native " + DescribeNativeCall(field_.name, method, args));
    if (method == "showToast") {
      auto* text = std::get_if<std::string>(&args[0]);
      runtime.log().Info("toast: " + (text ? *text : std::string("null")));  // as Java joins null
    }
    if (result != NativeResult::Void || method == "showToast") return;

    const SdkAnswer& answer = c_->scenario.AnswerOf(method);
    auto messages = Answer(*c_, method, args, answer);
    if (messages.empty()) return;
    const int delayMs = c_->scenario.DelayOf(answer);
    // The callback owns copies of the messages, since the DevObject may be gone by then; the log
    // is held by reference and must outlive it. The whole sequence repeats: with times 2, a first
    // showVideo posts 13, 14, 13, 14.
    auto deliver = [messages, times = answer.times, &log = runtime.log()] {
      for (int i = 0; i < times; ++i)
        for (auto& m : messages) {
          log.Info("native answer " + std::string(m.method) + " " + MaskSecrets(m.json));
          NativeBridge::PostMessage(kSdkMessageObject, m.method, m.json);
        }
    };
    auto& player = runtime.player();
    if (player.mode() != ClockMode::FixedFrameTime) {
      runtime.dispatcher().After(std::chrono::milliseconds(delayMs), deliver);
      return;
    }
    // A lockstep run plays its frames faster than real time: the stand-in answers after the
    // delay in frame time, so a replayed run gets its answers in the same frames on every machine.
    const double due = player.time().unscaledTime + delayMs / 1000.0;
    // The hook's id is known only once the hook is added, so the lambda shares a cell that is
    // filled afterwards.
    auto id = std::make_shared<int>(0);
    *id = player.AddEndOfFrameHook([&player, due, id, deliver] {
      const auto& t = player.time();
      // Fires one frame ahead, so that the answer is already queued when the frame reaching the
      // due time begins. With 0.02 s frames and due 1.1, the frame at 1.08 delivers; 1e-9 absorbs
      // rounding.
      if (t.unscaledTime + t.unscaledDeltaTime + 1e-9 < due) return;
      player.RemoveEndOfFrameHook(*id);
      deliver();
    });
  }

  std::shared_ptr<Component> c_;
  const Field& field_;
};

class DevBridge final : public NativeBridge {
 public:
  explicit DevBridge(SdkScenario scenario)
      : component_(std::make_shared<Component>(Component{std::move(scenario)})) {}

  std::shared_ptr<NativeObject> GetStaticObject(std::string_view className,
                                                std::string_view field) override {
    if (className != kSdkClassName)
      throw NativeError("native class '" + std::string(className) + "' not found (reading " +
                        std::string(field) + ")");
    for (auto& f : Contract())
      if (f.name == field) return std::make_shared<DevObject>(component_, f);
    throw NativeError(std::string(className) + ": no static field '" + std::string(field) + "'");
  }

 private:
  std::shared_ptr<Component> component_;
};

}  // namespace

std::shared_ptr<NativeBridge> MakeDevNativeBridge(SdkScenario scenario) {
  return std::make_shared<DevBridge>(std::move(scenario));
}

}  // namespace hs
