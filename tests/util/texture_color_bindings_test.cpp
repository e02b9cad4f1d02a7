/*
 * Runs Lua scripts against the colour and texture bindings to check which values, nils and errors
 * reach a script. An error the script does not catch itself fails the test.
 */
#include "platform/render/texture_bindings.h"
#include "platform/script/bind.h"
#include "platform/value_types_bindings.h"
#include "util/util_fixture.h"

namespace hs::testing {
namespace {

class TextureColorScriptTest : public UtilScriptTest {
 protected:
  // The base class has already registered the utilities; the value types and textures must join
  // the same domain before a script uses Color or Texture2D.
  TextureColorScriptTest() {
    RegisterValueTypeBindings(domain);
    RegisterTextureBindings(domain);
  }
};

TEST_F(TextureColorScriptTest, ColoursAndHexTextFromScripts) {
  // Hex 80 is 128, so alpha is 128 / 255; the tolerance absorbs float rounding against Lua's
  // double.
  Run(R"(
    local c = ColorExtension.ToColor("FF000080")
    cases({{c.r, 1}, {c.g, 0}, {math.abs(c.a - 128 / 255) < 1e-7, true}, {ColorExtension.ToHex(c), "FF000080"},
           {ColorExtension.ToHex(Color.new(1, 1, 1, 1)), "FFFFFFFF"},
           {ColorExtension.ToColor("00FF00").a, 1}})
    fails("7 characters", ColorExtension.ToColor, "#FF0000")
    fails("not a hexadecimal digit", ColorExtension.ToColor, "FFZZ00")
  )");
}

TEST_F(TextureColorScriptTest, TexturesAreCroppedAndScaledFromScripts) {
  // Apply(false, true) leaves t unreadable, so it comes after the steps that need its pixels.
  Run(R"(
    local t = Texture2D.new(10, 10)
    for y = 3, 4 do for x = 2, 5 do t:SetPixel(x, y, Color.new(1, 1, 1, 1)) end end
    local cropped = Texture2DExtension.ClipBlank(t)
    cases({{cropped.width, 4}, {cropped.height, 2}, {cropped.format, TextureFormat.ARGB32}})
    local fromBytes = Texture2DExtension.ClipBlank(ImageConversion.EncodeToPNG(t), 2, 2)
    cases({{fromBytes.width, 4}, {fromBytes.height, 2}})
    cases({{Texture2DExtension.ClipBlank("junk", 2, 2), nil}})
    local scaled = Texture2DExtension.ScaleTexture(t, 5, 20)
    cases({{scaled.width, 5}, {scaled.height, 20}, {scaled.format, TextureFormat.RGBA32}})
    t:Apply(false, true)
    cases({{Texture2DExtension.ClipBlank(t), nil}})
    fails("not readable", Texture2DExtension.ScaleTexture, t, 2, 2)
  )");
}

}  // namespace
}  // namespace hs::testing
