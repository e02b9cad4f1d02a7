/*
 * Checks the UI system end to end: packages described in JSON are added, components are built from
 * them, and layout, fonts, image loading and object lifetime are compared with expected values.
 * The fixture writes a package and a font link into a temporary resources folder, then starts a
 * Runtime on it. The static UIPackage, UIConfig and GRoot calls take no Runtime and work on the
 * one that is alive. Files written after that start are seen once the resources are refreshed.
 * Lifetime checks go through weak handles and the object count, because a raw pointer cannot tell
 * whether its object is gone.
 */
#include "platform/ui/ui_package.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "platform/core/runtime.h"
#include "platform/render/texture.h"

namespace hs {
namespace {

namespace fs = std::filesystem;

// One Health object built from this makes eight objects: the component, its five children, the
// label inside Box and the text inside the inline component. The title and the label name no font
// and so take the default one, while the note asks for a font that the test folder does not have.
constexpr const char* kHealth = R"({
  "name": "Health",
  "components": {
    "Health": {"width": 1080, "height": 2160, "children": [
      {"type": "graph", "name": "back", "width": 1080, "height": 2160, "color": "#000000"},
      {"type": "text", "name": "title", "text": "健康游戏忠告", "fontSize": 40, "x": 0, "y": 100,
       "width": 1080, "height": 60},
      {"type": "text", "name": "note", "text": "n", "font": "Other"},
      {"type": "component", "name": "box", "src": "Box", "x": 10, "y": 20},
      {"type": "component", "name": "inline", "width": 100, "height": 50, "visible": false,
       "children": [{"type": "text", "name": "deep", "text": "d"}]}
    ]},
    "Box": {"width": 500, "height": 300, "children": [{"type": "text", "name": "label"}]}
  }
})";

// Installed by scripts/setup.sh (fonts-noto-cjk).
constexpr const char* kSystemCjkFont = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

// Gives each test its own folder and its own Runtime, so packages, the screen size and captured
// log lines do not carry over from one test to the next.
class UiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    // The random suffix keeps test processes that run at the same time out of each other's
    // folders.
    root_ = fs::temp_directory_path() / ("hs-ui-test-" + std::to_string(rd()));
    // Written before the Runtime is built, so tests can add UI/Health without a refresh.
    Write("UI/Health.json", kHealth);
    // A real font file, as fontconfig reads the project's fonts.
    fs::create_directories(root_ / "Fonts");
    // The link's own name is what the tests look up as a font. Creating the link succeeds even if
    // the target is not installed; the font checks fail later in that case.
    fs::create_symlink(kSystemCjkFont, root_ / "Fonts/SourceHanSansCN-Medium.ttc");
    RuntimeOptions options;
    options.resourcesPath = root_;
    // Warnings() and Infos() below read what this option keeps.
    options.captureLog = true;
    rt_ = std::make_unique<Runtime>(options);
  }
  void TearDown() override {
    // The Runtime goes before the folder it was started on.
    rt_.reset();
    // With an error code, a folder that cannot be deleted does not throw out of the teardown.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  // Creates the missing parent folders first, as opening the stream would not. The temporary
  // stream is closed at the end of its statement, so the content is on disk when this returns.
  void Write(const std::string& rel, std::string_view content) {
    auto p = root_ / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
  }
  // Reading does not use up the captured lines: tests call this several times and expect the same
  // entries.
  std::vector<std::string> Warnings() { return rt_->log().Captured(LogLevel::Warning); }
  std::vector<std::string> Infos() { return rt_->log().Captured(LogLevel::Info); }

  fs::path root_;
  std::unique_ptr<Runtime> rt_;
};

TEST_F(UiTest, ContentScaling) {
  EXPECT_EQ(static_cast<int>(ScreenMatchMode::MatchWidthOrHeight), 0);
  struct Case {
    int screenW, screenH;
    ScreenMatchMode mode;
    // The expected root size is the screen size divided by the scale.
    float scale, rootW, rootH;
  };
  // MatchWidthOrHeight takes the smaller of the two ratios to 1080x2160. For 1080x1920 these are 1
  // and 0.889, so the scale is 0.889 and the root is 1215 wide and 2160 high. For 1080x2400 they
  // are 1 and 1.11, so the scale stays 1 and the root grows to a height of 2400. The two other
  // modes use one ratio, whatever the other says.
  const Case cases[] = {
      {1080, 2160, ScreenMatchMode::MatchWidthOrHeight, 1.0f, 1080, 2160},
      {720, 1440, ScreenMatchMode::MatchWidthOrHeight, 2.0f / 3.0f, 1080, 2160},
      {1080, 1920, ScreenMatchMode::MatchWidthOrHeight, 1920.0f / 2160.0f, 1215, 2160},
      {1440, 2560, ScreenMatchMode::MatchWidthOrHeight, 2560.0f / 2160.0f, 1215, 2160},
      {1080, 2400, ScreenMatchMode::MatchWidthOrHeight, 1.0f, 1080, 2400},
      {2160, 1080, ScreenMatchMode::MatchWidthOrHeight, 0.5f, 4320, 2160},
      {1080, 1920, ScreenMatchMode::MatchWidth, 1.0f, 1080, 1920},
      {1080, 1920, ScreenMatchMode::MatchHeight, 1920.0f / 2160.0f, 1215, 2160},
      {1440, 2560, ScreenMatchMode::MatchWidth, 1440.0f / 1080.0f, 1080, 1920},
  };
  auto* root = GRoot::inst();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.screenW) + "x" + std::to_string(c.screenH) + " mode " +
                 std::to_string(static_cast<int>(c.mode)));
    // Either order of the two settings gives the same result.
    root->SetContentScaleFactor(1080, 2160, c.mode);
    root->SetScreenSize(c.screenW, c.screenH);
    EXPECT_NEAR(root->contentScaleFactor(), c.scale, 1e-5);
    EXPECT_NEAR(root->width(), c.rootW, 0.01);
    EXPECT_NEAR(root->height(), c.rootH, 0.01);
    // A one-pixel screen gives a tiny scale in between, so the check below passes only if the last
    // SetScreenSize computes the scale again.
    root->SetScreenSize(1, 1);
    root->SetContentScaleFactor(1080, 2160, c.mode);
    root->SetScreenSize(c.screenW, c.screenH);
    EXPECT_NEAR(root->contentScaleFactor(), c.scale, 1e-5);
  }
  // A reference size of zero turns scaling off: the factor is 1, although the last case left it at
  // 1.33.
  root->SetContentScaleFactor(0, 0);
  EXPECT_EQ(root->contentScaleFactor(), 1.0f);
  EXPECT_THROW(root->SetScreenSize(0, 100), std::invalid_argument);
}

// The health screen as the launch shows it.
TEST_F(UiTest, HealthScreenShowsAndGoes) {
  // Set before any object is built, as the title names no font and must report this one.
  UIConfig::set_defaultFont("SourceHanSansCN-Medium");
  // This screen makes the root 1215x2160, wider than the component's own 1080, so the size checks
  // below show that MakeFullScreen took the root's size.
  GRoot::inst()->SetScreenSize(1080, 1920);
  GRoot::inst()->SetContentScaleFactor(1080, 2160, ScreenMatchMode::MatchWidthOrHeight);
  auto* pkg = UIPackage::AddPackage("UI/Health");
  ASSERT_NE(pkg, nullptr);
  EXPECT_EQ(pkg->name(), "Health");
  // The path is matched without regard to case, and a package already added is returned again
  // instead of being refused as a duplicate.
  EXPECT_EQ(UIPackage::AddPackage("ui/health"), pkg);

  GObject* obj = UIPackage::CreateObject("Health", "Health");
  ASSERT_NE(obj, nullptr);
  GComponent* health = obj->asCom();
  ASSERT_NE(health, nullptr);
  GRoot::inst()->AddChild(health);
  // The size comes first: a component as large as the root is centered at 0, while centering it at
  // its own width of 1080 would leave it about 67 units to the right.
  health->MakeFullScreen();
  health->Center();
  EXPECT_NEAR(health->width(), 1215, 0.01);
  EXPECT_NEAR(health->height(), 2160, 0.01);
  EXPECT_EQ(health->x(), 0);
  EXPECT_EQ(health->y(), 0);
  EXPECT_EQ(health->parent(), GRoot::inst());

  // Direct children only; the label and the deep text belong to the nested components.
  ASSERT_EQ(health->numChildren(), 5);
  auto* title = health->GetChild("title")->asTextField();
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->text(), "健康游戏忠告");
  EXPECT_EQ(title->font(), "SourceHanSansCN-Medium");
  EXPECT_TRUE(title->fontResolved());
  EXPECT_EQ(title->fontSize(), 40);
  EXPECT_EQ(title->y(), 100);
  EXPECT_EQ(health->GetChild("note")->asTextField()->font(), "Other");

  auto* box = health->GetChild("box")->asCom();
  ASSERT_NE(box, nullptr);
  // The child entry gives a position but no size, so the size of the Box component stands.
  EXPECT_EQ(box->width(), 500);
  EXPECT_EQ(box->x(), 10);
  ASSERT_NE(box->GetChild("label"), nullptr);
  auto* inl = health->GetChild("inline")->asCom();
  ASSERT_NE(inl, nullptr);
  // An invisible component is still built together with its children.
  EXPECT_FALSE(inl->visible());
  EXPECT_EQ(inl->width(), 100);
  ASSERT_NE(inl->GetChild("deep"), nullptr);

  // The font that is not in the resources folder is served by the system's CJK font, which one
  // info line names once; the project's own font needs no word.
  auto again = UIPackage::CreateObject("Health", "Health");
  ASSERT_NE(again, nullptr);
  // The message after << is evaluated only when the check fails, so indexing an empty list does
  // not happen here.
  EXPECT_TRUE(Warnings().empty()) << Warnings()[0];
  EXPECT_EQ(Infos(),
            (std::vector<std::string>{"UI font 'Other' is not in the resources folder; "
                                      "its texts use the system font 'Noto Sans CJK SC'"}));
  using Source = UiSystem::FontChoice::Source;
  // A name in the Fonts folder is served by its file, any other by the system; both answers carry
  // a usable face.
  EXPECT_EQ(rt_->ui().FontFor("SourceHanSansCN-Medium").source, Source::File);
  EXPECT_FALSE(rt_->ui().FontFor("SourceHanSansCN-Medium").face.family.empty());
  EXPECT_EQ(rt_->ui().FontFor("Other").source, Source::System);

  // Handles that read as false once their object is dead. They do not keep it alive, as the checks
  // after Dispose show.
  Ref<GObject> handle(health);
  Ref<GObject> label(box->GetChild("label"));
  size_t before = rt_->ui().objectCount();
  // Leaving the parent only detaches the component. It takes the Dispose below to end it.
  health->RemoveFromParent();
  EXPECT_EQ(GRoot::inst()->numChildren(), 0);
  EXPECT_TRUE(handle);
  health->Dispose();
  EXPECT_FALSE(handle);
  EXPECT_FALSE(label);  // children die with their component
  // Eight objects go: the component, its five children, the label in the box and the deep text.
  // The second Health object is still alive, so the count does not fall to its starting value.
  EXPECT_EQ(rt_->ui().objectCount(), before - 8);
}

TEST_F(UiTest, MissingFontsAreNamedOnceWithTheSystemFontThatServes) {
  UIConfig::set_defaultFont("Missing-Font");
  auto* pkg = UIPackage::AddPackage("UI/Health");
  ASSERT_NE(pkg, nullptr);
  ASSERT_NE(pkg->CreateObject("Health"), nullptr);
  // The label in Box uses the missing default font again and must add no further line.
  ASSERT_NE(pkg->CreateObject("Box"), nullptr);
  EXPECT_TRUE(Warnings().empty());
  auto infos = Infos();
  ASSERT_EQ(infos.size(), 2u);  // Missing-Font and Other, each once
  // The title stands before the note among the children, so the default font is reported first and
  // Other second.
  EXPECT_NE(infos[0].find("'Missing-Font'"), std::string::npos) << infos[0];
  EXPECT_NE(infos[0].find("'Noto Sans CJK SC'"), std::string::npos) << infos[0];
  // False although the system font serves the text: the flag tells whether the font asked for was
  // itself found.
  EXPECT_FALSE(pkg->CreateObject("Box")->asCom()->GetChild("label")->asTextField()->fontResolved());
}

// A file of the font's name that is no font: one warning naming it, and the system font serves.
TEST_F(UiTest, UnreadableFontFileWarnsAndTheSystemFontServes) {
  Write("Fonts/Broken.ttf", "font data");
  // The file was written after the Runtime started, so the resources have to look at the folder
  // again.
  rt_->resources().Refresh();
  // True means that the text can be drawn, here with the system font. The second call checks that
  // the failed file is reported once and not on each use.
  EXPECT_TRUE(rt_->ui().CheckFont("Broken"));
  EXPECT_TRUE(rt_->ui().CheckFont("Broken"));
  ASSERT_EQ(Warnings().size(), 1u);
  EXPECT_NE(Warnings()[0].find("Fonts/Broken.ttf"), std::string::npos) << Warnings()[0];
  EXPECT_EQ(rt_->ui().FontFor("Broken").source, UiSystem::FontChoice::Source::System);
  EXPECT_EQ(rt_->ui().FontFor("Broken").face.family, "Noto Sans CJK SC");
}

TEST_F(UiTest, CenteringAndChildren) {
  auto* root = GRoot::inst();
  root->SetScreenSize(1080, 2160);
  // Reference size and screen are equal, so the scale is 1 and the positions below are plain
  // differences.
  root->SetContentScaleFactor(1080, 2160);
  ASSERT_NE(UIPackage::AddPackage("UI/Health"), nullptr);
  auto* box = UIPackage::CreateObject("Health", "Box");
  ASSERT_NE(box, nullptr);
  box->Center();  // no parent: centered in the root
  // (1080 - 500) / 2 = 290 and (2160 - 300) / 2 = 930.
  EXPECT_EQ(box->x(), 290);
  EXPECT_EQ(box->y(), 930);

  auto* outer = UIPackage::CreateObject("Health", "Box")->asCom();
  outer->SetSize(600, 400);
  outer->AddChild(box);
  box->Center();
  // Now relative to the parent: (600 - 500) / 2 and (400 - 300) / 2 are both 50.
  EXPECT_EQ(box->x(), 50);
  EXPECT_EQ(box->y(), 50);

  // Moving to another parent leaves the first one.
  root->AddChild(outer);
  root->AddChild(box);
  EXPECT_EQ(outer->GetChildIndex(box), -1);
  EXPECT_EQ(box->parent(), root);
  // Adding a child to the parent it already has moves it to the new index. It is not listed twice,
  // so the count stays 2.
  root->AddChildAt(box, 0);
  EXPECT_EQ(root->GetChildAt(0), box);
  EXPECT_EQ(root->numChildren(), 2);

  // The box is a child of the root, so taking the root in would close a loop in the tree. The next
  // two checks do the same with a plain component and with a component added to itself.
  EXPECT_THROW(box->asCom()->AddChild(root), std::invalid_argument);
  outer->AddChild(box);
  EXPECT_THROW(box->asCom()->AddChild(outer), std::invalid_argument);
  EXPECT_THROW(outer->AddChild(outer), std::invalid_argument);
  EXPECT_THROW(outer->AddChild(nullptr), std::invalid_argument);
  // The root belongs to the UI system and cannot be ended by a caller.
  EXPECT_THROW(root->Dispose(), std::logic_error);

  // Disposing also takes the object out of its parent's list; otherwise the parent would keep a
  // pointer to a dead child.
  box->Dispose();
  EXPECT_EQ(outer->GetChildIndex(box), -1);
}

// An unknown name here is answered with null, whereas a package that cannot be added throws.
TEST_F(UiTest, UnknownPackageOrComponentGivesNone) {
  ASSERT_NE(UIPackage::AddPackage("UI/Health"), nullptr);
  EXPECT_EQ(UIPackage::CreateObject("Nope", "Health"), nullptr);
  EXPECT_EQ(UIPackage::CreateObject("Health", "Nope"), nullptr);
  // Unlike the path given to AddPackage, package names are compared with their case.
  EXPECT_EQ(UIPackage::CreateObject("health", "Health"), nullptr);  // names are exact
}

TEST_F(UiTest, BadPackagesAreRefusedWithClearErrors) {
  struct Case {
    const char* path;
    const char* json;  // null: no such file
    // A part of the expected text, searched for anywhere in the exception's message.
    const char* message;
  };
  // The cycle runs through an inline component: A holds B, B holds i, and i holds A again, so the
  // check has to look into nested children too. The last case has a path of its own but a name
  // that is taken.
  const Case cases[] = {
      {"UI/Missing", nullptr, "cannot add UI package 'UI/Missing'"},
      {"UI/Bad", R"({"name": "Bad", )", "UI package 'UI/Bad': invalid JSON"},
      {"UI/Kind", R"({"name": 3})", "UI package 'UI/Kind': JSON value at $.name"},
      {"UI/NoName", R"({"components": {}})", "has no name"},
      {"UI/Type", R"({"name":"T","components":{"C":{"children":[{"type":"button","name":"b"}]}}})",
       "component 'C' child 'b': unknown type 'button'"},
      {"UI/Ref", R"({"name":"R","components":{"C":{"children":[{"type":"component","src":"X"}]}}})",
       "no component 'X'"},
      {"UI/Cycle",
       R"({"name":"Y","components":{
          "A":{"children":[{"type":"component","name":"b","src":"B"}]},
          "B":{"children":[{"type":"component","name":"i","children":[
               {"type":"component","name":"a","src":"A"}]}]}}})",
       "contains itself"},
      {"UI/Image", R"({"name":"I","components":{"C":{"children":[{"type":"image","src":"x"}]}}})",
       "no resource 'x'"},
      {"UI/Twin", R"({"name":"Health","components":{}})", "a UI package named 'Health' is already"},
  };
  // Takes the name Health, which the last case then collides with.
  ASSERT_NE(UIPackage::AddPackage("UI/Health"), nullptr);
  for (const auto& c : cases) {
    if (c.json) Write(std::string(c.path) + ".json", c.json);
  }
  // One refresh after all the files are written covers every case.
  rt_->resources().Refresh();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Caught by hand because the message is checked as well as the type.
    try {
      UIPackage::AddPackage(c.path);
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  // A refused package leaves nothing registered; only UI/Health remains.
  EXPECT_EQ(rt_->ui().packages().size(), 1u);
}

// Packages from description bytes get their resources from the load callback.
TEST_F(UiTest, ImagesAskTheLoadCallbackOnce) {
  const std::string desc =
      R"({"name":"Shop","resources":{"bg":{"file":"shop_bg","extension":".png"}},
    "components":{"Main":{"children":[{"type":"image","name":"art","src":"bg"}]}}})";
  struct Request {
    std::string name, extension, type;
  };
  std::vector<Request> requests;
  auto texture = std::make_shared<TextAsset>("shop_bg", std::nullopt);
  // Handed back by the callback, so the package destroys the texture when it is removed.
  DestroyMethod mode = DestroyMethod::Destroy;
  auto* pkg = UIPackage::AddPackage(
      std::vector<uint8_t>(desc.begin(), desc.end()), "ui://shop/",
      [&](const std::string& name, const std::string& ext, const AssetType& type,
          DestroyMethod& destroyMethod) -> std::shared_ptr<Object> {
        EXPECT_EQ(destroyMethod, DestroyMethod::Unload);  // the default handed in
        requests.push_back({name, ext, type.name()});
        destroyMethod = mode;
        return texture;
      });
  ASSERT_NE(pkg, nullptr);
  EXPECT_TRUE(requests.empty());  // nothing is loaded before an object needs it
  for (int i = 0; i < 2; ++i) {
    auto* main = UIPackage::CreateObject("Shop", "Main");
    ASSERT_NE(main, nullptr);
    auto* art = dynamic_cast<GImage*>(main->asCom()->GetChild("art"));
    ASSERT_NE(art, nullptr);
    EXPECT_EQ(art->texture().get(), texture.get());
  }
  // Two objects and one request: the package keeps what the callback returned and hands it to the
  // second image.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].name, "ui://shop/shop_bg");
  EXPECT_EQ(requests[0].extension, ".png");
  EXPECT_EQ(requests[0].type, "Texture2D");

  EXPECT_TRUE(UIPackage::RemovePackage("Shop"));
  EXPECT_FALSE(UIPackage::RemovePackage("Shop"));
  // The test still holds a pointer, so the memory is there to be asked. Destroy ends the asset
  // even while others hold it.
  EXPECT_FALSE(texture->alive());  // released with Destroy, as the callback asked
}

TEST_F(UiTest, ResourceReleaseFollowsTheDestroyMethod) {
  const std::string desc = R"({"name":"P","resources":{"r":{"file":"f"}},
    "components":{"C":{"children":[{"type":"image","name":"i","src":"r"}]}}})";
  for (auto mode : {DestroyMethod::Unload, DestroyMethod::None, DestroyMethod::Custom}) {
    // Held by the test until the end of the round, so none of these three modes may end the asset.
    auto asset = TextAsset::FromText("f", "");
    UIPackage::AddPackage(std::vector<uint8_t>(desc.begin(), desc.end()), "",
                          [&](const std::string&, const std::string&, const AssetType&,
                              DestroyMethod& m) -> std::shared_ptr<Object> {
                            m = mode;
                            return asset;
                          });
    ASSERT_NE(UIPackage::CreateObject("P", "C"), nullptr);
    // Also frees the name P, which the next round registers again.
    ASSERT_TRUE(UIPackage::RemovePackage("P"));
    EXPECT_TRUE(asset->alive());
  }
}

// What happens to a resource that only its package holds, mode by mode.
TEST_F(UiTest, ReleaseModesOfAResourceOnlyThePackageHolds) {
  const std::string desc = R"({"name":"P","resources":{"r":{"file":"f"}},
    "components":{"C":{"children":[{"type":"image","name":"i","src":"r"}]}}})";
  struct Case {
    DestroyMethod mode;
    bool lives;  // after RemovePackage, with no holder but the package
  };
  const Case cases[] = {{DestroyMethod::Destroy, false},
                        {DestroyMethod::ReleaseTemp, false},
                        {DestroyMethod::Unload, false},
                        {DestroyMethod::None, true},
                        {DestroyMethod::Custom, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    // Tells whether an owner is left without being one itself.
    std::weak_ptr<Object> made;
    UIPackage::AddPackage(std::vector<uint8_t>(desc.begin(), desc.end()), "",
                          [&](const std::string&, const std::string&, const AssetType&,
                              DestroyMethod& m) -> std::shared_ptr<Object> {
                            m = c.mode;
                            // The local pointer ends with the callback, so afterwards the package
                            // side alone keeps the texture.
                            auto t = std::make_shared<Texture2D>("t", 1, 1);
                            made = t;
                            return t;
                          });
    auto* view = UIPackage::CreateObject("P", "C");
    ASSERT_NE(view, nullptr);
    Ref<Object> image(dynamic_cast<GImage*>(view->asCom()->GetChild("i"))->texture());
    ASSERT_TRUE(image);
    // The view and its image are still alive here, so a mode that ends the texture does so
    // although an image shows it: an image does not count as a holder.
    ASSERT_TRUE(UIPackage::RemovePackage("P"));
    EXPECT_EQ(static_cast<bool>(image), c.lives);
    EXPECT_EQ(!made.expired(), c.lives);
    // Disposing an object whose package is already gone has to work too.
    view->Dispose();
  }
}

// A package handed to scripts reads as gone once removed.
TEST_F(UiTest, RemovedPackageIsDead) {
  auto* pkg = UIPackage::AddPackage("UI/Health");
  // The handle follows the package's life; the raw pointer must not be used after the removal.
  Ref<UIPackage> handle(pkg);
  ASSERT_TRUE(handle);
  ASSERT_TRUE(UIPackage::RemovePackage("Health"));
  EXPECT_FALSE(handle);
}

TEST_F(UiTest, ImageResourceFailures) {
  const std::string desc = R"({"name":"P","resources":{"r":{"file":"f"}},
    "components":{"C":{"children":[{"type":"image","name":"i","src":"r"}]}}})";
  std::vector<uint8_t> bytes(desc.begin(), desc.end());

  // No load function: the first request fails, and nothing half-made stays.
  UIPackage::AddPackage(bytes, "", nullptr);
  size_t before = rt_->ui().objectCount();
  EXPECT_THROW(UIPackage::CreateObject("P", "C"), std::runtime_error);
  // The component was under construction when its image failed, and it has to be taken back with
  // it.
  EXPECT_EQ(rt_->ui().objectCount(), before);
  // Frees the name P for the package added next.
  UIPackage::RemovePackage("P");

  // A callback that finds nothing: the image shows nothing and the next object asks again.
  int calls = 0;
  UIPackage::AddPackage(bytes, "",
                        [&](const std::string&, const std::string&, const AssetType&,
                            DestroyMethod&) -> std::shared_ptr<Object> {
                          ++calls;
                          return nullptr;
                        });
  auto* c = UIPackage::CreateObject("P", "C");
  ASSERT_NE(c, nullptr);
  EXPECT_FALSE(dynamic_cast<GImage*>(c->asCom()->GetChild("i"))->texture());
  ASSERT_NE(UIPackage::CreateObject("P", "C"), nullptr);
  // A null answer is not kept, unlike a loaded resource, so the second object causes a second
  // call.
  EXPECT_EQ(calls, 2);
}

TEST_F(UiTest, PackagesFromTheResourcesFolderLoadImagesBesideThem) {
  Write("UI/Shop.json", R"({"name":"Shop","resources":{"bg":{"file":"shop_bg"}},
    "components":{"Main":{"children":[{"type":"image","name":"art","src":"bg"}]}}})");
  // Not a real PNG, which does not matter: the loader registered below ignores the bytes and makes
  // a 2x2 texture.
  Write("UI/shop_bg.png", "png bytes");
  // Images ask for a texture: the folder must read .png files as textures.
  rt_->resources().RegisterLoader(".png", [](const std::string& name, std::vector<uint8_t>) {
    return std::make_shared<Texture2D>(name, 2, 2);
  });
  rt_->resources().Refresh();
  ASSERT_NE(UIPackage::AddPackage("UI/Shop"), nullptr);
  auto* main = UIPackage::CreateObject("Shop", "Main");
  ASSERT_NE(main, nullptr);
  auto* art = dynamic_cast<GImage*>(main->asCom()->GetChild("art"));
  ASSERT_NE(art, nullptr);
  // The same object that a direct load gives, not a second copy. The name is the package's folder
  // joined with the resource's file.
  EXPECT_EQ(art->texture().get(), rt_->resources().Load("UI/shop_bg").get());
  EXPECT_NE(art->texture().get(), nullptr);
}

// The demo project's health screen stays readable by this UI system.
TEST(UiDemo, HealthPackageOfTheDemoLoads) {
  RuntimeOptions options;
  options.resourcesPath = fs::path(HS_SOURCE_DIR) / "samples/demo/Resources";
  options.captureLog = true;
  Runtime rt(options);
  ASSERT_NE(UIPackage::AddPackage("UI/Health"), nullptr);
  auto* health = UIPackage::CreateObject("Health", "Health");
  ASSERT_NE(health, nullptr);
  ASSERT_NE(health->asCom(), nullptr);
  auto* title = health->asCom()->GetChild("title");
  ASSERT_NE(title, nullptr);
  ASSERT_NE(title->asTextField(), nullptr);
  EXPECT_EQ(title->asTextField()->text(), "健康游戏忠告");
}

}  // namespace
}  // namespace hs
