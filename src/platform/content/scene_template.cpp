/*
 * Converts between a template's JSON bytes and a tree of scene objects. Loading checks size, parse
 * depth and the outer members first, then a Builder fills the asset tree from the root down and
 * throws at the first thing it does not accept. Writing measures the tree's depth without
 * recursion before Node turns each live object into JSON. Node leaves out values equal to the
 * defaults that Fill supplies, so a default changed on one side must change on the other. In both
 * directions a component's fields pass through its registered ComponentKind.
 */
#include "platform/content/scene_template.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/component_kinds.h"

namespace hs {

namespace {

using nlohmann::json;

// Serves one load: the object and component counts run over the whole tree, not per object, and
// each error carries the template's name.
class Builder {
 public:
  explicit Builder(const std::string& name) : name_(name) {}

  [[noreturn]] void Fail(const std::string& where, const std::string& what) const {
    throw std::runtime_error("template '" + name_ + "': " + where + ": " + what);
  }
  // Refuses a member of `node` that is not one of `known`.
  void OnlyMembers(const json& node, std::initializer_list<std::string_view> known,
                   const std::string& where) const {
    for (auto& [key, value] : node.items())
      if (std::find(known.begin(), known.end(), key) == known.end())
        Fail(where, "unknown member '" + key + "'");
  }

  Vector3 Vec(const json& node, const char* key, Vector3 fallback, const std::string& where) {
    auto it = node.find(key);
    // Only an absent member takes the fallback; one that is present but null fails the array test
    // below.
    if (it == node.end()) return fallback;
    // Beyond a float's range a value would turn infinite, and the written template unreadable.
    auto inRange = [](const json& v) {
      return v.is_number() && std::abs(v.get<double>()) <= std::numeric_limits<float>::max();
    };
    // The array and size tests come before the element test, and together they guarantee the three
    // indexed reads below.
    if (!it->is_array() || it->size() != 3 || !std::all_of(it->begin(), it->end(), inRange))
      Fail(where + "." + key, "must be an array of 3 numbers within a float's range");
    return {(*it)[0].get<float>(), (*it)[1].get<float>(), (*it)[2].get<float>()};
  }

  // Fills an already created object from its node and recurses into the children. The path in
  // `where` grows with each step, so an error deep in the tree still names its place.
  void Fill(GameObject& go, const json& node, const std::string& where, int depth) {
    if (!node.is_object()) Fail(where, "an object must be a JSON object");
    if (depth > SceneTemplate::MaxDepth)
      Fail(where, "objects nest deeper than " + std::to_string(SceneTemplate::MaxDepth));
    // Incremented before the comparison, so object 10000 passes and object 10001 fails.
    if (++objects_ > SceneTemplate::MaxObjects)
      Fail(where, "more than " + std::to_string(SceneTemplate::MaxObjects) + " objects");
    OnlyMembers(
        node, {"name", "tag", "active", "position", "rotation", "scale", "components", "children"},
        where);
    if (auto it = node.find("name"); it != node.end()) {
      if (!it->is_string()) Fail(where + ".name", "must be a string");
      go.set_name(it->get<std::string>());
    }
    if (auto it = node.find("tag"); it != node.end()) {
      if (!it->is_string()) Fail(where + ".tag", "must be a string");
      go.set_tag(it->get<std::string>());
    }
    Transform& t = go.transform();
    t.set_localPosition(Vec(node, "position", {}, where));
    t.set_localEulerAngles(Vec(node, "rotation", {}, where));
    t.set_localScale(Vec(node, "scale", Vector3::one(), where));
    if (auto it = node.find("active"); it != node.end()) {
      if (!it->is_boolean()) Fail(where + ".active", "must be a boolean");
      go.SetActive(it->get<bool>());
    }
    if (auto it = node.find("components"); it != node.end()) {
      if (!it->is_array()) Fail(where + ".components", "must be an array");
      for (size_t i = 0; i < it->size(); ++i)
        AddComponent(go, (*it)[i], where + ".components[" + std::to_string(i) + "]");
    }
    if (auto it = node.find("children"); it != node.end()) {
      if (!it->is_array()) Fail(where + ".children", "must be an array");
      for (size_t i = 0; i < it->size(); ++i) {
        // The child is made with the default name, which Fill replaces only when the node gives
        // one.
        GameObject* child = go.CreateAssetChild("GameObject");
        Fill(*child, (*it)[i], where + ".children[" + std::to_string(i) + "]", depth + 1);
      }
    }
  }

 private:
  void AddComponent(GameObject& go, const json& c, const std::string& where) {
    if (++components_ > SceneTemplate::MaxComponents)
      Fail(where, "more than " + std::to_string(SceneTemplate::MaxComponents) + " components");
    if (!c.is_object()) Fail(where, "a component must be a JSON object");
    OnlyMembers(c, {"type", "fields"}, where);
    auto type = c.find("type");
    if (type == c.end() || !type->is_string()) Fail(where, "\"type\" must be a string");
    std::string typeName = type->get<std::string>();
    if (typeName == "Transform")
      Fail(where, "the transform is part of every object: give position, rotation and scale");
    const ComponentKind* kind = ComponentKinds::Find(typeName);
    if (!kind) {
      std::string known;
      // Names come sorted from the registry, so the message lists them in a stable order.
      for (auto& n : ComponentKinds::Names()) known += (known.empty() ? "" : ", ") + n;
      Fail(where, "unknown component type '" + typeName +
                      "' (known: " + (known.empty() ? "none" : known) + ")");
    }
    auto f = c.find("fields");
    Component* added = kind->add(go);
    // A kind's reader knows only its field, so its exception is rethrown through Fail with the
    // template, place and component type added. Missing "fields" are read as an empty object.
    try {
      kind->read(*added, f == c.end() ? json::object() : *f);
    } catch (const std::exception& e) {
      Fail(where, "component '" + typeName + "': " + e.what());
    }
  }

  // A reference, so the string given to the constructor must outlive the Builder.
  const std::string& name_;
  size_t objects_ = 0;
  size_t components_ = 0;
};

json Vec(Vector3 v) {
  return json::array({v.x, v.y, v.z});
}

// A template holds no deeper tree than Load takes; this also bounds the recursion of Node and of
// the JSON writer, as live objects may nest deeper than the call stack.
void CheckDepth(const GameObject& root) {
  std::vector<std::pair<const GameObject*, int>> pending{{&root, 1}};
  while (!pending.empty()) {
    auto [go, depth] = pending.back();
    pending.pop_back();
    if (depth > SceneTemplate::MaxDepth)
      throw std::runtime_error("the objects of '" + root.name() + "' nest deeper than " +
                               std::to_string(SceneTemplate::MaxDepth) +
                               ", more than a template holds");
    // Destroyed children are skipped here as in Node, so the depth measured is the depth that gets
    // written.
    for (auto* child : const_cast<GameObject*>(go)->transform().children())
      if (child->gameObject()->alive()) pending.emplace_back(child->gameObject(), depth + 1);
  }
}

// Writes one object and, by recursion, its live children. An untagged, active object at the
// default placement, without components or children, becomes just {"name": "Icon"}.
json Node(GameObject& go) {
  json node{{"name", go.name()}};
  if (go.tag() != "Untagged") node["tag"] = go.tag();
  if (!go.activeSelf()) node["active"] = false;
  Transform& t = go.transform();
  if (!(t.localPosition() == Vector3{})) node["position"] = Vec(t.localPosition());
  if (Vector3 e = t.localEulerAngles(); !(e == Vector3{})) node["rotation"] = Vec(e);
  if (!(t.localScale() == Vector3::one())) node["scale"] = Vec(t.localScale());
  json components = json::array();
  for (auto& c : go.components()) {
    // The transform is already written as position, rotation and scale, and Load refuses a
    // component of type "Transform".
    if (!c->alive() || dynamic_cast<Transform*>(c.get())) continue;
    const ComponentKind* kind = ComponentKinds::Of(*c);
    // Skipping the component instead would give a template that loads without it and no sign of
    // the loss.
    if (!kind)
      throw std::runtime_error("the component " + ComponentKinds::TypeName(*c) + " of '" +
                               go.name() + "' is not a registered kind");
    components.push_back({{"type", kind->name}, {"fields", kind->write(*c)}});
  }
  if (!components.empty()) node["components"] = std::move(components);
  json children = json::array();
  for (auto* child : t.children())
    if (child->gameObject()->alive()) children.push_back(Node(*child->gameObject()));
  if (!children.empty()) node["children"] = std::move(children);
  return node;
}

}  // namespace

std::shared_ptr<GameObject> SceneTemplate::Load(const std::string& name,
                                                std::span<const uint8_t> bytes) {
  Builder b(name);
  // Tested before parsing, so an oversized file costs no parse.
  if (bytes.size() > MaxBytes) b.Fail("file", "larger than " + std::to_string(MaxBytes) + " bytes");
  // Objects nest two JSON levels apiece (an object in a "children" array).
  const int maxJsonDepth = 2 * MaxDepth + 8;
  bool tooDeep = false;
  json doc = json::parse(
      bytes.begin(), bytes.end(),
      [&](int depth, json::parse_event_t, json&) {
        // Once set, the flag makes the callback reject every later value, so the rest of the text
        // is not kept.
        if (depth > maxJsonDepth) tooDeep = true;
        return !tooDeep;
      },
      false);
  // Tested before the discarded check, as a document cut off by the callback would otherwise be
  // reported as not being a JSON object.
  if (tooDeep) b.Fail("file", "objects nest deeper than " + std::to_string(MaxDepth));
  // The parse runs with exceptions off, so a syntax error arrives here as a discarded value and
  // gets the template's name like other errors.
  if (doc.is_discarded() || !doc.is_object()) b.Fail("file", "not a JSON object");
  auto version = doc.find("template");
  if (version == doc.end() || !version->is_number_integer() || version->get<int>() != FormatVersion)
    b.Fail("file", "\"template\" must be " + std::to_string(FormatVersion));
  // Follows the version check, so a file of another format version is reported as that and not as
  // having an unknown member.
  b.OnlyMembers(doc, {"template", "root"}, "file");
  auto root = doc.find("root");
  if (root == doc.end()) b.Fail("file", "no \"root\" object");
  auto go = GameObject::CreateAsset(name);
  // The root counts as depth 1, as in CheckDepth, so both sides draw the limit at the same tree.
  b.Fill(*go, *root, "root", 1);
  return go;
}

std::string SceneTemplate::Write(const GameObject& root) {
  CheckDepth(root);
  json doc{{"template", FormatVersion}, {"root", Node(const_cast<GameObject&>(root))}};
  // The JSON library throws here when a string, such as an object's name, is not valid UTF-8.
  return doc.dump(2);
}

}  // namespace hs
