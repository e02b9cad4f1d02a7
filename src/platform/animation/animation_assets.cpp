/*
 * Turns JSON bytes into animation clips and animator controllers, and plugs both parsers into the
 * resource and bundle loaders. A Reader checks the document's size, nesting and version, then its
 * helpers take values out while building a path such as curves[0].keys[2] for error texts. A
 * controller builds its clips first, since states refer to them by name, and the default state is
 * checked last against the finished states. Clips given by path go through a resolver, which for
 * registered loaders searches loaded bundles and then resources. Format faults end in an
 * AnimationFormatError, so a half-filled object is not returned.
 */
#include "platform/animation/animation_assets.h"

#include <cmath>
#include <initializer_list>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>

#include "platform/content/asset_bundle.h"
#include "platform/content/resources.h"
#include "platform/core/runtime.h"
#include "platform/data/text_case.h"

namespace hs {

namespace {

using json = nlohmann::json;

// Reads one file, naming it and the place of every fault.
class Reader {
 public:
  Reader(std::string kind, std::string name)
      : what_(std::move(kind) + " '" + std::move(name) + "'") {}

  // Being noreturn, it lets callers use an iterator or pointer straight after the check that calls
  // it. A message reads like "animation clip 'walk': curves[0].keys[2][0]: a key's time cannot be
  // negative".
  [[noreturn]] void Fail(const std::string& where, const std::string& why) const {
    throw AnimationFormatError(what_ + ": " + where + ": " + why);
  }

  // The version key also tells the two formats apart: a clip document handed to the controller
  // parser has no "controller" member and fails here. The size is tested before parsing, so an
  // oversized input costs no parse.
  json Document(std::span<const uint8_t> bytes, std::string_view versionKey) const {
    if (bytes.size() > AnimationAssets::MaxBytes)
      Fail("file", "larger than " + std::to_string(AnimationAssets::MaxBytes) + " bytes");
    // The deepest document of either format: a controller's inline clip's curve keys.
    constexpr int kMaxJsonDepth = 8;
    // The root object starts at depth 0, so the numbers in an inline clip's key sit at depth 7
    // (clips, clip, curves, curve, keys, key), within the limit. Returning false makes the parser
    // drop values instead of storing them.
    bool tooDeep = false;
    json doc = json::parse(
        bytes.begin(), bytes.end(),
        [&](int depth, json::parse_event_t, json&) {
          if (depth > kMaxJsonDepth) tooDeep = true;
          return !tooDeep;
        },
        false);
    // Tested before is_discarded, because a document refused for its depth may also come back
    // discarded and would then be reported as malformed JSON.
    if (tooDeep) Fail("file", "nests deeper than " + std::to_string(kMaxJsonDepth) + " levels");
    if (doc.is_discarded() || !doc.is_object()) Fail("file", "not a JSON object");
    auto version = doc.find(versionKey);
    if (version == doc.end() || !version->is_number_integer() ||
        version->get<int64_t>() != AnimationAssets::FormatVersion)
      Fail("file", "\"" + std::string(versionKey) + "\" must be " +
                       std::to_string(AnimationAssets::FormatVersion));
    return doc;
  }

  // Refusing unknown members turns a misspelt optional one, such as "framerate", into an error
  // instead of a silently kept default.
  void Only(const json& j, std::initializer_list<std::string_view> known,
            const std::string& where) const {
    if (!j.is_object()) Fail(where, "not a JSON object");
    for (auto it = j.begin(); it != j.end(); ++it) {
      bool ok = false;
      for (auto k : known) ok = ok || it.key() == k;
      if (!ok) Fail(where, "unknown member \"" + it.key() + "\"");
    }
  }

  float Number(const json& j, const std::string& where) const {
    if (!j.is_number()) Fail(where, "a number expected");
    const double v = j.get<double>();
    // The range is tested on the double, since converting a value beyond float's range is
    // undefined. 1e39 fails here, while a tiny 1e-50 passes and rounds to 0.
    if (!std::isfinite(v) || std::fabs(v) > std::numeric_limits<float>::max())
      Fail(where, "out of the float range");
    return static_cast<float>(v);
  }

  std::string Text(const json& j, const std::string& where) const {
    if (!j.is_string()) Fail(where, "a text expected");
    auto s = j.get<std::string>();
    if (s.size() > AnimationAssets::MaxNameBytes)
      Fail(where, "longer than " + std::to_string(AnimationAssets::MaxNameBytes) + " bytes");
    return s;
  }

  // Null means the member is absent, which callers tell apart from an empty array. The pointer
  // refers into the parent, so the document must outlive it.
  const json* Array(const json& parent, std::string_view key, size_t max,
                    const std::string& where) const {
    auto it = parent.find(key);
    if (it == parent.end()) return nullptr;
    if (!it->is_array()) Fail(where, "an array expected");
    if (it->size() > max) Fail(where, "more than " + std::to_string(max) + " entries");
    return &*it;
  }

  // Fills `clip` from a clip object (a file's document or a controller's inline clip).
  void Clip(AnimationClip& clip, const json& j, const std::string& at,
            std::initializer_list<std::string_view> members) const {
    Only(j, members, at.empty() ? "file" : at);
    const std::string pre = at.empty() ? "" : at + ".";
    // One key budget is shared by all curves of the clip. Each curve may take at most what is
    // left: with a limit of 100 and 60 used, the next may have 40. That cap also keeps the
    // subtraction below from wrapping.
    size_t keyCount = 0;
    if (const json* curves = Array(j, "curves", AnimationAssets::MaxCurves, pre + "curves")) {
      for (size_t i = 0; i < curves->size(); ++i) {
        const json& c = (*curves)[i];
        const std::string w = pre + "curves[" + std::to_string(i) + "]";
        Only(c, {"path", "property", "keys"}, w);
        std::string path;
        // Without a "path" the curve is stored under the empty path.
        if (auto p = c.find("path"); p != c.end()) path = Text(*p, w + ".path");
        auto prop = c.find("property");
        if (prop == c.end()) Fail(w, "no \"property\"");
        auto property = ParseAnimatedProperty(Text(*prop, w + ".property"));
        if (!property)
          Fail(w + ".property", "unknown property \"" + prop->get<std::string>() +
                                    "\" (localPosition, localRotation, localEulerAngles or "
                                    "localScale, then .x, .y, .z or .w)");
        const json* keys = Array(c, "keys", AnimationAssets::MaxKeys - keyCount, w + ".keys");
        if (!keys || keys->empty()) Fail(w, "no \"keys\"");
        keyCount += keys->size();
        std::vector<Keyframe> frames;
        frames.reserve(keys->size());
        for (size_t k = 0; k < keys->size(); ++k) {
          const json& key = (*keys)[k];
          const std::string kw = w + ".keys[" + std::to_string(k) + "]";
          // [0.5, 2] is value 2 at time 0.5 with Keyframe's default tangents; [0.5, 2, 0, 1] adds
          // an in tangent of 0 and an out tangent of 1. Three entries are refused, as one tangent
          // alone would be ambiguous.
          if (!key.is_array() || (key.size() != 2 && key.size() != 4))
            Fail(kw, "[time, value] or [time, value, inTangent, outTangent] expected");
          Keyframe f;
          f.time = Number(key[0], kw + "[0]");
          f.value = Number(key[1], kw + "[1]");
          if (key.size() == 4) {
            f.inTangent = Number(key[2], kw + "[2]");
            f.outTangent = Number(key[3], kw + "[3]");
          }
          if (f.time < 0) Fail(kw + "[0]", "a key's time cannot be negative");
          frames.push_back(f);
        }
        // Keys are handed over in file order; neither their order nor a repeated path and property
        // is checked here.
        clip.SetCurve(std::move(path), *property, AnimationCurve(std::move(frames)));
      }
    }
    // The setters report bad values as std::invalid_argument. Rewrapping adds the file and clip,
    // though not which of the two members was at fault.
    try {
      if (auto l = j.find("length"); l != j.end()) clip.set_length(Number(*l, pre + "length"));
      if (auto f = j.find("frameRate"); f != j.end())
        clip.set_frameRate(Number(*f, pre + "frameRate"));
    } catch (const std::invalid_argument& e) {
      Fail(pre.empty() ? "file" : at, e.what());
    }
    if (auto l = j.find("loop"); l != j.end()) {
      if (!l->is_boolean()) Fail(pre + "loop", "true or false expected");
      clip.set_isLooping(l->get<bool>());
    }
    // The list is built whole and set in one call, so a clip without "events" keeps whatever
    // events it was constructed with.
    if (const json* events = Array(j, "events", AnimationAssets::MaxEvents, pre + "events")) {
      std::vector<AnimationEvent> list;
      for (size_t i = 0; i < events->size(); ++i) {
        const json& e = (*events)[i];
        const std::string w = pre + "events[" + std::to_string(i) + "]";
        Only(e, {"time", "functionName", "stringParameter", "intParameter", "floatParameter"}, w);
        AnimationEvent ev;
        auto t = e.find("time");
        auto f = e.find("functionName");
        if (t == e.end() || f == e.end()) Fail(w, "\"time\" and \"functionName\" are needed");
        ev.time = Number(*t, w + ".time");
        ev.functionName = Text(*f, w + ".functionName");
        if (auto s = e.find("stringParameter"); s != e.end())
          ev.stringParameter = Text(*s, w + ".stringParameter");
        if (auto n = e.find("intParameter"); n != e.end()) {
          if (!n->is_number_integer() || n->get<int64_t>() < std::numeric_limits<int>::min() ||
              n->get<int64_t>() > std::numeric_limits<int>::max())
            Fail(w + ".intParameter", "a 32-bit integer expected");
          ev.intParameter = n->get<int>();
        }
        if (auto n = e.find("floatParameter"); n != e.end())
          ev.floatParameter = Number(*n, w + ".floatParameter");
        list.push_back(std::move(ev));
      }
      clip.SetEvents(std::move(list));
    }
  }

 private:
  std::string what_;
};

}  // namespace

// "clip" is in the member list because the version number is stored under that key; an inline clip
// has "name" there instead.
std::shared_ptr<AnimationClip> AnimationAssets::ParseClip(const std::string& name,
                                                          std::span<const uint8_t> bytes) {
  Reader r("animation clip", name);
  json doc = r.Document(bytes, "clip");
  auto clip = std::make_shared<AnimationClip>(name);
  r.Clip(*clip, doc, "", {"clip", "length", "frameRate", "loop", "curves", "events"});
  return clip;
}

// The resolver is called for clips given as a path; inline clips are parsed in place with the same
// Reader, so their errors name the controller and the clip's index.
std::shared_ptr<RuntimeAnimatorController> AnimationAssets::ParseController(
    const std::string& name, std::span<const uint8_t> bytes, const ClipResolver& resolve) {
  Reader r("animator controller", name);
  json doc = r.Document(bytes, "controller");
  r.Only(doc, {"controller", "clips", "states", "defaultState"}, "file");
  auto controller = std::make_shared<RuntimeAnimatorController>(name);
  const json* clips = r.Array(doc, "clips", MaxClips, "clips");
  if (!clips || clips->empty()) r.Fail("file", "no \"clips\"");
  for (size_t i = 0; i < clips->size(); ++i) {
    const json& c = (*clips)[i];
    const std::string w = "clips[" + std::to_string(i) + "]";
    std::shared_ptr<AnimationClip> clip;
    if (c.is_string()) {
      std::string path = r.Text(c, w);
      // An empty resolver counts as finding nothing, so a controller parsed without one can use
      // inline clips but fails on a path.
      clip = resolve ? resolve(path) : nullptr;
      if (!clip) r.Fail(w, "no animation clip '" + path + "'");
    } else if (c.is_object()) {
      auto n = c.find("name");
      if (n == c.end()) r.Fail(w, "an inline clip needs a \"name\"");
      clip = std::make_shared<AnimationClip>(r.Text(*n, w + ".name"));
      r.Clip(*clip, c, w, {"name", "length", "frameRate", "loop", "curves", "events"});
    } else {
      r.Fail(w, "a clip path or an inline clip expected");
    }
    controller->AddClip(std::move(clip));
  }
  // An empty "states" array still counts as present: the clips are then not turned into states.
  if (const json* states = r.Array(doc, "states", MaxClips, "states")) {
    for (size_t i = 0; i < states->size(); ++i) {
      const json& s = (*states)[i];
      const std::string w = "states[" + std::to_string(i) + "]";
      r.Only(s, {"name", "clip", "speed"}, w);
      auto n = s.find("name");
      auto c = s.find("clip");
      if (n == s.end() || c == s.end()) r.Fail(w, "\"name\" and \"clip\" are needed");
      AnimatorState state;
      state.name = r.Text(*n, w + ".name");
      // This is matched against the clip's own name, not the path it was listed under in "clips".
      // If two clips share a name, the first in the controller's list is taken.
      const std::string clipName = r.Text(*c, w + ".clip");
      for (const auto& clip : controller->animationClips())
        if (clip->name() == clipName) {
          state.clip = clip;
          break;
        }
      if (!state.clip) r.Fail(w + ".clip", "no clip named '" + clipName + "' in \"clips\"");
      if (auto sp = s.find("speed"); sp != s.end()) state.speed = r.Number(*sp, w + ".speed");
      // Looked up before the state is moved into the controller, while its name is still available
      // for the message.
      if (controller->FindState(state.name))
        r.Fail(w + ".name", "a second state '" + state.name + "'");
      try {
        controller->AddState(std::move(state));
      } catch (const std::invalid_argument& e) {
        r.Fail(w, e.what());
      }
    }
  } else {
    // Without states every clip is a state of its name.
    for (const auto& clip : controller->animationClips())
      if (!controller->FindState(clip->name())) controller->AddState({clip->name(), clip, 1});
  }
  // Must follow the states, including those made from clips, because the name has to exist
  // already. When absent, the controller's own default is left alone.
  if (auto d = doc.find("defaultState"); d != doc.end()) {
    std::string state = r.Text(*d, "defaultState");
    if (!controller->FindState(state)) r.Fail("defaultState", "no state '" + state + "'");
    controller->set_defaultState(std::move(state));
  }
  return controller;
}

// Loaded bundles take precedence over resources. Bundle entries are looked up in lower case under
// assets/resources/ with the clip extension, so "Chars/Walk" becomes "assets/resources/chars/walk"
// plus it, while resources get the path as written. A bundle that has the entry but yields no live
// clip is passed over. The result is null when nothing matches.
std::shared_ptr<AnimationClip> AnimationAssets::FindClip(const std::string& path) {
  const std::string entry =
      "assets/resources/" + text::LowerCase(path) + std::string(ClipExtension);
  for (auto& bundle : AssetBundle::GetAllLoadedAssetBundles())
    if (bundle && bundle->Contains(entry))
      if (auto clip = bundle->LoadAsset<AnimationClip>(entry).lock()) return clip;
  return Runtime::Current().resources().Load<AnimationClip>(path).lock();
}

// Repeated or concurrent calls register once. Resources choose a parser by file extension, bundles
// by object type.
void AnimationAssets::Register() {
  static std::once_flag once;
  std::call_once(once, [] {
    Resources::RegisterDefaultLoader(
        std::string(ClipExtension),
        [](const std::string& name, std::vector<uint8_t> bytes) { return ParseClip(name, bytes); });
    Resources::RegisterDefaultLoader(std::string(ControllerExtension),
                                     [](const std::string& name, std::vector<uint8_t> bytes) {
                                       // FindClip may call Resources::Load while this loader is
                                       // still running, so loading a controller can nest a clip
                                       // load inside it.
                                       return ParseController(name, bytes, &FindClip);
                                     });
    AssetBundle::RegisterObjectMaker(
        BundleObjectType::AnimationClip,
        [](const std::string& name, std::span<const uint8_t> data) -> std::shared_ptr<Object> {
          // The stem becomes the clip's name, and so the text a controller state must use in
          // "clip" to refer to it.
          return ParseClip(AssetBundle::AssetStem(name), data);
        });
    AssetBundle::RegisterObjectMaker(
        BundleObjectType::AnimatorController,
        [](const std::string& name, std::span<const uint8_t> data) -> std::shared_ptr<Object> {
          // FindClip searches the loaded bundles in general, so a controller can use clips from a
          // bundle other than its own if that one is already loaded.
          return ParseController(AssetBundle::AssetStem(name), data, &FindClip);
        });
  });
}

}  // namespace hs
