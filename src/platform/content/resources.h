// The engine's built-in resources folder (the project's Resources/).
//
// Lookup: an object is named by its folder-relative path without extension, ignoring ASCII case and
// with "/" or "\" as separators ("UI/Health" finds ui/health.json). A path with a ".." segment
// names nothing. Files and folders whose names begin with "." are not part of the folder.
//
// What a file becomes: the loader registered for its lower-case extension builds the object (scene
// object templates, ".prefab", load as asset objects; the UI system adds fonts, later subsystems
// textures and audio clips); every other file loads as a TextAsset named after the file without
// extension. Loaded objects belong to this object, one per
// file, until UnloadAll or the runtime ends.
//
// Ambiguity: when several files share a lookup path (they differ only in extension or case), they
// are tried in byte order of their folder-relative paths with extension, and a typed load returns
// the first of them whose object has the asked type. A warning names them when the index is built.
// In-memory assets (Add) come before every file of the same path.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "platform/content/text_asset.h"
#include "platform/core/object.h"
#include "platform/core/task.h"

namespace hs {

class Runtime;

// An engine object type chosen at run time, as generic loads receive it (the script passes the
// type's table); derived types match.
class AssetType {
 public:
  template <class T>
  static AssetType Of(std::string name = typeid(T).name()) {
    return AssetType(std::move(name), &Test<T>);
  }
  static AssetType Any() {
    return AssetType("Object", [](const Object&) { return true; });
  }
  // A type known only at run time (a class the script names), with its own test.
  static AssetType Dynamic(std::string name, std::function<bool(const Object&)> test) {
    return AssetType(std::move(name), std::move(test));
  }

  const std::string& name() const { return name_; }
  bool Matches(const Object& object) const { return test_(object); }

 private:
  AssetType(std::string name, std::function<bool(const Object&)> test)
      : name_(std::move(name)), test_(std::move(test)) {}
  template <class T>
  static bool Test(const Object& o) {
    if constexpr (std::is_base_of_v<T, Object>)
      return true;
    else
      return dynamic_cast<const T*>(&o) != nullptr;
  }
  std::string name_;
  std::function<bool(const Object&)> test_;
};

class Resources {
 public:
  // Builds an object from a file's name (without extension) and bytes, on the main thread. A null
  // result means the file is not loadable as an asset; an exception reaches the caller of the load.
  using AssetLoader =
      std::function<std::shared_ptr<Object>(const std::string& name, std::vector<uint8_t> bytes)>;

  explicit Resources(Runtime& runtime);
  ~Resources();
  Resources(const Resources&) = delete;
  Resources& operator=(const Resources&) = delete;

  // The folder; empty when the project has no resources.
  const std::filesystem::path& root() const { return root_; }

  // Loaders by extension with its dot (".ttf"), any case. This runtime's loaders come before the
  // process-wide ones, which a subsystem registers once for every runtime.
  void RegisterLoader(std::string extension, AssetLoader loader);
  static void RegisterDefaultLoader(std::string extension, AssetLoader loader);

  // The object at `path` whose type matches, or none. File errors other than absence throw.
  Ref<Object> Load(std::string_view path, const AssetType& type = AssetType::Any());
  template <class T>
  Ref<T> Load(std::string_view path) {
    return RefCast<T>(Load(path, AssetType::Of<T>()));
  }

  // The same; file data is read on the worker pool and the task resumes on the main thread.
  Task<Ref<Object>> LoadAsync(std::string path, AssetType type = AssetType::Any());
  template <class T>
  Task<Ref<T>> LoadAsync(std::string path) {
    Ref<Object> found = co_await LoadAsync(std::move(path), AssetType::Of<T>());
    co_return RefCast<T>(found);
  }

  // Whether anything (a file or an in-memory asset) answers to `path`; reads no file.
  bool Exists(std::string_view path);
  // The folder-relative paths with extension that answer to `path`, in the order loads try them.
  std::vector<std::string> Files(std::string_view path);

  // In-memory assets (tests, generated objects), owned here like loaded ones. Add replaces an
  // earlier in-memory asset of the same path; a null asset removes it.
  void Add(std::string_view path, std::shared_ptr<Object> asset);
  bool Remove(std::string_view path);

  // Reads the folder listing again. Loaded objects whose file is gone are dropped.
  void Refresh();
  // Drops every loaded object (handles to them read as none); in-memory assets stay.
  void UnloadAll();
  // Drops the loaded object of one file (folder-relative path with extension), so that the next
  // load reads the file again; false when none was loaded.
  bool Unload(const std::string& relPath);

  // The lookup key of a path: separators unified, empty and "." segments dropped, lower case
  // (text::LowerCase), no extension handling (callers pass paths without one). None when a segment
  // is "..".
  static std::optional<std::string> LookupKey(std::string_view path);

 private:
  void EnsureIndex();
  const std::vector<std::string>* Candidates(const std::string& key);
  std::shared_ptr<Object> Cached(const std::string& relPath);
  AssetLoader FindLoader(const std::string& extension) const;
  std::shared_ptr<Object> Build(const std::string& relPath, std::vector<uint8_t> bytes);
  std::shared_ptr<Object> InMemory(const std::string& key);

  Runtime& runtime_;
  std::filesystem::path root_;
  bool indexed_ = false;
  std::unordered_map<std::string, std::vector<std::string>> index_;  // key -> relative files
  std::unordered_map<std::string, std::shared_ptr<Object>> loaded_;  // relative file -> object
  std::unordered_map<std::string, std::shared_ptr<Object>> memory_;  // key -> object
  std::map<std::string, AssetLoader> loaders_;
};

}  // namespace hs
