// Clip and controller files: what they hold, what is refused, and where they load from (the
// resources folder, bundles, templates naming a controller).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "animation_fixture.h"
#include "platform/animation/animation_assets.h"
#include "platform/content/asset_bundle.h"
#include "platform/content/resources.h"
#include "platform/content/scene_template.h"
#include "platform/core/component_kinds.h"

namespace hs {
namespace {

// A view, not a copy: the text must outlive the parse that reads it.
std::span<const uint8_t> Bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Returns the message of a format error, or "no error", which matches none of the expected texts.
// The names 'C' and 'Walk' are fixed because the messages quote them. The clip lookup finds
// nothing, so a controller naming a clip by path fails here. Exceptions of other types pass
// through and fail the test.
std::string ErrorOf(std::string_view text, bool controller = false) {
  try {
    if (controller)
      AnimationAssets::ParseController("C", Bytes(text),
                                       [](const std::string&) { return nullptr; });
    else
      AnimationAssets::ParseClip("Walk", Bytes(text));
  } catch (const AnimationFormatError& e) {
    return e.what();
  }
  return "no error";
}

// The first curve runs straight from 0 to 2 over one second, with tangents equal to its slope. The
// events are listed out of time order so that sorting can be seen.
constexpr std::string_view kWalk = R"({"clip": 1, "frameRate": 30, "loop": true,
  "curves": [{"path": "", "property": "localPosition.x", "keys": [[0, 0, 2, 2], [1, 2, 2, 2]]},
             {"path": "Arm", "property": "localEulerAngles.z", "keys": [[0.5, 90]]}],
  "events": [{"time": 0.5, "functionName": "Text", "stringParameter": "step"},
             {"time": 0.25, "functionName": "Int", "intParameter": -3, "floatParameter": 1.5}]})";

TEST(AnimationAssetsTest, ClipFileHoldsCurvesEventsAndSettings) {
  auto clip = AnimationAssets::ParseClip("Walk", Bytes(kWalk));
  EXPECT_EQ(clip->name(), "Walk");
  EXPECT_FLOAT_EQ(clip->length(), 1);  // the end of the last curve
  EXPECT_FLOAT_EQ(clip->frameRate(), 30);
  EXPECT_TRUE(clip->isLooping());
  ASSERT_EQ(clip->curves().size(), 2u);
  // Halfway along the line from (0, 0) to (1, 2) the value is 1.
  EXPECT_FLOAT_EQ(clip->curves()[0].curve.Evaluate(0.5f), 1);
  EXPECT_EQ(clip->curves()[1].path, "Arm");
  EXPECT_EQ(clip->curves()[1].property, AnimatedProperty::EulerZ);
  ASSERT_EQ(clip->events().size(), 2u);
  EXPECT_EQ(clip->events()[0].functionName, "Int");  // sorted by time
  EXPECT_EQ(clip->events()[0].intParameter, -3);
  EXPECT_FLOAT_EQ(clip->events()[0].floatParameter, 1.5f);
  EXPECT_EQ(clip->events()[1].stringParameter, "step");

  // A written length wins over the curves: 0.5 stays although the last key is at 2. Leaving out
  // "loop" means not looping, and leaving out "path" is allowed.
  auto shorter = AnimationAssets::ParseClip("S", Bytes(R"({"clip": 1, "length": 0.5,
    "curves": [{"property": "localScale.y", "keys": [[0, 1], [2, 3]]}]})"));
  EXPECT_FLOAT_EQ(shorter->length(), 0.5f);
  EXPECT_FALSE(shorter->isLooping());
}

TEST(AnimationAssetsTest, BadFilesAreRefusedNamingThePlace) {
  // Twenty nested arrays inside the object, well past the limit of 8 levels. The member "x" is
  // unknown too, so the expected message also shows that depth is checked first.
  const std::string deep =
      "{\"clip\": 1, \"x\": " + std::string(20, '[') + std::string(20, ']') + "}";
  // Each case breaks one rule and expects the full message, including the place, such as
  // curves[0].keys[0][1]. The numbers sit beyond their types: 1e39 is above the largest float,
  // about 3.4e38, and 3000000000 is above the 32-bit maximum of 2147483647.
  struct Case {
    std::string text, error;
  } cases[] = {
      {"not json", "animation clip 'Walk': file: not a JSON object"},
      {R"({"clip": 2})", "animation clip 'Walk': file: \"clip\" must be 1"},
      {R"({"clip": 1, "speed": 2})", "animation clip 'Walk': file: unknown member \"speed\""},
      {R"({"clip": 1, "curves": [{"property": "position.x", "keys": [[0, 1]]}]})",
       "animation clip 'Walk': curves[0].property: unknown property \"position.x\" "
       "(localPosition, localRotation, localEulerAngles or localScale, then .x, .y, .z or .w)"},
      {R"({"clip": 1, "curves": [{"property": "localScale.x"}]})",
       "animation clip 'Walk': curves[0]: no \"keys\""},
      {R"({"clip": 1, "curves": [{"property": "localScale.x", "keys": [[-1, 1]]}]})",
       "animation clip 'Walk': curves[0].keys[0][0]: a key's time cannot be negative"},
      {R"({"clip": 1, "curves": [{"property": "localScale.x", "keys": [[0, 1, 2]]}]})",
       "animation clip 'Walk': curves[0].keys[0]: [time, value] or [time, value, inTangent, "
       "outTangent] expected"},
      {R"({"clip": 1, "curves": [{"property": "localScale.x", "keys": [[0, 1e39]]}]})",
       "animation clip 'Walk': curves[0].keys[0][1]: out of the float range"},
      {R"({"clip": 1, "length": -1})",
       "animation clip 'Walk': file: AnimationClip.length must be a finite number of seconds >= 0"},
      {R"({"clip": 1, "events": [{"time": 1}]})",
       "animation clip 'Walk': events[0]: \"time\" and \"functionName\" are needed"},
      {R"({"clip": 1, "events": [{"time": 1, "functionName": "F", "intParameter": 3000000000}]})",
       "animation clip 'Walk': events[0].intParameter: a 32-bit integer expected"},
      {deep, "animation clip 'Walk': file: nests deeper than 8 levels"},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorOf(c.text), c.error) << c.text;

  // One byte over the limit. The text is only spaces, so getting the size message rather than "not
  // a JSON object" shows that size is checked before parsing.
  std::string big(AnimationAssets::MaxBytes + 1, ' ');
  EXPECT_EQ(ErrorOf(big), "animation clip 'Walk': file: larger than 16777216 bytes");
  std::string many = R"({"clip": 1, "events": [)";
  // The loop runs through MaxEvents inclusive, giving 10001 entries for a limit of 10000.
  for (size_t i = 0; i <= AnimationAssets::MaxEvents; ++i)
    many += std::string(i ? "," : "") + R"({"time": 0, "functionName": "F"})";
  EXPECT_EQ(ErrorOf(many + "]}"), "animation clip 'Walk': events: more than 10000 entries");
}

TEST(AnimationAssetsTest, ControllerListsClipsAndStates) {
  auto walk = std::make_shared<AnimationClip>("walk");
  // Records which paths the parser asks its callback for. Inline clips must not appear here, so
  // one path is expected for two clips.
  std::vector<std::string> asked;
  auto c = AnimationAssets::ParseController("Hero", Bytes(R"({"controller": 1,
        "clips": ["anim/walk", {"name": "Idle", "loop": true, "length": 2}],
        "states": [{"name": "Walking", "clip": "walk", "speed": 1.5}, {"name": "Rest", "clip": "Idle"}],
        "defaultState": "Rest"})"),
                                            [&](const std::string& path) {
                                              asked.push_back(path);
                                              return walk;
                                            });
  EXPECT_EQ(asked, (std::vector<std::string>{"anim/walk"}));
  ASSERT_EQ(c->animationClips().size(), 2u);
  // The controller keeps the very clip the callback returned, not a copy. States refer to clips by
  // clip name, so "walk" finds it, not the path "anim/walk".
  EXPECT_EQ(c->animationClips()[0], walk);
  EXPECT_FLOAT_EQ(c->FindClip("Idle")->length(), 2);
  EXPECT_FLOAT_EQ(c->FindState("Walking")->speed, 1.5f);
  // The named default wins although "Walking" is listed first.
  EXPECT_EQ(c->defaultState()->name, "Rest");

  // Without states each clip is a state of its name, the first the default.
  auto plain = AnimationAssets::ParseController(
      "P", Bytes(R"({"controller": 1, "clips": [{"name": "A"}, {"name": "B"}]})"), nullptr);
  // Both clips are inline, so the null callback is never needed.
  EXPECT_EQ(plain->states().size(), 2u);
  EXPECT_EQ(plain->defaultState()->name, "A");

  // ErrorOf's lookup returns null, which is what makes "gone" missing. Errors inside an inline
  // clip are reported under the controller with the clip's place in front, as in clips[0].curves.
  struct Case {
    std::string text, error;
  } cases[] = {
      {R"({"controller": 1})", "animator controller 'C': file: no \"clips\""},
      {R"({"controller": 1, "clips": ["gone"]})",
       "animator controller 'C': clips[0]: no animation clip 'gone'"},
      {R"({"controller": 1, "clips": [{"loop": true}]})",
       "animator controller 'C': clips[0]: an inline clip needs a \"name\""},
      {R"({"controller": 1, "clips": [{"name": "A"}], "states": [{"name": "S", "clip": "B"}]})",
       "animator controller 'C': states[0].clip: no clip named 'B' in \"clips\""},
      {R"({"controller": 1, "clips": [{"name": "A"}], "states": [{"name": "S", "clip": "A"},
         {"name": "S", "clip": "A"}]})",
       "animator controller 'C': states[1].name: a second state 'S'"},
      {R"({"controller": 1, "clips": [{"name": "A"}], "states": [{"name": "S", "clip": "A",
         "speed": -1}]})",
       "animator controller 'C': states[0]: animator state 'S' needs a finite speed >= 0"},
      {R"({"controller": 1, "clips": [{"name": "A"}], "defaultState": "B"})",
       "animator controller 'C': defaultState: no state 'B'"},
      {R"({"controller": 1, "clips": [{"name": "A", "curves": 3}]})",
       "animator controller 'C': clips[0].curves: an array expected"},
  };
  for (const auto& c2 : cases) EXPECT_EQ(ErrorOf(c2.text, true), c2.error) << c2.text;
}

// Replaces the fixture's runtime with one whose resources folder is a temporary directory, so
// tests can write asset files and load them by name.
class AnimationLoadTest : public testing::AnimationTest {
 protected:
  AnimationLoadTest() {
    // The process id and test name keep the folders of tests running in parallel apart.
    dir = std::filesystem::temp_directory_path() /
          ("hs-anim-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir / "Resources" / "Anim");
    RuntimeOptions o;
    o.clock = ClockMode::Manual;
    // Needed by Warnings and Errors, which read the captured log.
    o.captureLog = true;
    o.resourcesPath = dir / "Resources";
    // Emptied first so that the old runtime is gone before the new one is built; assignment alone
    // would have both alive for a moment.
    rt.reset();
    rt = std::make_unique<Runtime>(std::move(o));
  }
  ~AnimationLoadTest() override {
    // The runtime goes before the folder it loads from is deleted.
    rt.reset();
    std::filesystem::remove_all(dir);
  }
  // rel is relative to Resources, and its folder must already exist; the constructor creates just
  // Anim. The temporary stream closes at the end of the statement, so the file is complete on
  // return.
  void Write(const std::string& rel, std::string_view text) {
    std::ofstream(dir / "Resources" / rel) << text;
  }
  std::filesystem::path dir;
};

TEST_F(AnimationLoadTest, ResourcesFolderLoadsClipsAndControllersThatNameThem) {
  Write("Anim/Walk.anim", kWalk);
  Write("Anim/Hero.controller",
        R"({"controller": 1, "clips": ["Anim/Walk"], "states": [{"name": "Go", "clip": "Walk"}]})");
  auto& res = rt->resources();
  // Names leave out the extension, and case does not matter: "anim/walk" finds Anim/Walk.anim.
  auto clip = res.Load<AnimationClip>("anim/walk");
  ASSERT_TRUE(clip);
  auto controller = res.Load<RuntimeAnimatorController>("Anim/Hero");
  ASSERT_TRUE(controller);
  // The controller shares the loaded clip: an event added to one is on the other.
  EXPECT_EQ(controller->animationClips()[0].get(), clip.get());

  // A template's animator names its controller; a clone keeps the name, speed and state.
  Write("Hero.prefab", R"({"template": 1, "root": {"components": [{"type": "Animator",
    "fields": {"controller": "Anim/Hero", "speed": 2, "defaultState": "Go"}}]}})");
  // The prefab was written after the first loads, so the folder must be scanned again before it
  // can be found.
  res.Refresh();
  auto hero = res.Load<GameObject>("Hero");
  ASSERT_TRUE(hero);
  GameObject* live = Instantiate(*hero);
  auto* a = live->GetComponent<Animator>();
  ASSERT_TRUE(a);
  // Added before the first frame, so the events of that frame have a receiver.
  auto* events = live->AddComponent<testing::EventRecorder>();
  EXPECT_EQ(a->controllerName(), "Anim/Hero");
  EXPECT_FLOAT_EQ(a->speed(), 2);
  // One frame of 0.25 seconds at speed 2 moves the state to 0.5. There the curve gives x = 1, and
  // the events at 0.25 and 0.5 have both been passed.
  Frames(1, 0.25f);
  EXPECT_EQ(a->runtimeAnimatorController(), controller.get());
  EXPECT_EQ(a->currentStateName(), "Go");
  EXPECT_DOUBLE_EQ(a->stateTime(), 0.5);
  EXPECT_NEAR(live->transform().localPosition().x, 1, 1e-6);
  // Both entries show 0.5, although the first event lies at 0.25: the recorder reads the state
  // time after the whole step, not the event's own time.
  EXPECT_EQ(events->calls, (std::vector<std::string>{"Int:-3@0.500000", "Text:step@0.500000"}));

  // A name that finds nothing is one warning, and the animator stays still.
  auto* lost = GameObject::Create("Lost")->AddComponent<Animator>();
  lost->set_controllerName("Anim/Nope");
  // Two frames, so a warning repeated per frame would show up as a second entry.
  Frames(2, 0.25f);
  EXPECT_EQ(Warnings(),
            (std::vector<std::string>{"Animator of 'Lost': no animator controller 'Anim/Nope'"}));
  EXPECT_TRUE(Errors().empty());
}

TEST_F(AnimationLoadTest, BundlesHoldClipsAndControllersAsTheirTypes) {
  const std::string clipPath = "assets/resources/anim/walk.anim";
  const std::string controllerPath = "assets/resources/anim/hero.controller";
  // Clip and controller are placed in separate bundles, so the controller's reference has to cross
  // from one to the other.
  auto clipBundle = AssetBundle::LoadFromMemory(AssetBundle::Build(
      clipPath, {{clipPath, BundleObjectType::AnimationClip, {kWalk.begin(), kWalk.end()}}}));
  std::string controllerText = R"({"controller": 1, "clips": ["anim/walk"]})";
  auto controllerBundle = AssetBundle::LoadFromMemory(
      AssetBundle::Build(controllerPath, {{controllerPath,
                                           BundleObjectType::AnimatorController,
                                           {controllerText.begin(), controllerText.end()}}}));
  ASSERT_TRUE(clipBundle && controllerBundle);
  // The controller's clip comes from the loaded bundle that holds it.
  auto controller = controllerBundle->LoadAsset<RuntimeAnimatorController>(controllerPath);
  ASSERT_TRUE(controller);
  // The name is the file name without folder or extension.
  EXPECT_EQ(controller->name(), "hero");
  auto clip = clipBundle->LoadAsset<AnimationClip>(clipPath);
  // The controller was loaded first and pulled the clip in; loading the clip directly afterwards
  // must give that same object.
  EXPECT_EQ(controller->animationClips()[0].get(), clip.get());
  // The file lists no states, so the clip's own name becomes the default state.
  EXPECT_EQ(controller->defaultState()->name, "walk");

  // A damaged entry is an error of the load naming it.
  std::string bad = R"({"clip": 1, "loop": 3})";
  auto badBundle = AssetBundle::LoadFromMemory(AssetBundle::Build(
      "b", {{"b.anim", BundleObjectType::AnimationClip, {bad.begin(), bad.end()}}}));
  // Building and opening the bundle do not parse the entry; the non-boolean "loop" is noticed when
  // the asset is loaded.
  EXPECT_THROW(badBundle->LoadAsset<AnimationClip>("b.anim"), AnimationFormatError);
  // Done in the test body, while the fixture's runtime still exists.
  AssetBundle::UnloadAllAssetBundles(false);
}

}  // namespace
}  // namespace hs
