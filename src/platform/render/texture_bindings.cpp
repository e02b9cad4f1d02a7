/*
 * Describes textures to a script domain: the pixel formats as an enum, Texture2D as a class, and
 * ImageConversion as a set of static functions. Each entry pairs a callable with the text that
 * documents it; the callables do no pixel work themselves but forward to the C++ types. What is
 * decided here is the script-facing part: defaults for arguments left out, which C++ overload a
 * name reaches, and the error for a nil texture. A script edits pixels through the set methods and
 * then calls Apply, which is what lets drawing see the edits.
 */
#include "platform/render/texture_bindings.h"

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/render/image_conversion.h"
#include "platform/render/texture.h"
#include "platform/script/bind.h"

namespace hs {

namespace {

// Turns a pointer argument into a reference, so a nil from the script raises before
// ImageConversion is reached. The operation's name leads the message, as in "LoadImage: the
// texture is nil". The reference is to the caller's own object, and no ownership changes hands.
Texture2D& Need(Texture2D* texture, const char* operation) {
  if (!texture) throw std::invalid_argument(std::string(operation) + ": the texture is nil");
  return *texture;
}

}  // namespace

void RegisterTextureBindings(script::ScriptDomain& d) {
  RegisterTextureAssets();
  // The script gets the C++ enumerators' own values. A format added here also needs a case in the
  // two format switches of texture_surface.cpp: they have no default, so its pixels would be left
  // unwritten.
  d.Enum<TextureFormat>("TextureFormat",
                        {{"Alpha8", TextureFormat::Alpha8},
                         {"RGB24", TextureFormat::RGB24},
                         {"RGBA32", TextureFormat::RGBA32},
                         {"ARGB32", TextureFormat::ARGB32},
                         {"BGRA32", TextureFormat::BGRA32}},
                        "Pixel formats of textures, with the engine's numbers.");

  // A name registered twice is an overload, and its forms differ in argument count: GetPixels
  // takes none or four, SetPixels one or five, Reinitialize and Resize two or four. The overloaded
  // C++ methods are wrapped in lambdas, since a bare member pointer would not say which form is
  // meant.
  d.Class<Texture2D>("Texture2D",
                     "A 2-D image asset: pixels in a TextureFormat, addressed from the bottom-left "
                     "corner (y = 0 is the lowest row).")
      .Constructor(
          [](int width, int height, std::optional<TextureFormat> format,
             std::optional<bool> mipChain) {
            // Defaults are filled in here: a call with only 4 and 4 makes an RGBA32 texture with a
            // mipmap chain, and only an explicit false turns the chain off. The object is created
            // under shared ownership.
            return std::make_shared<Texture2D>(
                width, height, format.value_or(TextureFormat::RGBA32), mipChain.value_or(true));
          },
          {"A transparent black texture of `width` x `height` pixels (1 to 16384 a side, at most "
           "64 Mi pixels) in `format` (RGBA32 when left out), with a mipmap chain unless "
           "`mipChain` is false.",
           "width, height, format, mipChain"})
      .Property("width", &Texture2D::width, "Width in pixels.")
      .Property("height", &Texture2D::height, "Height in pixels.")
      .Property("format", &Texture2D::format, "The pixel format (a TextureFormat).")
      .Property("mipmapCount", &Texture2D::mipmapCount,
                "1 without mipmaps, else floor(log2(max(width, height))) + 1.")
      .Property("isReadable", &Texture2D::isReadable,
                "Whether pixels can be read and written; the pixel operations raise otherwise.")
      .Method("GetPixel", &Texture2D::GetPixel,
              {"The Color at column `x`, row `y` (clamped to the edges).", "x, y"})
      .Method("SetPixel", &Texture2D::SetPixel,
              {"Sets the pixel at (`x`, `y`) to `color`; a pixel outside is ignored. Apply makes "
               "it visible.",
               "x, y, color"})
      .Method(
          "GetPixels", [](const Texture2D& t) { return t.GetPixels(); },
          "Every pixel's Color, row by row from the bottom row, left to right.")
      .Method(
          "GetPixels",
          [](const Texture2D& t, int x, int y, int blockWidth, int blockHeight) {
            // The block is passed on unchecked; the bounds test belongs to the C++ method.
            return t.GetPixels(x, y, blockWidth, blockHeight);
          },
          {"The Colors of the block at (`x`, `y`) of `blockWidth` x `blockHeight` pixels, in the "
           "same order; raises unless the block lies inside the texture.",
           "x, y, blockWidth, blockHeight"})
      .Method("SetPixels", [](Texture2D& t, std::vector<Color> colors) { t.SetPixels(colors); },
              {"Sets every pixel from a table of width x height Colors in GetPixels' order; raises "
               "for another count.",
               "colors"})
      .Method("SetPixels",
              [](Texture2D& t, int x, int y, int blockWidth, int blockHeight,
                 std::vector<Color> colors) { t.SetPixels(x, y, blockWidth, blockHeight, colors); },
              {"Sets the block at (`x`, `y`) of `blockWidth` x `blockHeight` pixels from that many "
               "Colors; raises unless the block lies inside and the count matches.",
               "x, y, blockWidth, blockHeight, colors"})
      .Method("GetPixelBilinear", &Texture2D::GetPixelBilinear,
              {"The Color at normalised coordinates (`u`, `v`), each clamped to 0..1, "
               "interpolated between the four nearest pixel centres.",
               "u, v"})
      .Method("Apply",
              [](Texture2D& t, std::optional<bool> /*updateMipmaps*/,
                 std::optional<bool> makeNoLongerReadable) {
                // Apply runs before the readable flag is cleared, so the last edits are published
                // before pixel access closes. The unused first parameter keeps its place so that
                // makeNoLongerReadable stays the second argument.
                t.Apply();
                // This goes one way: false, like a missing argument, leaves the flag alone and
                // does not make an unreadable texture readable again.
                if (makeNoLongerReadable.value_or(false)) t.set_readable(false);
              },
              {"Makes the pixel changes visible to drawing; with `makeNoLongerReadable` true the "
               "texture refuses pixel access afterwards (no mip levels are stored, so "
               "`updateMipmaps` changes nothing).",
               "updateMipmaps, makeNoLongerReadable"})
      .Method("Reinitialize",
              [](Texture2D& t, int width, int height) { t.Reinitialize(width, height); },
              {"Changes the size, keeping format and mipmap flag; the pixels become transparent "
               "black. Raises for a size outside the bounds.",
               "width, height"})
      .Method("Reinitialize",
              [](Texture2D& t, int width, int height, TextureFormat format, bool hasMipMap) {
                // Format and mipmap flag come as a pair with no defaults here, whereas the
                // two-argument form keeps the texture's current ones.
                t.Reinitialize(width, height, format, hasMipMap);
              },
              {"Changes size, format and mipmap flag; the pixels become transparent black.",
               "width, height, format, hasMipMap"})
      .Method("Resize", [](Texture2D& t, int width, int height) { t.Reinitialize(width, height); },
              {"Reinitialize(width, height) under its older name.", "width, height"})
      .Method("Resize",
              [](Texture2D& t, int width, int height, TextureFormat format, bool hasMipMap) {
                // Forwards to the same C++ method as Reinitialize, so both names must be changed
                // together to keep behaving alike.
                t.Reinitialize(width, height, format, hasMipMap);
              },
              {"Reinitialize(width, height, format, hasMipMap) under its older name.",
               "width, height, format, hasMipMap"});

  // In these static functions the texture is an ordinary argument that may be nil, so the lambdas
  // take a pointer and pass it through Need; the Texture2D methods above take their object by
  // reference.
  d.Class<ImageConversion>("ImageConversion", "PNG and JPEG files to and from textures.")
      .StaticFunction(
          "LoadImage",
          [](Texture2D* texture, std::vector<uint8_t> data, std::optional<bool> markNonReadable) {
            // The two kinds of failure differ for a script: a nil texture raises, while data that
            // does not decode comes back as false, so the result has to be tested.
            return ImageConversion::LoadImage(Need(texture, "LoadImage"), data,
                                              markNonReadable.value_or(false));
          },
          {"Replaces the texture with the PNG or JPEG image in `data` (a string): its size, and "
           "ARGB32 for a PNG, RGB24 for a JPEG. A file that does not decode or is too large "
           "leaves the texture as it was, logs one error and gives false.",
           "texture, data, markNonReadable"})
      .StaticFunction(
          "EncodeToPNG",
          [](Texture2D* texture) {
            // Need covers nil only; the test for an unreadable texture is left to EncodeToPNG.
            return ImageConversion::EncodeToPNG(Need(texture, "EncodeToPNG"));
          },
          {"The texture as PNG file bytes (a string); raises for an unreadable texture.",
           "texture"})
      .StaticFunction(
          "EncodeToJPG",
          [](Texture2D* texture, std::optional<int> quality) {
            // Only a missing quality becomes 75. A given number goes on unchanged, so 0 or 150
            // reaches EncodeToJPG as it is.
            return ImageConversion::EncodeToJPG(Need(texture, "EncodeToJPG"), quality.value_or(75));
          },
          {"The texture as JPEG file bytes at `quality` 1 to 100 (75 when left out); alpha is "
           "dropped. Raises for an unreadable texture.",
           "texture, quality"});
}

}  // namespace hs
