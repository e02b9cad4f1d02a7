// JSON read as a stream of events at simdjson's speed, for large documents that are read whole
// and often (the stored update manifest: 100,000 entries are 11 MB). The text is validated whole
// before the first event, so a reader never sees the start of a document that does not parse.
// A reader that meets anything it does not handle stops the walk; its caller then reads the text
// with the JSON mapper, which gives every other case its meaning and its error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace hs {

class JsonEvents {
 public:
  virtual ~JsonEvents() = default;
  // Each returns false to stop the walk. Texts are views valid during the call only.
  virtual bool StartObject() = 0;
  virtual bool Key(std::string_view key) = 0;
  virtual bool EndObject() = 0;
  // `size` is the number of elements, for reserving.
  virtual bool StartArray(size_t size) = 0;
  virtual bool EndArray() = 0;
  virtual bool String(std::string_view value) = 0;
  virtual bool Integer(int64_t value) = 0;
  // null, true, false, a number with a fraction or exponent, or an integer past int64.
  virtual bool OtherScalar() = 0;
};

// False when the text is not JSON, nests deeper than `maxDepth` levels of arrays and objects,
// or `events` stopped the walk.
bool ReadJsonEvents(std::string_view text, JsonEvents& events, size_t maxDepth);

}  // namespace hs
