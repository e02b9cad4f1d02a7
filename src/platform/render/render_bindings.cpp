/*
 * Fills a script domain with the rendering classes, so that scripts can place cameras, show
 * sprites, draw into textures and read the pixels back. Each entry ties a script name and its help
 * text to a member pointer or a small lambda; the lambdas fill in left-out arguments, drop ignored
 * ones, or route a write through a setter, and the drawing itself stays in the bound classes. The
 * entries meet at run time through shared state: RenderTexture.active chooses what Texture2D's
 * ReadPixels copies from, and an object's tag decides what Camera.main finds. Errors reach the
 * script as exceptions thrown by the bound code, except for the one range check made here.
 */
#include "platform/render/render_bindings.h"

#include <memory>
#include <optional>
#include <string>

#include "platform/render/camera.h"
#include "platform/render/read_pixels.h"
#include "platform/render/render_texture.h"
#include "platform/render/screen.h"
#include "platform/render/screen_capture.h"
#include "platform/render/sprite.h"
#include "platform/render/sprite_renderer.h"
#include "platform/script/bind.h"

namespace hs {

namespace {

// Screen and ScreenCapture have static members only, so these empty types stand in as the template
// argument of d.Class. They are two types so that each script class has its own.
struct ScreenTag {};
struct ScreenCaptureTag {};

}  // namespace

void RegisterRenderBindings(script::ScriptDomain& d) {
  using script::Owned;

  // Reads and writes go through the object's own tag methods, so script and engine code see one
  // tag. Retagging an object that has a camera can therefore change what Camera.main gives.
  d.Class<GameObject>("GameObject")
      .Property(
          "tag", [](GameObject& g) { return g.tag(); },
          [](GameObject& g, std::string tag) { g.set_tag(std::move(tag)); },
          "The object's tag (\"Untagged\" unless set); Camera.main is on one tagged "
          "\"MainCamera\".")
      .Method("CompareTag", [](GameObject& g, std::string tag) { return g.CompareTag(tag); },
              {"True when the object's tag is `tag`.", "tag"});

  // Names are paired with the enumerators, not with numbers, so a changed value carries over here.
  // The range check in Camera.clearFlags uses literal bounds, though, so a new or renumbered
  // enumerator must be matched there too.
  d.Enum<CameraClearFlags>("CameraClearFlags",
                           {{"Skybox", CameraClearFlags::Skybox},
                            {"SolidColor", CameraClearFlags::SolidColor},
                            {"Depth", CameraClearFlags::Depth},
                            {"Nothing", CameraClearFlags::Nothing}},
                           "What a camera does with its part of the target before it draws "
                           "(Skybox clears to the background colour, as there is no sky).");

  // Instances are held by shared_ptr, the form in which Camera.targetTexture takes them. Create
  // calls surface() for its effect, making the pixels when there are none, and the comparison only
  // turns the result into a boolean. The active property passes plain pointers, with null standing
  // for the screen.
  d.Class<RenderTexture>("RenderTexture",
                         "A texture that cameras draw into (Camera.targetTexture).")
      .Constructor(
          [](int width, int height, std::optional<int> depth) {
            // Only a left-out depth becomes 24: an explicit 0 stays 0 and gives no depth buffer.
            // Nothing is checked here, so a size or depth that is refused is refused by the
            // RenderTexture constructor.
            return std::make_shared<RenderTexture>(width, height, depth.value_or(24));
          },
          {"A render target of width x height pixels with a depth buffer of `depth` bits (0, 16, "
           "24 or 32; 24 when left out); raises for a size outside 1 to 16384 a side.",
           "width, height, depth"})
      .Property("width", &RenderTexture::width, "Width in pixels.")
      .Property("height", &RenderTexture::height, "Height in pixels.")
      .Property("depth", &RenderTexture::depth, "Bits of its depth buffer.")
      .Method("IsCreated", &RenderTexture::created, "True while it holds pixels.")
      .Method(
          "Create", [](RenderTexture& t) { return t.surface() != nullptr; },
          "Makes its pixels (transparent black) if it has none; true.")
      .Method("Release", &RenderTexture::Release,
              "Frees its pixels; drawing into it makes them again.")
      .StaticProperty(
          "active", [] { return RenderTexture::active(); },
          [](RenderTexture* t) { RenderTexture::set_active(t); },
          "The target that Texture2D:ReadPixels reads from; nil reads the screen.");

  // The fields bind straight to the data members, so no code here normalises a direction. The ray
  // is a value of its own: changing one got from ScreenPointToRay does not move the camera.
  d.Class<Ray>("Ray", "A half-line: an origin and a direction of length 1 (a copy).")
      .Field("origin", &Ray::origin, "Where the ray starts (Vector3).")
      .Field("direction", &Ray::direction, "The way it goes (Vector3).")
      .Method("GetPoint", &Ray::GetPoint,
              {"The point `distance` world units along the ray.", "distance"});

  // Plain settings bind directly to fields, with no check here. clearFlags and targetTexture are
  // properties because a write needs more than a store: a range check for the first,
  // set_targetTexture for the second. allCamerasCount takes the size of the same list that
  // allCameras gives, so the two agree as long as no camera is enabled or disabled between the
  // calls.
  d.Class<Camera, Component>(
       "Camera",
       "A component that draws the scene's sprites as seen from its transform (looking along "
       "+z) into the screen or its target texture.")
      .Field("orthographic", &Camera::orthographic,
             "True for an orthographic projection, false for perspective.")
      .Field("orthographicSize", &Camera::orthographicSize,
             "Half the view's height in world units (orthographic).")
      .Field("fieldOfView", &Camera::fieldOfView, "Vertical view angle in degrees (perspective).")
      .Field("nearClipPlane", &Camera::nearClipPlane,
             "Nearest distance in front of the camera that it draws.")
      .Field("farClipPlane", &Camera::farClipPlane,
             "Farthest distance in front of the camera that it draws.")
      .Field("rect", &Camera::rect,
             "The part of the target it draws into, as fractions from the bottom left (0, 0, 1, "
             "1: all).")
      .Field("depth", &Camera::depth, "Draw order: cameras draw in ascending depth.")
      .Property(
          "clearFlags", [](Camera& c) { return c.clearFlags; },
          [](Camera& c, CameraClearFlags f) {
            // An enum variable can hold a number that no enumerator names, so the value is checked
            // as an integer: 1 and 4 pass, 0 and 5 throw. The throw comes before the assignment,
            // so a refused value leaves the camera's setting as it was.
            if (static_cast<int>(f) < 1 || static_cast<int>(f) > 4)
              throw std::invalid_argument("Camera.clearFlags: not a CameraClearFlags value");
            c.clearFlags = f;
          },
          "What it does with its part of the target before drawing (CameraClearFlags).")
      .Field("backgroundColor", &Camera::backgroundColor,
             "The colour it clears to (clearFlags Skybox or SolidColor).")
      .Property(
          "targetTexture", [](Camera& c) { return c.targetTexture(); },
          [](Camera& c, std::shared_ptr<RenderTexture> t) { c.set_targetTexture(std::move(t)); },
          "The RenderTexture it draws into, or nil for the screen.")
      .Property("pixelWidth", &Camera::pixelWidth, "Width in pixels of its part of the target.")
      .Property("pixelHeight", &Camera::pixelHeight, "Height in pixels of its part of the target.")
      .Property("aspect", &Camera::aspect, "Its view's width over its height.")
      .Property("forward", &Camera::forward, "The world direction it looks along.")
      .Method("Render", &Camera::Render, "Draws the scene into its target now.")
      .Method("WorldToViewportPoint", &Camera::WorldToViewportPoint,
              {"The viewport point (0..1 across its view from the bottom left; z the distance in "
               "front) of a world point.",
               "position"})
      .Method("ViewportToWorldPoint", &Camera::ViewportToWorldPoint,
              {"The world point of a viewport point whose z is the distance in front of the "
               "camera.",
               "position"})
      .Method("WorldToScreenPoint", &Camera::WorldToScreenPoint,
              {"The pixel of its target (from the bottom left; z the distance in front) of a world "
               "point.",
               "position"})
      .Method("ScreenToWorldPoint", &Camera::ScreenToWorldPoint,
              {"The world point of a target pixel whose z is the distance in front of the camera.",
               "position"})
      .Method("ScreenPointToRay", &Camera::ScreenPointToRay,
              {"The Ray from its near clip plane through a target pixel (z ignored): along its "
               "forward axis when orthographic, away from the camera in perspective.",
               "position"})
      .StaticProperty(
          "main", [] { return Camera::main(); },
          "The first enabled camera on an object tagged \"MainCamera\", or nil.")
      .StaticProperty(
          "allCameras", [] { return Camera::allCameras(); },
          "The enabled cameras, in the order they were enabled.")
      .StaticProperty(
          "allCamerasCount", [] { return static_cast<int>(Camera::allCameras().size()); },
          "The number of enabled cameras.");

  // The images' bindings register the rest of Texture2D; the summary is theirs where they run
  // first.
  d.Class<Texture2D>(
       "Texture2D",
       "A 2-D texture: pixels in one of the engine's formats, rows from the bottom up.")
      .Method("ReadPixels",
              [](Texture2D& t, Rect source, int destX, int destY, std::optional<bool>) {
                // The fifth argument is accepted but ignored. Clipping shifts the destination too:
                // a source of x -10 and width 50 with destX 0 copies columns 0 to 39 to texture
                // columns 10 to 49. No overlap copies nothing and raises nothing, while an
                // unreadable texture or a rectangle that is not finite throws.
                ReadPixels(t, source, destX, destY);
              },
              {"Copies the rectangle `source` (pixels from the bottom left, truncated) of "
               "RenderTexture.active, or of this frame's screen when none is active, to (destX, "
               "destY) of this texture; parts outside either are skipped. Apply shows it.",
               "source, destX, destY, recalculateMipMaps"});

  // The properties have no setters, so a script that wants another rect, pivot or scale creates a
  // new sprite.
  d.Class<Sprite>("Sprite", "A rectangle of a texture drawn by a SpriteRenderer.")
      .StaticFunction(
          "Create",
          [](std::shared_ptr<Texture2D> texture, Rect rect, std::optional<Vector2> pivot,
             std::optional<float> pixelsPerUnit) {
            // Defaults replace only left-out arguments; a given 0 is passed on. The rect is in
            // pixels but the pivot is a fraction: for a 64 x 32 rect, the default pivot is 32
            // pixels across and 16 up, and at 100 pixels per unit the sprite is 0.64 x 0.32 world
            // units. The new object is wrapped in Owned, as in CaptureScreenshotAsTexture, whereas
            // getters return existing objects bare.
            return Owned<Sprite>{Sprite::Create(std::move(texture), rect,
                                                pivot.value_or(Vector2{0.5f, 0.5f}),
                                                pixelsPerUnit.value_or(100))};
          },
          {"A sprite of the texture's pixels `rect` (from the bottom left), with its pivot as a "
           "fraction of the rect (the centre when left out) and `pixelsPerUnit` pixels per world "
           "unit (100); raises for a rect outside the texture.",
           "texture, rect, pivot, pixelsPerUnit"})
      .Property(
          "texture", [](Sprite& s) { return s.texture(); }, "The texture, or nil once destroyed.")
      .Property("rect", &Sprite::rect, "Its pixels of the texture, from the bottom left.")
      .Property("pivot", &Sprite::pivot, "Its pivot as a fraction of its rect.")
      .Property("pixelsPerUnit", &Sprite::pixelsPerUnit, "Texture pixels per world unit.");

  // The sprite goes through set_sprite rather than a bare field, and the other settings are plain
  // fields. Later drawing covers earlier, so order 1 lies over order 0 whatever their distances,
  // and within one order the nearer sprite ends on top.
  d.Class<SpriteRenderer, Component>(
       "SpriteRenderer",
       "A component that shows a sprite in its object's local x-y plane, seen by cameras.")
      .Property(
          "sprite", [](SpriteRenderer& r) { return r.sprite(); },
          [](SpriteRenderer& r, std::shared_ptr<Sprite> s) { r.set_sprite(std::move(s)); },
          "The sprite it shows, or nil.")
      .Field("color", &SpriteRenderer::color,
             "Multiplies the sprite's colours and alpha (white: as it is).")
      .Field("flipX", &SpriteRenderer::flipX, "Mirrors the sprite left to right about its pivot.")
      .Field("flipY", &SpriteRenderer::flipY, "Mirrors the sprite top to bottom about its pivot.")
      .Field("sortingOrder", &SpriteRenderer::sortingOrder,
             "Sprites draw in ascending order; within one order the farther first.");

  // Width and height are read afresh at each access and have no setters; SetResolution changes
  // both together. Its third argument, fullscreen, is accepted and ignored.
  d.Class<ScreenTag>("Screen", "The screen the frames are shown on.")
      .StaticProperty(
          "width", [] { return Screen::width(); },
          "Width in pixels (hotshell run --screen WxH; 540 by default).")
      .StaticProperty(
          "height", [] { return Screen::height(); },
          "Height in pixels (hotshell run --screen WxH; 1080 by default).")
      .StaticFunction(
          "SetResolution",
          [](int width, int height, std::optional<bool>) { Screen::SetResolution(width, height); },
          {"Changes the screen's size; raises for a side outside 1 to 8192.",
           "width, height, fullscreen"});

  // The two calls differ in timing: CaptureScreenshot leaves the file to the end of the frame, so
  // a script can't read it straight after the call, while CaptureScreenshotAsTexture hands back
  // its texture at once.
  d.Class<ScreenCaptureTag>("ScreenCapture", "Screenshots of the screen.")
      .StaticFunction(
          "CaptureScreenshot",
          [](std::string file, std::optional<int> superSize) {
            // A left-out superSize means 1, and any other value goes on unchecked to
            // ScreenCapture. With 2, a 540 x 1080 screen gives a 1080 x 2160 image.
            ScreenCapture::CaptureScreenshot(file, superSize.value_or(1));
          },
          {"Writes this frame's screen as a PNG file at the end of the frame, `superSize` times "
           "the screen's size (1); a relative path is under the persistent data folder. A failed "
           "write is logged.",
           "filename, superSize"})
      .StaticFunction(
          "CaptureScreenshotAsTexture",
          [](std::optional<int> superSize) {
            // Memory grows with the square of superSize: at four bytes a pixel, a 540 x 1080
            // screen takes about 2.3 MB at 1 and 9.3 MB at 2.
            return Owned<Texture2D>{
                ScreenCapture::CaptureScreenshotAsTexture(superSize.value_or(1))};
          },
          {"This frame's screen as a new RGBA32 texture, `superSize` times its size (1).",
           "superSize"});
}

}  // namespace hs
