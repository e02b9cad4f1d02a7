// A recording native bridge and a runtime in which the SDK bridges talk to it: every native call,
// every callback of the script side and every open / close of the UI lock lands in one list of
// events, in order, so a test compares whole sequences.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "platform/core/frame_loop.h"
#include "platform/core/scene.h"
#include "platform/native/native_bridge.h"
#include "sdk/sdk_manager.h"
#include "support/runtime_fixture.h"

namespace hs::testing {

struct NativeScript {
  std::vector<std::string> events;           // shared with the test's own events
  std::map<std::string, bool> bools;         // "vortaTools.isCN" -> result
  std::map<std::string, std::string> texts;  // "vortaTools.getSha1" -> result
  std::set<std::string> failing;             // calls that throw NativeError
  std::map<std::string, int> fieldReads;     // static field -> times read
  std::set<std::string> emptyFields;         // static fields that hold nothing
};

inline std::string ArgText(const NativeArg& a) {
  if (auto* i = std::get_if<std::int32_t>(&a)) return std::to_string(*i);
  if (auto* b = std::get_if<bool>(&a)) return *b ? "true" : "false";
  if (std::holds_alternative<NullString>(a)) return "(null)";
  return std::get<std::string>(a);
}

class RecordingObject final : public NativeObject {
 public:
  RecordingObject(std::shared_ptr<NativeScript> script, std::string field)
      : script_(std::move(script)), field_(std::move(field)) {}
  void CallVoid(std::string_view method, std::span<const NativeArg> args) override {
    Record(method, args);
  }
  bool CallBool(std::string_view method, std::span<const NativeArg> args) override {
    return script_->bools[Record(method, args)];
  }
  std::string CallString(std::string_view method, std::span<const NativeArg> args) override {
    return script_->texts[Record(method, args)];
  }

 private:
  std::string Record(std::string_view method, std::span<const NativeArg> args) {
    std::string key = field_ + "." + std::string(method);
    std::string call = "native " + key + "(";
    for (size_t i = 0; i < args.size(); ++i) call += (i ? ", " : "") + ArgText(args[i]);
    script_->events.push_back(call + ")");
    if (script_->failing.contains(key)) throw NativeError("SdkManager." + key + ": it failed");
    return key;
  }
  std::shared_ptr<NativeScript> script_;
  std::string field_;
};

class RecordingBridge final : public NativeBridge {
 public:
  explicit RecordingBridge(std::shared_ptr<NativeScript> script) : script_(std::move(script)) {}
  std::shared_ptr<NativeObject> GetStaticObject(std::string_view className,
                                                std::string_view field) override {
    if (className != "com.vorta.sdks.SdkManager")
      throw NativeError("no class " + std::string(className));
    ++script_->fieldReads[std::string(field)];
    if (script_->emptyFields.contains(std::string(field))) return nullptr;
    return std::make_shared<RecordingObject>(script_, std::string(field));
  }

 private:
  std::shared_ptr<NativeScript> script_;
};

// Public members: the steps of the sequence tables drive them.
class SdkTest : public RuntimeTest {
 public:
  SdkTest() : native(std::make_shared<NativeScript>()) {
    NativeBridge::Install(std::make_shared<RecordingBridge>(native));
  }

  std::vector<std::string>& events() { return native->events; }
  Vorta::SdkManager& sdk() { return *Vorta::SdkManager::Instance(); }

  // The lock's callbacks write "open(0)" and "close".
  void RecordLock() {
    sdk().SetUILock([this](float v) { events().push_back("open(" + Num(v) + ")"); },
                    [this] { events().push_back("close"); });
  }
  std::function<void()> Note(std::string what) {
    return [this, what] { events().push_back(what); };
  }

  // Delivers an answer as the native side does: a message to the object "SdkManager".
  void Send(const std::string& method, const std::string& json) {
    GameObject* holder = GameObject::Find("SdkManager");
    ASSERT_NE(holder, nullptr);
    holder->SendMessage(method, json);
  }
  void Event(int type, int flag, const std::string& extend = "") {
    std::string json =
        "{\"eventType\":" + std::to_string(type) + ",\"eventFlag\":" + std::to_string(flag);
    if (!extend.empty()) json += ",\"extend\":" + Quote(extend);
    Send("OnEventMsg", json + "}");
  }
  void Frame(float dt) { player().Step(dt); }

  static std::string Quote(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    return out + "\"";
  }
  static std::string Num(float v) {
    std::string s = std::to_string(v);
    while (s.size() > 1 && s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s;
  }

  std::shared_ptr<NativeScript> native;
};

// One step of a message sequence.
using Step = std::function<void(SdkTest&)>;

// `step` with the native call `call` ("paySdkManager.payByProduct") failing: it must raise.
inline Step Failing(std::string call, Step step) {
  return [=](SdkTest& t) {
    t.native->failing.insert(call);
    EXPECT_THROW(step(t), NativeError);
    t.native->failing.erase(call);
  };
}

}  // namespace hs::testing
