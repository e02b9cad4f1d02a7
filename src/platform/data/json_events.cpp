#include "platform/data/json_events.h"

#include <simdjson.h>

#include <vector>

namespace hs {

namespace {

namespace dom = simdjson::dom;

// Walks without recursion: the depth is bounded by the parser, the stack by this vector.
bool Walk(dom::element root, JsonEvents& events) {
  struct Frame {
    bool object;
    dom::array::iterator arrayAt, arrayEnd;
    dom::object::iterator objectAt, objectEnd;
  };
  std::vector<Frame> stack;
  // Emits one value; a container is opened and its frame pushed.
  auto emit = [&](dom::element value) {
    switch (value.type()) {
      case dom::element_type::OBJECT: {
        dom::object o = value.get_object().value_unsafe();
        stack.push_back(Frame{true, {}, {}, o.begin(), o.end()});
        return events.StartObject();
      }
      case dom::element_type::ARRAY: {
        dom::array a = value.get_array().value_unsafe();
        stack.push_back(Frame{false, a.begin(), a.end(), {}, {}});
        return events.StartArray(a.size());
      }
      case dom::element_type::STRING:
        return events.String(value.get_string().value_unsafe());
      case dom::element_type::INT64:
        return events.Integer(value.get_int64().value_unsafe());
      default:
        return events.OtherScalar();
    }
  };
  if (!emit(root)) return false;
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.object) {
      if (top.objectAt == top.objectEnd) {
        stack.pop_back();
        if (!events.EndObject()) return false;
        continue;
      }
      dom::key_value_pair member = *top.objectAt;
      ++top.objectAt;
      if (!events.Key(member.key) || !emit(member.value)) return false;
    } else {
      if (top.arrayAt == top.arrayEnd) {
        stack.pop_back();
        if (!events.EndArray()) return false;
        continue;
      }
      dom::element element = *top.arrayAt;
      ++top.arrayAt;
      if (!emit(element)) return false;
    }
  }
  return true;
}

}  // namespace

bool ReadJsonEvents(std::string_view text, JsonEvents& events, size_t maxDepth) {
  dom::parser parser;
  // simdjson reads a little past the end of its input: the text is copied into padded memory.
  simdjson::padded_string padded(text);
  if (parser.allocate(padded.size(), maxDepth) != simdjson::SUCCESS) return false;
  dom::element root;
  if (parser.parse(padded).get(root) != simdjson::SUCCESS) return false;
  return Walk(root, events);
}

}  // namespace hs
