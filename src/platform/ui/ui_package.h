// The UI package system: a default font, content scaling of the UI root, packages of components
// read from JSON descriptions, and a tree of UI objects (components, text fields, graphs, images).
// It keeps the state that screens and scripts read; ui_draw.h draws the tree.
//
// A package description (a text asset, e.g. Resources/UI/Health.json for "UI/Health"):
//
//   {"name": "Health",
//    "resources": {"bg": {"file": "health_bg", "extension": ".png"}},
//    "components": {
//      "Health": {"width": 1080, "height": 2160, "children": [
//        {"type": "graph", "name": "back", "width": 1080, "height": 2160, "color": "#000000"},
//        {"type": "image", "name": "art", "src": "bg", "x": 0, "y": 400},
//        {"type": "text", "name": "title", "text": "...", "font": "", "fontSize": 40,
//         "color": "#ffffff", "align": "center", "x": 0, "y": 100, "width": 1080, "height": 60},
//        {"type": "component", "name": "box", "src": "Other"},
//        {"type": "component", "name": "inline", "width": 100, "height": 50, "children": []}]}}}
//
// Images ask the package's load callback for their resource (name = asset-name prefix + "file",
// its extension, expected type Texture2D) the first time an object that shows them is created;
// packages added from the resources folder load from the package's own folder there. Text fields
// colour the parts of their text in [color=#RRGGBB]...[/color] (also [b], [i]).
//
// When a package is removed, each resource goes as the release mode its callback handed back says:
// Destroy and ReleaseTemp destroy the object (for every holder); Unload lets go of the package's
// hold, so the object lives on only while something else holds it (the resources folder's cache,
// the loader, another package); None and Custom leave it alone: the UI system keeps holding it
// until it ends, as nothing told it how to let go.
//
// The state lives in the runtime's UiSystem; the static facades (UIConfig, GRoot::inst(),
// UIPackage) reach Runtime::Current().
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/content/resources.h"
#include "platform/core/object.h"
#include "platform/render/text.h"

namespace hs {

class Runtime;
class GComponent;
class GTextField;
class GRoot;
class UIPackage;
class UiSystem;
struct UiPackageDesc;
struct UiChildDesc;

enum class ScreenMatchMode { MatchWidthOrHeight = 0, MatchWidth = 1, MatchHeight = 2 };

// How a package lets go of a resource its load callback gave it.
enum class DestroyMethod { Destroy = 0, Unload = 1, None = 2, ReleaseTemp = 3, Custom = 4 };

// A font file of the resources folder (.ttf, .otf, .ttc).
class Font : public Object {
 public:
  Font(std::string name, std::vector<uint8_t> data)
      : Object(std::move(name)), data_(std::move(data)) {}
  const std::vector<uint8_t>& data() const { return data_; }

 private:
  std::vector<uint8_t> data_;
};

class UIConfig {
 public:
  // The font of every text field that names none; empty means the built-in font.
  static const std::string& defaultFont();
  static void set_defaultFont(std::string name);
};

class GObject : public Object {
 public:
  explicit GObject(UiSystem& system) : system_(&system) {}
  ~GObject() override;

  float x() const { return x_; }
  float y() const { return y_; }
  float width() const { return width_; }
  float height() const { return height_; }
  void SetXY(float x, float y) {
    x_ = x;
    y_ = y;
  }
  void SetSize(float width, float height) {
    width_ = width;
    height_ = height;
  }
  bool visible() const { return visible_; }
  void set_visible(bool v) { visible_ = v; }

  GComponent* parent() const { return parent_; }
  virtual GComponent* asCom() { return nullptr; }
  virtual GTextField* asTextField() { return nullptr; }

  // Size of the root.
  void MakeFullScreen();
  // Centered in the parent, or in the root when it has none.
  void Center();
  void RemoveFromParent();
  // Dead at once (children too), out of its parent, and freed: keep Ref<GObject> handles, not
  // raw pointers, to objects that may be disposed.
  virtual void Dispose();
  bool isDisposed() const { return !alive(); }

 protected:
  UiSystem& system() const { return *system_; }

 private:
  friend class GComponent;
  UiSystem* system_;
  GComponent* parent_ = nullptr;
  float x_ = 0, y_ = 0, width_ = 0, height_ = 0;
  bool visible_ = true;
};

class GComponent : public GObject {
 public:
  using GObject::GObject;

  GComponent* asCom() override { return this; }

  // Moves `child` here from any other parent, on top (last).
  GObject* AddChild(GObject* child);
  GObject* AddChildAt(GObject* child, int index);
  // Returns false when `child` is not a child of this component.
  bool RemoveChild(GObject* child, bool dispose = false);
  void RemoveChildren(bool dispose = false);

  int numChildren() const { return static_cast<int>(children_.size()); }
  GObject* GetChildAt(int index) const;
  // The first child of that name, or none.
  GObject* GetChild(std::string_view name) const;
  int GetChildIndex(const GObject* child) const;

  void Dispose() override;

 private:
  std::vector<GObject*> children_;
};

class GTextField : public GObject {
 public:
  using GObject::GObject;
  GTextField* asTextField() override { return this; }

  const std::string& text() const { return text_; }
  void set_text(std::string t) { text_ = std::move(t); }
  // The font this field names; empty: UIConfig::defaultFont.
  const std::string& fontName() const { return font_; }
  void set_fontName(std::string f);
  // The font the field shows with: its own, else the default at this moment.
  const std::string& font() const;
  // Whether the resources folder has that font.
  bool fontResolved() const;
  int fontSize() const { return fontSize_; }
  void set_fontSize(int s) { fontSize_ = s; }
  const std::string& color() const { return color_; }
  void set_color(std::string c) { color_ = std::move(c); }
  const std::string& align() const { return align_; }
  void set_align(std::string a) { align_ = std::move(a); }

 private:
  std::string text_, font_, color_, align_;
  int fontSize_ = 0;
};

class GGraph : public GObject {
 public:
  using GObject::GObject;
  const std::string& color() const { return color_; }
  void set_color(std::string c) { color_ = std::move(c); }

 private:
  std::string color_;
};

class GImage : public GObject {
 public:
  using GObject::GObject;
  // What the package's load callback gave for this image, or none.
  Ref<Object> texture() const { return texture_; }
  void set_texture(Ref<Object> t) { texture_ = std::move(t); }

 private:
  Ref<Object> texture_;
};

class GRoot : public GComponent {
 public:
  using GComponent::GComponent;
  static GRoot* inst();

  // Scales the UI from its design resolution to the screen; the root's size becomes the screen's
  // in design units.
  void SetContentScaleFactor(int designResolutionX, int designResolutionY,
                             ScreenMatchMode mode = ScreenMatchMode::MatchWidthOrHeight);
  float contentScaleFactor() const { return scale_; }
  void SetScreenSize(int width, int height);
  int screenWidth() const { return screenWidth_; }
  int screenHeight() const { return screenHeight_; }

  // The root stays for the life of the UI system.
  void Dispose() override;

 private:
  void Apply();
  int designX_ = 0, designY_ = 0;
  ScreenMatchMode mode_ = ScreenMatchMode::MatchWidthOrHeight;
  int screenWidth_ = 1080, screenHeight_ = 2160;
  float scale_ = 1;
};

class UIPackage : public Object {
 public:
  // Gives the object for a resource a package uses; sets `destroyMethod` to tell the package how
  // to let go of it when the package is removed.
  using LoadResource =
      std::function<std::shared_ptr<Object>(const std::string& name, const std::string& extension,
                                            const AssetType& type, DestroyMethod& destroyMethod)>;

  // Reads the description at a resources folder path ("UI/Health"). Adding the same path again
  // gives the package already added. Throws when it is missing or malformed, or when another
  // package of the same name is there.
  static UIPackage* AddPackage(const std::string& assetPath);
  // From description bytes, with the resources' name prefix and their load callback.
  static UIPackage* AddPackage(const std::vector<uint8_t>& descData,
                               const std::string& assetNamePrefix, LoadResource loadFunc);
  static UIPackage* GetByName(std::string_view name);
  // Removes it and lets go of its resources; objects made from it stay.
  static bool RemovePackage(std::string_view name);
  // A new object of the package's component, or none for an unknown package or component.
  static GObject* CreateObject(std::string_view pkgName, std::string_view resName);

  ~UIPackage() override;

  const std::string& assetPath() const { return assetPath_; }
  std::vector<std::string> componentNames() const;
  GObject* CreateObject(std::string_view resName);

 private:
  friend class UiSystem;
  UIPackage(UiSystem& system, std::string assetPath, std::string prefix, LoadResource loadFunc,
            std::unique_ptr<UiPackageDesc> desc);
  GObject* BuildComponent(const std::string& component, const std::string& name);
  GObject* Build(const UiChildDesc& child);
  static void Place(GObject& object, const UiChildDesc& child);
  Ref<Object> Resource(const std::string& id);
  // Lets go of every resource as its release mode says; returns what the UI system keeps.
  std::vector<std::shared_ptr<Object>> ReleaseResources();

  struct Held {
    std::shared_ptr<Object> object;
    DestroyMethod method = DestroyMethod::Unload;
  };

  UiSystem& system_;
  std::string assetPath_;
  std::string prefix_;
  LoadResource loadFunc_;
  std::unique_ptr<UiPackageDesc> desc_;
  std::map<std::string, Held> resources_;
};

class UiSystem {
 public:
  explicit UiSystem(Runtime& runtime);
  ~UiSystem();
  UiSystem(const UiSystem&) = delete;
  UiSystem& operator=(const UiSystem&) = delete;

  GRoot& root() { return *root_; }
  const std::string& defaultFont() const { return defaultFont_; }
  void set_defaultFont(std::string name) { defaultFont_ = std::move(name); }

  // A font of the resources folder by name (Fonts/<name>.*, else <name>.* at the top), or none.
  Ref<Font> ResolveFont(const std::string& name);

  // The face that shows texts of a font name, and where it comes from.
  struct FontChoice {
    enum class Source { File, System, Default };
    FontFace face;
    Source source = Source::Default;
  };
  // The font file of the resources folder when fontconfig reads it, else the system's CJK font,
  // else the default. Chosen once per name.
  const FontChoice& FontFor(const std::string& name);
  // Chooses the font and says once per name what serves it when the resources folder does not:
  // an info line naming the system font, or a warning when none serves. False when only the
  // default font serves.
  bool CheckFont(const std::string& name);

  UIPackage* AddPackage(const std::string& assetPath);
  UIPackage* AddPackage(const std::vector<uint8_t>& descData, const std::string& assetNamePrefix,
                        UIPackage::LoadResource loadFunc);
  UIPackage* GetPackage(std::string_view name) const;
  bool RemovePackage(std::string_view name);
  const std::vector<std::shared_ptr<UIPackage>>& packages() const { return packages_; }

  // Every UI object belongs to the system from creation until it is disposed.
  template <class T>
  T* Create() {
    auto object = std::make_shared<T>(*this);
    T* raw = object.get();
    owned_.emplace(raw, std::move(object));
    return raw;
  }
  void Release(GObject* object);
  size_t objectCount() const { return owned_.size(); }

  Runtime& runtime() { return runtime_; }

 private:
  UIPackage* Insert(std::string assetPath, std::string prefix, UIPackage::LoadResource loadFunc,
                    std::string_view text);

  Runtime& runtime_;
  std::string defaultFont_;
  std::shared_ptr<GRoot> root_;
  std::unordered_map<GObject*, std::shared_ptr<GObject>> owned_;
  std::vector<std::shared_ptr<UIPackage>> packages_;
  // Resources of removed packages whose release mode said to keep them.
  std::vector<std::shared_ptr<Object>> kept_;
  std::map<std::string, FontChoice, std::less<>> fonts_;
};

}  // namespace hs
