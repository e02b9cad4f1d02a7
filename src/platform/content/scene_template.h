// Scene object templates: an asset that describes a tree of scene objects in a small JSON format
// of ours (docs/templates.md). Loading one gives its root as an asset object (outside the scene,
// without hooks); Instantiate makes live copies of it.
//
//   {"template": 1,
//    "root": {"name": "Panel", "active": true,
//             "position": [0, 1, 0], "rotation": [0, 90, 0], "scale": [1, 1, 1],
//             "components": [{"type": "BoxCollider", "fields": {"isTrigger": true}}],
//             "children": [{"name": "Icon"}]}}
//
// Every member but "template" and "root" may be left out. The root's name defaults to the asset's
// name, a child's to "GameObject". Component types are the registered component kinds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/core/scene.h"

namespace hs {

class SceneTemplate {
 public:
  // The file extension of templates in the resources folder and in content folders.
  static constexpr std::string_view Extension = ".prefab";
  static constexpr int FormatVersion = 1;
  // Bounds on what one template may hold.
  static constexpr size_t MaxBytes = size_t{16} << 20;
  static constexpr int MaxDepth = 64;
  static constexpr size_t MaxObjects = 10000;
  static constexpr size_t MaxComponents = 10000;

  // The template's root as an asset object. Anything that is not a whole template of this format
  // is an error that names the template and the place in it ("root.children[1].components[0]").
  static std::shared_ptr<GameObject> Load(const std::string& name, std::span<const uint8_t> bytes);
  // The template as the format writes it (asset and scene objects alike); components whose kind is
  // not registered are an error naming them, and so are objects nested deeper than MaxDepth.
  static std::string Write(const GameObject& root);
};

}  // namespace hs
