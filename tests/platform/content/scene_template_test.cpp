/*
 * Loads JSON templates into trees of asset objects and checks the result: by reading the tree
 * back, by writing it out and loading it again, and by fetching it through an asset bundle and
 * through a resources folder. Malformed, too deep and too large input must end in an exception
 * whose message is checked as well. Badge is registered as a component kind during static
 * initialisation, so its type name can be resolved before a test runs. kPanel is the sample text
 * that the loading, writing, bundle and resources tests share.
 */
#include "platform/content/scene_template.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/content/asset_bundle.h"
#include "platform/content/resources.h"
#include "platform/core/component_kinds.h"
#include "support/runtime_fixture.h"

namespace hs {
namespace {

namespace fs = std::filesystem;

// Copies the characters alone, with no terminating zero, since the loader and the bundle builder
// are handed bytes.
std::vector<uint8_t> B(std::string_view s) {
  return {s.begin(), s.end()};
}

// A component kind of the tests' own, as a later room would add one.
struct Badge : Component {
  std::string text;
  bool shiny = false;
  // The count is static and outlives a single test, so a test that reads it has to set it to zero
  // first.
  static inline int created = 0;
  void OnCreated() override { ++created; }
};
// Registration is a side effect of initialising this constant. The two functions must agree on the
// member names: whatever the writer emits, the reader has to accept, or written templates would
// not load again.
const bool kBadgeKind = ComponentKinds::Register<Badge>(
    "Badge",
    [](Badge& b, const nlohmann::json& j) {
      // Refuses members outside the list, so a misspelled field such as "colour" becomes an error
      // and is not silently dropped.
      fields::Expect(j, {"text", "shiny"}, "Badge");
      fields::Read(j, "text", b.text);
      fields::Read(j, "shiny", b.shiny);
    },
    [](const Badge& b) {
      return nlohmann::json{{"text", b.text}, {"shiny", b.shiny}};
    });

// The root has no name here, so the name depends on how the text is loaded: "Panel" from the
// argument of Load, "panel" from the bundle path, "Panel" from the file name.
constexpr std::string_view kPanel = R"({"template": 1, "root": {
  "position": [1, 2, 3], "scale": [2, 2, 2],
  "components": [{"type": "Badge", "fields": {"text": "gold", "shiny": true}}],
  "children": [
    {"name": "Icon", "active": false, "rotation": [0, 90, 0]},
    {"name": "Label", "components": [{"type": "Badge"}],
     "children": [{"name": "Shadow"}]}]}})";

using SceneTemplateTest = testing::RuntimeTest;

TEST_F(SceneTemplateTest, BuildsTheDescribedTreeAsAnAssetObject) {
  Badge::created = 0;
  auto root = SceneTemplate::Load("Panel", B(kPanel));
  EXPECT_EQ(root->name(), "Panel");  // the asset's name when the root has none
  EXPECT_TRUE(root->isAsset());
  EXPECT_EQ(root->transform().localPosition(), (Vector3{1, 2, 3}));
  EXPECT_EQ(root->transform().localScale(), (Vector3{2, 2, 2}));
  auto* badge = root->GetComponent<Badge>();
  ASSERT_NE(badge, nullptr);
  EXPECT_EQ(badge->text, "gold");
  EXPECT_TRUE(badge->shiny);
  // Stops the test on a wrong count, because the lines below index children 0 and 1 and use the
  // results at once.
  ASSERT_EQ(root->transform().childCount(), 2);
  GameObject* icon = root->transform().GetChild(0)->gameObject();
  EXPECT_EQ(icon->name(), "Icon");
  EXPECT_FALSE(icon->activeSelf());
  EXPECT_NEAR(icon->transform().localEulerAngles().y, 90, 1e-3);
  GameObject* label = root->transform().GetChild(1)->gameObject();
  EXPECT_EQ(label->GetComponent<Badge>()->text, "");  // absent fields keep the defaults
  EXPECT_EQ(label->transform().GetChild(0)->gameObject()->name(), "Shadow");
  // Asset objects get no hooks and are not in the scene.
  EXPECT_EQ(Badge::created, 0);
  EXPECT_TRUE(rt->scene().objects().empty());
}

TEST_F(SceneTemplateTest, WriteGivesATemplateThatLoadsToTheSameTree) {
  auto first = SceneTemplate::Load("Panel", B(kPanel));
  std::string text = SceneTemplate::Write(*first);
  auto second = SceneTemplate::Load("Panel", B(text));
  // Equal texts show that a second pass changes nothing. Data that Write left out would be missing
  // from both texts alike, so the two searches below also check that the deepest child and a
  // component field are present.
  EXPECT_EQ(SceneTemplate::Write(*second), text);
  EXPECT_NE(text.find("\"Shadow\""), std::string::npos);
  EXPECT_NE(text.find("\"gold\""), std::string::npos);
}

TEST_F(SceneTemplateTest, WriteRefusesObjectsNestedDeeperThanATemplateHolds) {
  // A scene chain, one level deeper than the format allows, and one that fits.
  for (int depth : {SceneTemplate::MaxDepth, SceneTemplate::MaxDepth + 1, 70000}) {
    SCOPED_TRACE(depth);
    GameObject* top = GameObject::Create("link");
    // The chain grows upwards: each new object becomes the parent of the present top. Counting
    // starts at 1 because the first object is already a level, so a depth of 3 takes two passes.
    for (int i = 1; i < depth; ++i) {
      GameObject* p = GameObject::Create("link");
      top->transform().SetParent(&p->transform(), false);
      top = p;
    }
    if (depth <= SceneTemplate::MaxDepth) {
      // The name "link" stands in the written text and therefore wins over the "Chain" given to
      // Load.
      EXPECT_EQ(SceneTemplate::Load("Chain", B(SceneTemplate::Write(*top)))->name(), "link");
    } else {
      try {
        SceneTemplate::Write(*top);
        // A non-fatal failure, so that the chain is still destroyed below and the next depth gets
        // its turn.
        ADD_FAILURE() << "no error";
      } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("nest deeper than 64"), std::string::npos) << e.what();
      }
    }
    Destroy(top);
  }
}

TEST_F(SceneTemplateTest, BadTemplatesAreErrorsThatSayWhereAndWhat) {
  std::string deep = R"({"name": "n"})";
  // Each pass wraps the text in one more parent. The innermost object plus MaxDepth + 1 wrappers
  // makes MaxDepth + 2 levels.
  for (int i = 0; i < SceneTemplate::MaxDepth + 1; ++i) deep = R"({"children": [)" + deep + "]}";
  // The expected text is only a fragment of the message, often the path to the faulty node
  // followed by the reason. The value 1e39 fits a double but not a float, so it has to be refused
  // by range and must not turn into infinity.
  struct Case {
    std::string text;
    std::string expected;
  } cases[] = {
      {"not json", "file: not a JSON object"},
      {R"({"template": 2, "root": {}})", "\"template\" must be 1"},
      {R"({"template": 1})", "no \"root\""},
      {R"({"template": 1, "root": {}, "extra": 1})", "unknown member 'extra'"},
      {R"({"template": 1, "root": {"children": [{"components": [{"type": "Nope"}]}]}})",
       "root.children[0].components[0]: unknown component type 'Nope' (known: "},
      {R"({"template": 1, "root": {"components": [{"type": "Badge", "fields": {"text": 5}}]}})",
       "root.components[0]: component 'Badge': field 'text' must be a string"},
      {R"({"template": 1, "root": {"components": [{"type": "Badge", "fields": {"colour": 1}}]}})",
       "Badge has no field 'colour'"},
      {R"({"template": 1, "root": {"components": [{"type": "Transform"}]}})",
       "the transform is part of every object"},
      {R"({"template": 1, "root": {"position": [1, 2]}})", "root.position: must be an array of 3"},
      {R"({"template": 1, "root": {"position": [1e39, 0, 0]}})",
       "root.position: must be an array of 3 numbers within a float's range"},
      {R"({"template": 1, "root": {"children": [{"rotation": [0, -9e62, 0]}]}})",
       "root.children[0].rotation: must be an array of 3 numbers within"},
      {R"({"template": 1, "root": {"active": "yes"}})", "root.active: must be a boolean"},
      {R"({"template": 1, "root": {"children": [3]}})", "root.children[0]: an object must be"},
      {R"({"template": 1, "root": {"name": "x", "colour": 1}})", "unknown member 'colour'"},
      {R"({"template": 1, "root": )" + deep + "}", "nest deeper than 64"},
  };
  for (auto& c : cases) {
    try {
      SceneTemplate::Load("Bad", B(c.text));
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const std::runtime_error& e) {
      std::string what = e.what();
      // The name passed to Load leads the message for every kind of fault, even when the text is
      // not JSON at all.
      EXPECT_TRUE(what.starts_with("template 'Bad': ")) << what;
      EXPECT_NE(what.find(c.expected), std::string::npos) << what;
    }
  }
}

TEST_F(SceneTemplateTest, ManyObjectsAreRefusedBeforeTheyAreAllMade) {
  std::string text = R"({"template": 1, "root": {"children": [)";
  // The root counts as an object too, so MaxObjects children make a total one past the limit.
  for (size_t i = 0; i < SceneTemplate::MaxObjects; ++i) text += (i ? ",{}" : "{}");
  text += "]}}";
  EXPECT_THROW(
      {
        try {
          SceneTemplate::Load("Big", B(text));
        } catch (const std::runtime_error& e) {
          EXPECT_NE(std::string(e.what()).find("more than 10000 objects"), std::string::npos);
          // EXPECT_THROW looks only at the type, so the message is checked here and the exception
          // passed on. Without this the macro would report that nothing was thrown.
          throw;
        }
      },
      std::runtime_error);
}

TEST_F(SceneTemplateTest, BundlesHoldTemplatesTyped) {
  auto bytes = AssetBundle::Build(
      "assets/resources/ui/panel.prefab",
      {{"assets/resources/ui/panel.prefab", BundleObjectType::SceneTemplate, B(kPanel)}});
  auto bundle = AssetBundle::LoadFromMemory(bytes);
  ASSERT_TRUE(bundle);
  // Asking for the wrong type gives an empty handle, not the template's JSON as text.
  EXPECT_FALSE(bundle->LoadAsset<TextAsset>("assets/resources/ui/panel.prefab"));
  auto root = bundle->LoadAsset<GameObject>("assets/resources/ui/panel.prefab");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->name(), "panel");
  EXPECT_TRUE(root->isAsset());
  EXPECT_EQ(root->transform().childCount(), 2);
  bundle->Unload(false);
  EXPECT_TRUE(root);  // kept when the bundle goes
}

// Creates its own Runtime, because the resources folder is one of the options given at
// construction.
class SceneTemplateResourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folders.
    dir_ = fs::temp_directory_path() / ("hs-template-test-" + std::to_string(::getpid()));
    fs::create_directories(dir_ / "UI");
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // Runtime is created.
    std::ofstream(dir_ / "UI" / "Panel.prefab") << kPanel;
    std::ofstream(dir_ / "Broken.prefab")
        << R"({"template": 1, "root": {"components": [{"type": "Nope"}]}})";
    RuntimeOptions o;
    o.resourcesPath = dir_;
    o.captureLog = true;
    rt_ = std::make_unique<Runtime>(o);
  }
  void TearDown() override {
    // The Runtime goes first, while the folder it was given still exists.
    rt_.reset();
    fs::remove_all(dir_);
  }
  fs::path dir_;
  std::unique_ptr<Runtime> rt_;
};

TEST_F(SceneTemplateResourcesTest, ResourcesLoadTemplatesAsSceneObjects) {
  auto& res = rt_->resources();
  // The file is UI/Panel.prefab, so the lookup ignores case and needs no extension, while the
  // object's name keeps the spelling of the file.
  auto root = res.Load<GameObject>("ui/panel");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->name(), "Panel");
  EXPECT_TRUE(root->isAsset());
  EXPECT_FALSE(res.Load<TextAsset>("ui/panel"));
  EXPECT_EQ(res.Load<GameObject>("UI/Panel").get(), root.get());  // one object per file

  try {
    // A template that cannot be built throws, unlike the request for a wrong type above, which
    // comes back empty.
    res.Load<GameObject>("broken");
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("unknown component type 'Nope'"), std::string::npos);
  }
}

}  // namespace
}  // namespace hs
