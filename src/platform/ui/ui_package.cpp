/*
 * Holds the UI objects, packages and fonts behind the UI. A package's JSON goes through Insert,
 * which parses and validates it before the package is stored, so building can rely on its types
 * and references. CreateObject then builds a component recursively, and images fetch their
 * resources through the package's load callback. UiSystem owns the created objects by shared
 * pointer while parents and children link by raw pointer, so Dispose must unlink an object before
 * Release drops it. The static facades forward to the current Runtime's UiSystem.
 */
#include "platform/ui/ui_package.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "platform/core/log.h"
#include "platform/core/runtime.h"
#include "platform/core/scene.h"
#include "platform/data/json_mapper.h"
#include "platform/render/renderer.h"
#include "platform/render/texture.h"
#include "platform/ui/ui_draw.h"

namespace hs {

// ---- Package description
// -------------------------------------------------------------------------

struct UiChildDesc {
  std::string type;
  std::string name;
  float x = 0;
  float y = 0;
  // Width and height are optional so that a missing one keeps the size the object already has,
  // such as that of the referenced component (see Place).
  std::optional<float> width;
  std::optional<float> height;
  std::string text;
  std::string font;
  int fontSize = 0;
  std::string color;
  std::string align;
  // A resource id for an image, a component name for a component. A component with an empty src
  // takes its content from `children` instead.
  std::string src;
  std::vector<UiChildDesc> children;
  std::optional<bool> visible;
};
HS_JSON_FIELDS(UiChildDesc, type, name, x, y, width, height, text, font, fontSize, color, align,
               src, children, visible)

struct UiComponentDesc {
  float width = 0;
  float height = 0;
  std::vector<UiChildDesc> children;
};
HS_JSON_FIELDS(UiComponentDesc, width, height, children)

struct UiResourceDesc {
  // Appended to the package's prefix to form the name the load callback gets.
  std::string file;
  std::string extension;
};
HS_JSON_FIELDS(UiResourceDesc, file, extension)

struct UiPackageDesc {
  std::string name;
  std::map<std::string, UiComponentDesc> components;
  std::map<std::string, UiResourceDesc> resources;
};
HS_JSON_FIELDS(UiPackageDesc, name, components, resources)

namespace {

// Build treats whatever is not text, graph or image as a component, so a new type needs a branch
// there as well as an entry here.
const char* const kTypes[] = {"text", "graph", "image", "component"};

std::string Describe(const std::string& package) {
  return package.empty() ? std::string("UI package") : "UI package '" + package + "'";
}

// Unknown types, dangling references and reference cycles are found when the package is added:
// a cycle would otherwise recurse without end when an object is made.
void Validate(const UiPackageDesc& desc, const std::string& where) {
  if (desc.name.empty()) throw std::runtime_error(where + ": the description has no name");

  // A std::function, because the lambda calls itself. `stack` holds the components open on the
  // current path, not every one visited: using B twice side by side is fine, while A holding B
  // holding A is refused.
  std::function<void(const std::string&, const std::vector<UiChildDesc>&,
                     std::vector<std::string>&)>
      walk = [&](const std::string& component, const std::vector<UiChildDesc>& children,
                 std::vector<std::string>& stack) {
        for (const auto& c : children) {
          std::string at = where + ": component '" + component + "' child '" + c.name + "'";
          if (std::find(std::begin(kTypes), std::end(kTypes), c.type) == std::end(kTypes)) {
            throw std::runtime_error(at + ": unknown type '" + c.type + "'");
          }
          if (c.type == "image") {
            if (!desc.resources.contains(c.src)) {
              throw std::runtime_error(at + ": no resource '" + c.src + "'");
            }
          } else if (c.type == "component" && !c.src.empty()) {
            auto it = desc.components.find(c.src);
            if (it == desc.components.end()) {
              throw std::runtime_error(at + ": no component '" + c.src + "'");
            }
            if (std::find(stack.begin(), stack.end(), c.src) != stack.end()) {
              throw std::runtime_error(at + ": component '" + c.src + "' contains itself");
            }
            stack.push_back(c.src);
            walk(c.src, it->second.children, stack);
            stack.pop_back();
          }
          // Inline children still belong to the same component, so nothing is pushed, but
          // references among them are checked against the same path.
          if (c.type == "component" && c.src.empty()) walk(component, c.children, stack);
        }
      };
  for (const auto& [name, component] : desc.components) {
    // Each component is a starting point, so one that nothing refers to is checked too. Its own
    // name starts the path, which catches direct self-reference.
    std::vector<std::string> stack{name};
    walk(name, component.children, stack);
  }
}

// Keeps the trailing slash so a file name can be appended directly: "UI/Health" gives "UI/", and a
// path without a slash gives an empty prefix.
std::string FolderOf(const std::string& path) {
  auto slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

// ---- UIConfig
// ------------------------------------------------------------------------------------

const std::string& UIConfig::defaultFont() {
  return Runtime::Current().ui().defaultFont();
}

void UIConfig::set_defaultFont(std::string name) {
  Runtime::Current().ui().set_defaultFont(std::move(name));
}

// ---- GObject
// -------------------------------------------------------------------------------------

GObject::~GObject() = default;

// Copies the root's size once; a later change of the screen or scale does not reach this object.
void GObject::MakeFullScreen() {
  auto& root = system().root();
  SetSize(root.width(), root.height());
}

// The position is relative to the frame's origin: a 400 wide object in a 1080 wide frame gets x =
// 340. An object larger than its frame gets a negative offset.
void GObject::Center() {
  GComponent* frame = parent_ ? parent_ : &system().root();
  SetXY((frame->width() - width()) / 2, (frame->height() - height()) / 2);
}

void GObject::RemoveFromParent() {
  if (parent_) parent_->RemoveChild(this);
}

void GObject::Dispose() {
  // Makes a second Dispose harmless while a handle still keeps the object in memory.
  if (!alive()) return;
  auto self = shared_from_this();  // Release would otherwise free us mid-call
  // The parent lists its children by raw pointer, so the entry must go before Release can free the
  // object.
  RemoveFromParent();
  MarkDead();
  system_->Release(this);
}

// ---- GComponent
// ----------------------------------------------------------------------------------

GObject* GComponent::AddChild(GObject* child) {
  return AddChildAt(child, numChildren());
}

GObject* GComponent::AddChildAt(GObject* child, int index) {
  if (!child || child->isDisposed()) {
    throw std::invalid_argument("AddChild: the child is none or disposed");
  }
  if (dynamic_cast<GRoot*>(child)) throw std::invalid_argument("AddChild: the root is no child");
  // The walk starts at this component itself, so it refuses both adding a component to itself and
  // adding one of its ancestors.
  for (const GObject* p = this; p; p = p->parent_) {
    if (p == child) throw std::invalid_argument("AddChild: a component cannot contain itself");
  }
  if (child->parent_ == this) {
    // Moving within this component: the index counts without the child.
    children_.erase(std::find(children_.begin(), children_.end(), child));
  } else if (child->parent_) {
    child->parent_->RemoveChild(child);
  }
  // After a move within [a, b, c], AddChildAt(a, 2) has [b, c] left and yields [b, c, a]. Clamping
  // also covers AddChild, whose index of 3 was counted before the child was taken out.
  index = std::clamp(index, 0, numChildren());
  children_.insert(children_.begin() + index, child);
  child->parent_ = this;
  return child;
}

bool GComponent::RemoveChild(GObject* child, bool dispose) {
  auto it = std::find(children_.begin(), children_.end(), child);
  if (it == children_.end()) return false;
  children_.erase(it);
  // Cleared before Dispose, so that the child's RemoveFromParent finds no parent and does not come
  // back here. With `dispose` set, the caller's raw pointer may dangle afterwards.
  child->parent_ = nullptr;
  if (dispose) child->Dispose();
  return true;
}

void GComponent::RemoveChildren(bool dispose) {
  // Works on a copy, as RemoveChild erases from children_ during the loop.
  auto children = children_;
  for (auto* c : children) RemoveChild(c, dispose);
}

GObject* GComponent::GetChildAt(int index) const {
  if (index < 0 || index >= numChildren()) return nullptr;
  return children_[static_cast<size_t>(index)];
}

GObject* GComponent::GetChild(std::string_view name) const {
  for (auto* c : children_)
    if (c->name() == name) return c;
  return nullptr;
}

int GComponent::GetChildIndex(const GObject* child) const {
  auto it = std::find(children_.begin(), children_.end(), child);
  return it == children_.end() ? -1 : static_cast<int>(it - children_.begin());
}

// Disposes the children first, and through the virtual call their own subtrees, then the component
// itself. `self` keeps this object in memory until the function returns.
void GComponent::Dispose() {
  if (!alive()) return;
  auto self = shared_from_this();
  RemoveChildren(true);
  GObject::Dispose();
}

// ---- GTextField
// ----------------------------------------------------------------------------------

void GTextField::set_fontName(std::string f) {
  font_ = std::move(f);
  // Checks font(), not the name just set, so an empty name leads to a check of the default font. A
  // later change of the default is not checked from here.
  system().CheckFont(font());
}

const std::string& GTextField::font() const {
  return font_.empty() ? system().defaultFont() : font_;
}

// Looks in the resources folder only: a name served by a system font gives false, while an empty
// name counts as resolved.
bool GTextField::fontResolved() const {
  const auto& f = font();
  return f.empty() || system().ResolveFont(f);
}

// ---- GRoot
// ---------------------------------------------------------------------------------------

GRoot* GRoot::inst() {
  return &Runtime::Current().ui().root();
}

// A design size of zero or less on either axis turns scaling off, leaving a scale of 1.
void GRoot::SetContentScaleFactor(int designResolutionX, int designResolutionY,
                                  ScreenMatchMode mode) {
  designX_ = designResolutionX;
  designY_ = designResolutionY;
  mode_ = mode;
  Apply();
}

void GRoot::SetScreenSize(int width, int height) {
  if (width <= 0 || height <= 0) {
    throw std::invalid_argument("screen size must be positive, got " + std::to_string(width) +
                                " x " + std::to_string(height));
  }
  screenWidth_ = width;
  screenHeight_ = height;
  Apply();
}

// Derives the scale and the root's size from the design and screen sizes, so it must run after
// either changes. With a design of 1080 x 2160 on a 540 x 1620 screen, the ratios are 0.5 and
// 0.75: MatchWidthOrHeight takes 0.5 and the root becomes 1080 x 3240, while MatchHeight takes
// 0.75 and gives 720 x 2160.
void GRoot::Apply() {
  scale_ = 1;
  if (designX_ > 0 && designY_ > 0) {
    float sx = static_cast<float>(screenWidth_) / static_cast<float>(designX_);
    float sy = static_cast<float>(screenHeight_) / static_cast<float>(designY_);
    switch (mode_) {
      case ScreenMatchMode::MatchWidthOrHeight:
        scale_ = std::min(sx, sy);
        break;
      case ScreenMatchMode::MatchWidth:
        scale_ = sx;
        break;
      case ScreenMatchMode::MatchHeight:
        scale_ = sy;
        break;
    }
  }
  SetSize(static_cast<float>(screenWidth_) / scale_, static_cast<float>(screenHeight_) / scale_);
}

// The system holds the root in root_, outside owned_, and hands it out by reference without a
// check, so it has to stay alive.
void GRoot::Dispose() {
  throw std::logic_error("the UI root cannot be disposed");
}

// ---- UIPackage
// -----------------------------------------------------------------------------------

UIPackage::UIPackage(UiSystem& system, std::string assetPath, std::string prefix,
                     LoadResource loadFunc, std::unique_ptr<UiPackageDesc> desc)
    : Object(desc->name),
      system_(system),
      assetPath_(std::move(assetPath)),
      prefix_(std::move(prefix)),
      loadFunc_(std::move(loadFunc)),
      desc_(std::move(desc)) {}

// Defined here because the unique_ptr needs the complete UiPackageDesc. Destruction does not apply
// the release modes; RemovePackage does that through ReleaseResources.
UIPackage::~UIPackage() = default;

UIPackage* UIPackage::AddPackage(const std::string& assetPath) {
  return Runtime::Current().ui().AddPackage(assetPath);
}

UIPackage* UIPackage::AddPackage(const std::vector<uint8_t>& descData,
                                 const std::string& assetNamePrefix, LoadResource loadFunc) {
  return Runtime::Current().ui().AddPackage(descData, assetNamePrefix, std::move(loadFunc));
}

UIPackage* UIPackage::GetByName(std::string_view name) {
  return Runtime::Current().ui().GetPackage(name);
}

bool UIPackage::RemovePackage(std::string_view name) {
  return Runtime::Current().ui().RemovePackage(name);
}

GObject* UIPackage::CreateObject(std::string_view pkgName, std::string_view resName) {
  auto* pkg = GetByName(pkgName);
  return pkg ? pkg->CreateObject(resName) : nullptr;
}

std::vector<std::string> UIPackage::componentNames() const {
  std::vector<std::string> names;
  for (const auto& [name, c] : desc_->components) names.push_back(name);
  return names;
}

// The new object has no parent, so it is not drawn until it is added under the root. An unknown
// name gives null, but a failure while building throws.
GObject* UIPackage::CreateObject(std::string_view resName) {
  if (!desc_->components.contains(std::string(resName))) return nullptr;
  return BuildComponent(std::string(resName), std::string(resName));
}

GObject* UIPackage::BuildComponent(const std::string& component, const std::string& name) {
  // at() finds its entry: CreateObject tests the name first, and Validate has checked the
  // references between components.
  const auto& desc = desc_->components.at(component);
  auto* com = system_.Create<GComponent>();
  com->set_name(name);
  com->SetSize(desc.width, desc.height);
  try {
    for (const auto& child : desc.children) com->AddChild(Build(child));
  } catch (...) {
    // Disposes the children added so far as well; the child that failed has already cleaned up
    // after itself in Build.
    com->Dispose();  // nothing half-made stays behind
    throw;
  }
  return com;
}

GObject* UIPackage::Build(const UiChildDesc& c) {
  if (c.type == "component" && !c.src.empty()) {
    // The copy takes its name from the referring entry, and Place may then override the
    // component's own size.
    auto* com = BuildComponent(c.src, c.name);
    Place(*com, c);
    return com;
  }
  GObject* object = nullptr;
  if (c.type == "text")
    object = system_.Create<GTextField>();
  else if (c.type == "graph")
    object = system_.Create<GGraph>();
  else if (c.type == "image")
    object = system_.Create<GImage>();
  else
    object = system_.Create<GComponent>();
  try {
    object->set_name(c.name);
    if (auto* t = object->asTextField()) {
      t->set_text(c.text);
      t->set_fontSize(c.fontSize);
      t->set_color(c.color);
      t->set_align(c.align);
      t->set_fontName(c.font);  // checks the font the field will show with
    } else if (auto* g = dynamic_cast<GGraph*>(object)) {
      g->set_color(c.color);
    } else if (auto* i = dynamic_cast<GImage*>(object)) {
      // When the callback gives nothing the image is still made, with no texture.
      i->set_texture(Resource(c.src));
    } else if (auto* com = object->asCom()) {
      for (const auto& child : c.children) com->AddChild(Build(child));
    }
    Place(*object, c);
  } catch (...) {
    object->Dispose();  // nothing half-made stays behind
    throw;
  }
  return object;
}

void UIPackage::Place(GObject& object, const UiChildDesc& c) {
  object.set_name(c.name);
  object.SetXY(c.x, c.y);
  // One dimension may be given alone: a 300 x 200 component placed with only a width of 150
  // becomes 150 x 200.
  if (c.width || c.height) {
    object.SetSize(c.width.value_or(object.width()), c.height.value_or(object.height()));
  }
  if (c.visible) object.set_visible(*c.visible);
}

// Loads a resource at its first use and then shares it, so images with the same id show the same
// object. The package's hold in resources_ lasts until it is removed.
Ref<Object> UIPackage::Resource(const std::string& id) {
  if (auto it = resources_.find(id); it != resources_.end()) return Ref<Object>(it->second.object);
  const auto& desc = desc_->resources.at(id);
  if (!loadFunc_) {
    throw std::runtime_error(Describe(name()) + " has no load function for its resource '" + id +
                             "'");
  }
  Held held;
  static const AssetType kTexture = AssetType::Of<Texture2D>("Texture2D");
  // held.method starts as Unload, which stands unless the callback sets another mode.
  held.object = loadFunc_(prefix_ + desc.file, desc.extension, kTexture, held.method);
  if (!held.object) return {};  // asked again next time
  Ref<Object> ref(held.object);
  resources_[id] = std::move(held);
  return ref;
}

std::vector<std::shared_ptr<Object>> UIPackage::ReleaseResources() {
  // Taking the map out first leaves the package with no resources while they are being destroyed,
  // and the remaining holds end with `held` on return.
  auto held = std::move(resources_);
  resources_.clear();
  std::vector<std::shared_ptr<Object>> kept;
  for (auto& [id, h] : held) {
    if (!h.object) continue;
    switch (h.method) {
      case DestroyMethod::Destroy:
      case DestroyMethod::ReleaseTemp:
        Destroy(h.object.get());
        break;
      case DestroyMethod::Unload:
        break;  // our hold goes with `held`
      case DestroyMethod::None:
      case DestroyMethod::Custom:
        kept.push_back(std::move(h.object));
        break;
    }
  }
  return kept;
}

// ---- UiSystem
// ------------------------------------------------------------------------------------

UiSystem& Runtime::ui() {
  // Created at first use. ui_ is set only after the constructor returns, so the constructor must
  // not call ui(), or it would begin building another system.
  if (!ui_) ui_ = std::make_shared<UiSystem>(*this);
  return *ui_;
}

UiSystem::UiSystem(Runtime& runtime) : runtime_(runtime) {
  root_ = std::make_shared<GRoot>(*this);
  root_->set_name("GRoot");
  // Setting the default size again runs Apply, which gives the root its width and height; they are
  // 0 until then.
  root_->SetScreenSize(root_->screenWidth(), root_->screenHeight());
  // The UI packages' objects are drawn over the cameras (order 100), under the GUI labels. The
  // overlay asks the runtime for its UI when it draws: the renderer may outlive this system.
  Renderer::Current().AddOverlay(100, [rt = &runtime_](cairo_t* cr, int width, int height) {
    DrawUi(rt->ui(), cr, width, height);
  });
  // Lets Load<Font> in ResolveFont turn font files into Font objects.
  for (const char* ext : {".ttf", ".otf", ".ttc"}) {
    runtime_.resources().RegisterLoader(ext, [](const std::string& name, std::vector<uint8_t> b) {
      return std::make_shared<Font>(name, std::move(b));
    });
  }
}

UiSystem::~UiSystem() {
  // Objects are dropped here without Dispose. Their destructors do not follow parent or child
  // pointers, so the map's order does not matter.
  packages_.clear();
  owned_.clear();
  kept_.clear();
}

// Answers from the resource loaders alone. FontFor needs fontconfig to read the file, so a font
// can resolve here and still not be the one texts are drawn with.
Ref<Font> UiSystem::ResolveFont(const std::string& name) {
  if (name.empty()) return {};
  if (auto f = runtime_.resources().Load<Font>("Fonts/" + name)) return f;
  return runtime_.resources().Load<Font>(name);
}

// The reference stays valid as other names are added, since map nodes do not move. A choice is
// kept even when no file was found, so a font file that appears later is not noticed. An empty
// name gives the default without a log line.
const UiSystem::FontChoice& UiSystem::FontFor(const std::string& name) {
  if (auto it = fonts_.find(name); it != fonts_.end()) return it->second;
  FontChoice choice;
  if (!name.empty()) {
    auto& res = runtime_.resources();
    bool found = false;
    for (const std::string& path : {"Fonts/" + name, name}) {
      for (const auto& rel : res.Files(path)) {
        auto dot = rel.find_last_of('.');
        // The extension keeps its dot and is lowered, so "Title.TTF" is accepted while other kinds
        // of file with the same name are passed over.
        std::string ext = dot == std::string::npos ? "" : rel.substr(dot);
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (ext != ".ttf" && ext != ".otf" && ext != ".ttc") continue;
        if (auto face = AddFontFile((res.root() / rel).string())) {
          choice.face = *face;
          choice.source = FontChoice::Source::File;
          found = true;
          break;
        }
        runtime_.log().Warning("UI font '" + name + "': " + rel +
                               " is no font file that fontconfig can read");
      }
      // The break above leaves only the file loop; this one stops a font found under Fonts/ from
      // being replaced by one at the top.
      if (found) break;
    }
    if (!found) {
      const std::string& cjk = SystemCjkFamily();
      if (!cjk.empty()) {
        choice.face.family = cjk;
        choice.source = FontChoice::Source::System;
        runtime_.log().Info("UI font '" + name +
                            "' is not in the resources folder; its texts use " +
                            "the system font '" + cjk + "'");
      } else {
        runtime_.log().Warning("UI font '" + name + "' is not in the resources folder (Fonts/" +
                               name + ".ttf, .otf or .ttc) and the system has no CJK font; its " +
                               "texts use the default font");
      }
    }
  }
  // Storing the choice is also what limits the messages above to one per name.
  return fonts_.emplace(name, std::move(choice)).first->second;
}

bool UiSystem::CheckFont(const std::string& name) {
  return name.empty() || FontFor(name).source != FontChoice::Source::Default;
}

UIPackage* UiSystem::AddPackage(const std::string& assetPath) {
  // Comparing lookup keys rather than raw paths lets spellings with the same key find the same
  // package. Packages added from bytes have no path and are passed over.
  auto key = Resources::LookupKey(assetPath);
  for (auto& p : packages_) {
    if (!p->assetPath().empty() && key && Resources::LookupKey(p->assetPath()) == key) {
      return p.get();
    }
  }
  auto asset = runtime_.resources().Load<TextAsset>(assetPath);
  if (!asset) {
    throw std::runtime_error("cannot add UI package '" + assetPath +
                             "': the resources folder has no such description");
  }
  std::string folder = FolderOf(assetPath);
  Runtime* rt = &runtime_;
  auto load = [rt](const std::string& name, const std::string&, const AssetType& type,
                   DestroyMethod& destroyMethod) {
    // The resources folder has its own cache, so the package just lets go of its hold on removal.
    // The extension is ignored, as the lookup goes by name and type.
    destroyMethod = DestroyMethod::Unload;
    return rt->resources().Load(name, type).lock();
  };
  return Insert(assetPath, folder, load, asset->text());
}

UIPackage* UiSystem::AddPackage(const std::vector<uint8_t>& descData,
                                const std::string& assetNamePrefix,
                                UIPackage::LoadResource loadFunc) {
  // A view of the caller's bytes without a copy; Insert parses it before returning.
  std::string_view text(reinterpret_cast<const char*>(descData.data()), descData.size());
  return Insert({}, assetNamePrefix, std::move(loadFunc), text);
}

// Parsing, validation and the name check come before the package is stored, so a failed add leaves
// packages_ as it was. Errors carry the asset path when there is one.
UIPackage* UiSystem::Insert(std::string assetPath, std::string prefix,
                            UIPackage::LoadResource loadFunc, std::string_view text) {
  std::string where = assetPath.empty() ? "UI package" : "UI package '" + assetPath + "'";
  auto desc = std::make_unique<UiPackageDesc>();
  try {
    FromJsonOverwrite(text, *desc);
  } catch (const JsonError& e) {
    throw std::runtime_error(where + ": " + e.what());
  }
  Validate(*desc, where);
  if (GetPackage(desc->name)) {
    throw std::runtime_error(where + ": a UI package named '" + desc->name + "' is already added");
  }
  // The constructor is private and open to UiSystem as a friend, which std::make_shared could not
  // use.
  packages_.push_back(std::shared_ptr<UIPackage>(new UIPackage(
      *this, std::move(assetPath), std::move(prefix), std::move(loadFunc), std::move(desc))));
  return packages_.back().get();
}

UIPackage* UiSystem::GetPackage(std::string_view name) const {
  for (auto& p : packages_)
    if (p->name() == name) return p.get();
  return nullptr;
}

bool UiSystem::RemovePackage(std::string_view name) {
  auto it = std::find_if(packages_.begin(), packages_.end(),
                         [&](const auto& p) { return p->name() == name; });
  if (it == packages_.end()) return false;
  // Holds the package through its own removal. It leaves the list and is marked dead before its
  // resources go, so GetPackage no longer finds it by then.
  auto pkg = std::move(*it);
  packages_.erase(it);
  pkg->MarkDead();
  for (auto& object : pkg->ReleaseResources()) kept_.push_back(std::move(object));
  return true;
}

void UiSystem::Release(GObject* object) {
  // Drops the system's share, which frees the object unless another shared pointer holds it, as
  // `self` does during Dispose. An unknown pointer is ignored.
  owned_.erase(object);
}

}  // namespace hs
