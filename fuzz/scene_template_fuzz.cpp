// The template reader on any bytes: a tree within the bounds or a runtime_error naming the place,
// nothing else. What loads must write back to a template that loads to a tree of the same shape,
// and must copy into the scene and go again without a trace.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>

#include "fuzz_support.h"
#include "platform/content/scene_template.h"
#include "platform/core/component_kinds.h"
#include "platform/core/runtime.h"
#include "platform/core/scene.h"
#include "platform/physics/physics.h"

namespace {

struct Shape {
  size_t objects = 0;
  size_t components = 0;
  int depth = 0;
};

void Measure(hs::GameObject& go, int depth, Shape& s) {
  ++s.objects;
  if (depth > s.depth) s.depth = depth;
  for (const auto& c : go.components())
    if (c->alive()) ++s.components;
  for (auto* child : go.transform().children()) Measure(*child->gameObject(), depth + 1, s);
}

Shape Measure(hs::GameObject& root) {
  Shape s;
  Measure(root, 1, s);
  return s;
}

std::span<const uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  hs::Runtime& runtime = SharedRuntime();
  std::shared_ptr<hs::GameObject> root;
  try {
    root = hs::SceneTemplate::Load("Fuzz", {data, size});
  } catch (const std::runtime_error&) {
    return 0;
  }
  Shape shape = Measure(*root);
  // Every object counts a transform among its components.
  if (shape.objects > hs::SceneTemplate::MaxObjects || shape.depth > hs::SceneTemplate::MaxDepth ||
      shape.components > hs::SceneTemplate::MaxComponents + shape.objects)
    Fault("a tree beyond the bounds", std::to_string(shape.objects));

  std::string text = hs::SceneTemplate::Write(*root);
  std::shared_ptr<hs::GameObject> again;
  try {
    again = hs::SceneTemplate::Load("Fuzz", Bytes(text));
  } catch (const std::exception& e) {
    Fault("a written template does not load", std::string(e.what()) + "\n" + text);
  }
  Shape second = Measure(*again);
  if (second.objects != shape.objects || second.components != shape.components ||
      second.depth != shape.depth)
    Fault("a written template loads to another tree", text);

  if (shape.objects <= 1000) {
    hs::GameObject* copy = hs::Instantiate(*root);
    hs::Destroy(copy);
    runtime.scene().Collect();
    if (!runtime.scene().objects().empty()) Fault("a copy left objects in the scene", text);
  }
  runtime.log().ClearCapture();
  return 0;
}
