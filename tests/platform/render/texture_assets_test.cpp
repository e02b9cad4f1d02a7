// Textures as assets (resources folder, bundles) and as script classes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/content/asset_bundle.h"
#include "platform/content/resources.h"
#include "platform/render/image_conversion.h"
#include "platform/render/texture_bindings.h"
#include "platform/script/bind.h"
#include "platform/script/script_error.h"
#include "platform/value_types_bindings.h"
#include "support/files.h"
#include "support/lua_prelude.h"
#include "support/runtime_fixture.h"

namespace hs {
namespace {

namespace fs = std::filesystem;

// Copies by range, so zero bytes inside the encoded image do not cut it short.
std::string AsText(const std::vector<uint8_t>& b) {
  return std::string(b.begin(), b.end());
}

// One red pixel at (0, 0) on an otherwise untouched texture gives the loading tests something to
// recognise after decoding.
std::vector<uint8_t> Png(int w, int h) {
  Texture2D t(w, h);
  t.SetPixel(0, 0, {1, 0, 0, 1});
  return ImageConversion::EncodeToPNG(t);
}

class TextureAssetsTest : public testing::RuntimeTest {};

TEST_F(TextureAssetsTest, TheResourcesFolderLoadsImagesAsTexturesAndNamesABrokenOne) {
  fs::path res = rt->persistentDataPath() / "res";
  // The odd case of folder, name and extension is deliberate: the load below asks for "ui/icon",
  // so lookup must ignore case and leave the extension out, while the texture's name keeps the
  // file's spelling, "Icon".
  testing::WriteFile(res / "UI" / "Icon.PNG", AsText(Png(3, 2)));
  testing::WriteFile(res / "UI" / "photo.jpeg",
                     AsText(ImageConversion::EncodeToJPG(Texture2D(8, 4, TextureFormat::RGB24))));
  // It starts like a JPEG, but no image follows, so the failure has to come from decoding.
  testing::WriteFile(res / "UI" / "broken.jpg", "\xFF\xD8\xFF not really");
  RuntimeOptions o;
  o.clock = ClockMode::Manual;
  o.captureLog = true;
  o.resourcesPath = res;
  // A second runtime, separate from the fixture's own, because the resources folder is given
  // through its options.
  Runtime inner(o);
  auto icon = inner.resources().Load<Texture2D>("ui/icon");
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->name(), "Icon");
  EXPECT_EQ(icon->width(), 3);
  EXPECT_EQ(icon->GetPixel(0, 0), (Color{1, 0, 0, 1}));
  auto photo = inner.resources().Load<Texture2D>("UI/Photo");
  ASSERT_TRUE(photo);
  EXPECT_EQ(photo->format(), TextureFormat::RGB24);
  EXPECT_EQ(inner.resources().Load<TextAsset>("ui/icon"), nullptr) << "an image is no text";
  // Caught by hand rather than with EXPECT_THROW, so that the message can be checked for the
  // file's name.
  try {
    inner.resources().Load<Texture2D>("ui/broken");
    ADD_FAILURE() << "loaded";
  } catch (const ImageDecodeError& e) {
    EXPECT_NE(std::string(e.what()).find("broken.jpg"), std::string::npos) << e.what();
  }
}

TEST_F(TextureAssetsTest, BundlesHoldTexturesAsEncodedFiles) {
  // The bad entry holds just the first four bytes of a PNG. Building and opening the bundle accept
  // it; decoding, and so the error, comes when that asset is loaded.
  auto bytes = AssetBundle::Build(
      "ui/icon.png", {{"ui/icon.png", BundleObjectType::Texture2D, Png(5, 4)},
                      {"ui/bad.png", BundleObjectType::Texture2D, {0x89, 'P', 'N', 'G'}}});
  auto bundle = AssetBundle::LoadFromMemory(bytes);
  ASSERT_TRUE(bundle);
  auto icon = bundle->LoadAsset<Texture2D>("ui/icon.png");
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->name(), "icon");
  EXPECT_EQ(icon->height(), 4);
  EXPECT_EQ(bundle->LoadAsset<Texture2D>("ui/icon.png").get(), icon.get()) << "one object";
  EXPECT_THROW(bundle->LoadAsset<Texture2D>("ui/bad.png"), ImageDecodeError);
  bundle->Unload(true);
}

class TextureScriptTest : public testing::RuntimeTest {
 protected:
  // The balance check is switched on before anything is registered, so the bindings and the
  // prelude are covered by it as well as the test's script.
  TextureScriptTest() {
    domain.SetCheckStackBalance(true);
    RegisterValueTypeBindings(domain);
    RegisterTextureBindings(domain);
    domain.LoadAssembly(testing::kLuaPrelude, "prelude");
  }
  // The domain is a member and still alive here, so this sees the violations of the whole test.
  ~TextureScriptTest() override { EXPECT_EQ(domain.stackViolations(), 0); }
  // Turns a script error into a test failure carrying its message, so a failed check inside the
  // script is reported and not thrown out of the test.
  void Run(std::string_view code) {
    try {
      domain.LoadAssembly(code, "test");
    } catch (const script::ScriptError& e) {
      ADD_FAILURE() << e.what();
    }
  }
  script::ScriptDomain domain;
};

TEST_F(TextureScriptTest, TexturesAreMadeReadAndWrittenFromScripts) {
  // Lua tables count from 1, so p[2] is pixel (1, 0). A 4 x 2 texture has 3 mip levels: 4 x 2, 2 x
  // 1, 1 x 1. The bilinear read at (0.25, 0.25) lands at x = 0.25 * 4 - 0.5 = 0.5 and y = 0.25 * 2
  // - 0.5 = 0, half way between a pixel with red 0 and one with red 1, hence 0.5. Apply(false,
  // true) ends reading for good, so it comes after the encoding checks.
  Run(R"(
    local t = Texture2D.new(4, 2)
    cases({{t.width, 4}, {t.height, 2}, {t.format, TextureFormat.RGBA32}, {t.mipmapCount, 3},
           {t.isReadable, true}, {TextureFormat.ARGB32, 5}, {TextureFormat.Alpha8, 1},
           {Texture2D.new(8, 8, TextureFormat.RGB24, false).mipmapCount, 1}})
    t:SetPixel(1, 0, Color.new(1, 0, 0, 1))
    t:Apply()
    local p = t:GetPixels()
    cases({{#p, 8}, {p[2].r, 1}, {p[2].a, 1}, {p[1].a, 0}, {t:GetPixel(1, 0).r, 1}})
    t:SetPixels(0, 1, 2, 1, {Color.new(0, 1, 0, 1), Color.new(0, 0, 1, 1)})
    cases({{t:GetPixels(0, 1, 2, 1)[2].b, 1}, {t:GetPixelBilinear(0.25, 0.25).r, 0.5}})
    fails("colours for a block", function() t:SetPixels({Color.new(0, 0, 0, 0)}) end)
    fails("not inside", function() t:GetPixels(3, 0, 2, 1) end)
    fails("outside 1x1", function() Texture2D.new(0, 4) end)
    fails("unsupported texture format", function() Texture2D.new(2, 2, 99) end)

    local png = ImageConversion.EncodeToPNG(t)
    local back = Texture2D.new(1, 1)
    cases({{png:sub(2, 4), "PNG"}, {ImageConversion.LoadImage(back, png), true},
           {back.width, 4}, {back.format, TextureFormat.ARGB32}, {back:GetPixel(1, 0).r, 1}})
    cases({{ImageConversion.LoadImage(back, "not an image"), false}, {back.width, 4}})
    local jpg = ImageConversion.EncodeToJPG(t, 90)
    cases({{jpg:byte(1), 0xFF}, {jpg:byte(2), 0xD8}})
    t:Apply(false, true)
    cases({{t.isReadable, false}})
    fails("not readable", function() t:GetPixel(0, 0) end)
    fails("not readable", function() ImageConversion.EncodeToPNG(t) end)
    fails("texture is nil", function() ImageConversion.LoadImage(nil, png) end)
  )");
  // Undecodable data makes LoadImage return false and log one error, leaving the texture's size
  // alone; the calls wrapped in fails raise script errors and add nothing to this log.
  EXPECT_EQ(Errors().size(), 1u) << "the one failed LoadImage";
}

}  // namespace
}  // namespace hs
