#include "platform/ui/ui_bindings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/core/runtime.h"
#include "platform/render/texture.h"
#include "platform/script/bind.h"
#include "platform/ui/ui_draw.h"
#include "platform/ui/ui_package.h"

namespace hs {

namespace {

// UI colours are written as text ("#RRGGBB", "#AARRGGBB"); the script reads and writes Color.
std::string UiColorText(Color c) {
  auto byte = [](float v) {
    return static_cast<int>(std::lround(std::clamp(std::isnan(v) ? 0.0f : v, 0.0f, 1.0f) * 255));
  };
  char text[10];
  if (byte(c.a) == 255)
    std::snprintf(text, sizeof text, "#%02x%02x%02x", byte(c.r), byte(c.g), byte(c.b));
  else
    std::snprintf(text, sizeof text, "#%02x%02x%02x%02x", byte(c.a), byte(c.r), byte(c.g),
                  byte(c.b));
  return text;
}

std::string CheckAlign(std::string align) {
  if (align != "left" && align != "center" && align != "right")
    throw std::invalid_argument(
        "GTextField.align must be \"left\", \"center\" or \"right\", not \"" + align + "\"");
  return align;
}

// isDisposed reads the object's userdata without the liveness check every other member makes:
// asking a disposed object whether it is disposed is the point.
struct IsDisposedGetter final : script::detail::Overload {
  IsDisposedGetter() {
    call = &Call;
    describe = &script::detail::DescribeSignature<bool>;
  }
  static int Call(lua_State* L, const Overload&, int base) {
    auto* box = script::detail::ToObjectBox(L, base);
    lua_pushboolean(L, !box || !box->Alive());
    return 1;
  }
};

template <class T>
T* Make() {
  return Runtime::Current().ui().Create<T>();
}

}  // namespace

void RegisterUiBindings(script::ScriptDomain& d) {
  d.Enum<ScreenMatchMode>("ScreenMatchMode",
                          {{"MatchWidthOrHeight", ScreenMatchMode::MatchWidthOrHeight},
                           {"MatchWidth", ScreenMatchMode::MatchWidth},
                           {"MatchHeight", ScreenMatchMode::MatchHeight}},
                          "How GRoot.inst:SetContentScaleFactor fits the design resolution to the "
                          "screen.");

  d.Class<UIConfig>("UIConfig", "Settings of the UI package system.")
      .StaticProperty(
          "defaultFont", [] { return UIConfig::defaultFont(); },
          [](std::string name) { UIConfig::set_defaultFont(std::move(name)); },
          "The font of every text field that names none (a font of the resources folder); empty "
          "for the built-in one.");

  d.Class<GObject>("GObject",
                   "An object of the UI tree: x and y from its parent's top-left corner and a "
                   "size, in design units.")
      .Property(
          "x", [](const GObject& o) { return o.x(); },
          [](GObject& o, float x) { o.SetXY(x, o.y()); },
          "Distance from its parent's left edge, in design units.")
      .Property(
          "y", [](const GObject& o) { return o.y(); },
          [](GObject& o, float y) { o.SetXY(o.x(), y); },
          "Distance down from its parent's top edge, in design units.")
      .Property(
          "width", [](const GObject& o) { return o.width(); },
          [](GObject& o, float w) { o.SetSize(w, o.height()); }, "Its width in design units.")
      .Property(
          "height", [](const GObject& o) { return o.height(); },
          [](GObject& o, float h) { o.SetSize(o.width(), h); }, "Its height in design units.")
      .Method("SetXY", &GObject::SetXY, {"Moves it to (x, y) in its parent.", "x, y"})
      .Method("SetSize", &GObject::SetSize, {"Sets its width and height.", "width, height"})
      .Property("visible", &GObject::visible, &GObject::set_visible,
                "False hides it and its children from drawing and from the pointer.")
      .Property("parent", &GObject::parent, "The component it is a child of, or nil.")
      .Property("asCom", &GObject::asCom, "It as a GComponent, or nil when it is none.")
      .Property("asTextField", &GObject::asTextField, "It as a GTextField, or nil when it is none.")
      .Method("Center", &GObject::Center, "Centres it in its parent (in the root without one).")
      .Method("MakeFullScreen", &GObject::MakeFullScreen, "Gives it the root's size.")
      .Method("RemoveFromParent", &GObject::RemoveFromParent,
              "Takes it out of its parent; it stays alive.")
      .Method("Dispose", &GObject::Dispose,
              "Removes the object from its parent and destroys it with its children (the root "
              "stays).");
  auto& registry = d.registry();
  registry
      .AddProperty(*registry.FindClass(script::detail::TypeId<GObject>()), "isDisposed", false,
                   std::make_unique<IsDisposedGetter>(), nullptr)
      .doc.summary = "True once it has been disposed: the one member a disposed object answers.";

  d.Class<GComponent, GObject>("GComponent", "A UI object holding children, later ones on top.")
      .StaticFunction(
          "new", [] { return Make<GComponent>(); },
          "A new empty component, kept by the UI system until it is disposed.")
      .Method("AddChild", &GComponent::AddChild,
              {"Moves `child` here from any other parent, on top; returns it. Raises for a "
               "disposed child, the root, or a component that would contain itself.",
               "child"})
      .Method("AddChildAt", &GComponent::AddChildAt,
              {"As AddChild, at `index` (0 the bottom; clamped to the children); returns it.",
               "child, index"})
      .Method(
          "RemoveChild",
          [](GComponent& c, GObject* child, std::optional<bool> dispose) {
            return c.RemoveChild(child, dispose.value_or(false));
          },
          {"Takes `child` out, disposing it when `dispose` is true; false when it is not a child.",
           "child, dispose"})
      .Method("GetChild", [](const GComponent& c, std::string name) { return c.GetChild(name); },
              {"The first child named `name`, or nil.", "name"})
      .Method("GetChildAt", &GComponent::GetChildAt,
              {"The child at `index` (0 the bottom), or nil out of range.", "index"})
      .Property("numChildren", &GComponent::numChildren, "How many children it has.");

  d.Class<GTextField, GObject>("GTextField",
                               "A text: [color=#RRGGBB], [b] and [i] tags style its parts; it "
                               "wraps at its width when it has one.")
      .StaticFunction(
          "new", [] { return Make<GTextField>(); },
          "A new empty text field, kept by the UI system until it is disposed.")
      .Property(
          "text", [](const GTextField& t) { return t.text(); },
          [](GTextField& t, std::string text) { t.set_text(std::move(text)); },
          "What it shows (cut at 64 KiB when drawn).")
      .Property("fontSize", &GTextField::fontSize, &GTextField::set_fontSize,
                "Its size in design units; 0 for the default.")
      .Property(
          "color",
          [](const GTextField& t) {
            return ParseUiColor(t.color()).value_or(Color{0, 0, 0, 1});
          },
          [](GTextField& t, Color c) { t.set_color(UiColorText(c)); },
          "Its colour (a Color; black when its package gave none).")
      .Property(
          "align", [](const GTextField& t) { return t.align().empty() ? "left" : t.align(); },
          [](GTextField& t, std::string a) { t.set_align(CheckAlign(std::move(a))); },
          "\"left\", \"center\" or \"right\"; anything else raises.");

  d.Class<GGraph, GObject>("GGraph", "A rectangle filled with one colour.")
      .StaticFunction(
          "new", [] { return Make<GGraph>(); },
          "A new graph, kept by the UI system until it is disposed.")
      .Property(
          "color",
          [](const GGraph& g) {
            return ParseUiColor(g.color()).value_or(Color{1, 1, 1, 1});
          },
          [](GGraph& g, Color c) { g.set_color(UiColorText(c)); },
          "Its fill colour (a Color; white when its package gave none).");

  d.Class<GImage, GObject>("GImage", "A texture stretched over the object's rectangle.")
      .StaticFunction(
          "new", [] { return Make<GImage>(); },
          "A new image without a texture, kept by the UI system until it is disposed.")
      .Property(
          "texture", [](const GImage& i) { return dynamic_cast<Texture2D*>(i.texture().get()); },
          [](GImage& i, Texture2D* t) { i.set_texture(Ref<Object>(t)); },
          "The Texture2D it shows, or nil; it does not keep the texture alive (its package, the "
          "resources folder or the script does).");

  d.Class<GRoot, GComponent>("GRoot", "The root of the UI tree, the size of the screen.")
      .StaticProperty(
          "inst", [] { return GRoot::inst(); }, "The UI root of the run.")
      .Property("contentScaleFactor", &GRoot::contentScaleFactor, "Screen pixels per design unit.")
      .Method("SetContentScaleFactor",
              [](GRoot& r, int x, int y, std::optional<ScreenMatchMode> mode) {
                if (x <= 0 || y <= 0)
                  throw std::invalid_argument(
                      "SetContentScaleFactor: the design resolution must be positive");
                r.SetContentScaleFactor(x, y, mode.value_or(ScreenMatchMode::MatchWidthOrHeight));
              },
              {"Scales the UI from a design resolution to the screen (ScreenMatchMode, "
               "MatchWidthOrHeight when left out); the root's size becomes the screen's in design "
               "units.",
               "designResolutionX, designResolutionY, matchMode"});

  d.Class<UIPackage>("UIPackage", "A UI package: components read from a description.")
      .Property(
          "name", [](const UIPackage& p) { return p.name(); }, "The package's name.")
      .StaticFunction(
          "AddPackage", [](std::string path) { return UIPackage::AddPackage(path); },
          {"Adds the package described at a resources folder path (\"UI/Health\"); the same "
           "path again gives the package already added. Raises when it is missing or malformed, "
           "or another package has its name.",
           "assetPath"})
      .StaticFunction("GetByName", [](std::string name) { return UIPackage::GetByName(name); },
                      {"The package of that name, or nil.", "name"})
      .StaticFunction(
          "CreateObject",
          [](std::string pkg, std::string res) { return UIPackage::CreateObject(pkg, res); },
          {"A new object of component `resName` of package `pkgName` (its images ask for their "
           "resources now), or nil when either is unknown.",
           "pkgName, resName"})
      .StaticFunction("RemovePackage",
                      [](std::string name) { return UIPackage::RemovePackage(name); },
                      {"Removes the package of that name and lets go of its resources as their "
                       "release modes say; false when there is none.",
                       "name"});
}

}  // namespace hs
