/*
 * Makes the texture cropping and scaling helpers and the colour-to-text conversions callable from
 * scripts, as static functions of two script classes. The lambdas convert between script arguments
 * and the C++ signatures and do no image work themselves. New textures are handed over inside
 * Owned, which takes the shared_ptr the helper returned.
 */
#include "util/texture_color_bindings.h"

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/script/bind.h"
#include "util/color_extension.h"
#include "util/texture2d_extension.h"

namespace hs {

// ClipBlank is registered twice under one name; the entries differ in their parameters, three for
// file bytes with a size and one for an existing texture.
void RegisterTextureColorBindings(script::ScriptDomain& d) {
  using script::Owned;
  d.Class<Texture2DExtension>("Texture2DExtension",
                              "Cropping transparent borders from textures and rescaling them.")
      .StaticFunction(
          "ClipBlank",
          [](std::vector<uint8_t> bytes, int w, int h) {
            // The lambda holds the bytes by value, so the span that ClipBlank receives stays valid
            // for the whole call.
            return Owned<Texture2D>{Texture2DExtension::ClipBlank(bytes, w, h)};
          },
          {"Decodes the PNG or JPEG file `bytes` (a string) into a texture made at `w` x `h` "
           "(the image's size replaces it) and crops it as ClipBlank(texture); nil on any error.",
           "bytes, w, h"})
      .StaticFunction(
          "ClipBlank",
          [](Texture2D* orgin) { return Owned<Texture2D>{Texture2DExtension::ClipBlank(orgin)}; },
          {"A new ARGB32 texture holding the smallest rectangle of `orgin` that contains every "
           "pixel whose alpha exceeds 0.000001; the whole texture when there is none; nil on any "
           "error (an unreadable texture).",
           "orgin"})
      .StaticFunction(
          "ScaleTexture",
          [](Texture2D* source, int targetWidth, int targetHeight) {
            // Failure takes another route here than in ClipBlank: ScaleTexture throws for a null
            // or unreadable source, and the exception leaves this lambda instead of becoming a
            // null texture.
            return Owned<Texture2D>{
                Texture2DExtension::ScaleTexture(source, targetWidth, targetHeight)};
          },
          {"A new texture of `targetWidth` x `targetHeight` in the source's format, pixel (x, y) "
           "sampled bilinearly at (x / targetWidth, y / targetHeight); raises for an unreadable "
           "source.",
           "source, targetWidth, targetHeight"});

  // ToHex is bound by its address, while ToColor goes through a lambda that fixes the script
  // signature to a single text.
  d.Class<ColorExtension>("ColorExtension", "Colours to and from hexadecimal text.")
      .StaticFunction("ToHex", &ColorExtension::ToHex,
                      {"Eight upper-case hexadecimal digits RRGGBBAA, each component times 255 "
                       "rounded to the nearest integer (halves to even): white is \"FFFFFFFF\".",
                       "color"})
      .StaticFunction(
          "ToColor", [](std::string_view hex) { return ColorExtension::ToColor(hex); },
          {"The Color of the text RRGGBB (opaque) or RRGGBBAA, without \"#\"; raises for fewer "
           "than 6 characters, exactly 7, or a character that is not a hexadecimal digit.",
           "hex"});
}

}  // namespace hs
