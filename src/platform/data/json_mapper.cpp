#include "platform/data/json_mapper.h"

namespace hs {

namespace {

// nlohmann messages start with "[json.exception.parse_error.101] "; the id helps nobody here.
std::string WithoutExceptionId(const char* what) {
  std::string_view m(what);
  if (m.starts_with("[json.exception.")) {
    // A message without the closing "] " is passed on whole.
    auto close = m.find("] ");
    if (close != std::string_view::npos) m.remove_prefix(close + 2);
  }
  return std::string(m);
}

std::string KindName(const Json& j) {
  // Floats must be tested first, since is_number() is true for them as well.
  if (j.is_number_float()) return "number";
  if (j.is_number()) return "integer";
  return j.type_name();
}

bool IsNonFinite(const Json& j) {
  return j.is_number_float() && !std::isfinite(j.get<double>());
}

// What writing refuses, found in one walk without recursion: the levels of nesting, and whether a
// number is NaN or infinite.
struct Scan {
  int depth = 0;
  bool nonFinite = false;
};

Scan ScanJson(const Json& value) {
  Scan scan{0, IsNonFinite(value)};
  std::vector<std::pair<const Json*, int>> pending;
  if (value.is_structured()) pending.emplace_back(&value, 1);
  while (!pending.empty()) {
    const auto [v, depth] = pending.back();
    pending.pop_back();
    scan.depth = std::max(scan.depth, depth);
    for (const auto& child : *v) {
      if (child.is_structured())
        pending.emplace_back(&child, depth + 1);
      else if (IsNonFinite(child))
        scan.nonFinite = true;
    }
  }
  return scan;
}

}  // namespace

int JsonDepth(const Json& value) {
  return ScanJson(value).depth;
}

std::string JsonTooDeepText() {
  return "JSON nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels";
}

namespace {

// Whether arrays and objects nest deeper than `limit` in `text`, counted outside strings. Text
// whose closers outrun its openers is invalid there, and the parser stops at that point anyway.
bool NestsDeeperThan(std::string_view text, int limit) {
  int depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      // Skips the escaped character, so \" does not end the string and brackets after it are still
      // taken as text.
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      // With a limit of 2, "[[" passes and the third opener in "[[[" returns true at once, without
      // reading the rest.
      if (++depth > limit) return true;
    } else if (c == ']' || c == '}') {
      // Bracket kinds are not matched here; "[}" counts as closed and is left for the parser to
      // reject.
      --depth;
    }
  }
  return false;
}

}  // namespace

Json ParseJson(std::string_view text) {
  // The parser itself does not recurse, but what is done with its result later does. A scan
  // ahead is cheaper than the parser's per-event callback.
  if (NestsDeeperThan(text, kMaxJsonDepth)) throw JsonError("invalid JSON: " + JsonTooDeepText());
  // The parser ends its input at a NUL byte and would accept whatever follows one; JSON text
  // holds none (a string's NUL is written \u0000).
  if (const size_t at = text.find('\0'); at != std::string_view::npos)
    throw JsonError("invalid JSON: a NUL byte at offset " + std::to_string(at));
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::exception& e) {
    // Not only syntax: a number beyond a double's range ends the parse with out_of_range.
    throw JsonError("invalid JSON: " + WithoutExceptionId(e.what()));
  }
}

namespace {

// "the number at $.a[2] is inf" for the first such number. Called on a value whose depth is
// checked.
std::optional<std::string> NonFiniteAt(const Json& v, const json_detail::Path& path) {
  if (IsNonFinite(v)) {
    const double d = v.get<double>();
    // As Lua prints them.
    return "the number at " + path.str() + " is " +
           (std::isnan(d) ? "nan"
            : d > 0       ? "inf"
                          : "-inf");
  }
  if (v.is_array()) {
    for (size_t i = 0; i < v.size(); ++i)
      if (auto found = NonFiniteAt(v[i], json_detail::Path{&path, {}, i, true})) return found;
  } else if (v.is_object()) {
    for (auto it = v.begin(); it != v.end(); ++it)
      if (auto found = NonFiniteAt(it.value(), json_detail::Path{&path, it.key()})) return found;
  }
  return std::nullopt;
}

}  // namespace

std::string DumpJson(const Json& value, bool pretty) {
  const Scan scan = ScanJson(value);
  if (scan.depth > kMaxJsonDepth) throw JsonError("cannot write JSON: " + JsonTooDeepText());
  // The writer would turn them into null, which reads back as another value.
  if (scan.nonFinite) {
    throw JsonError("cannot write JSON: " + NonFiniteAt(value, json_detail::Path{}).value_or("") +
                    ", which JSON cannot hold");
  }
  try {
    return value.dump(pretty ? 2 : -1, ' ', false, Json::error_handler_t::strict);
  } catch (const Json::exception& e) {
    throw JsonError("cannot write JSON: " + WithoutExceptionId(e.what()));
  }
}

namespace json_detail {

// Follows the parent links from the innermost step outwards, then prints them in reverse. The
// root, which has no parent, appears only as "$", so key "items", index 2 and key "name" give
// "$.items[2].name".
std::string Path::str() const {
  std::vector<const Path*> chain;
  for (const Path* p = this; p && p->parent; p = p->parent) chain.push_back(p);
  std::string out = "$";
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const Path* p = *it;
    if (p->isIndex) {
      out += "[" + std::to_string(p->index) + "]";
    } else {
      out += ".";
      out += p->key;
    }
  }
  return out;
}

// Always throws. Scalars are quoted in the message, as in "expected string, got integer 5"; null,
// arrays and objects are named by kind only.
void Mismatch(const Path& path, const char* expected, const Json& got) {
  std::string what = KindName(got);
  if (got.is_string() || got.is_number() || got.is_boolean()) {
    // Replacing invalid UTF-8, rather than failing on it, keeps dump() from throwing its own
    // exception in place of this message.
    auto text = got.dump(-1, ' ', false, Json::error_handler_t::replace);
    // 37 characters plus the dots make 40, so the shortened text never exceeds the limit.
    if (text.size() > 40) text = text.substr(0, 37) + "...";
    what += " " + text;
  }
  throw JsonError("JSON value at " + path.str() + ": expected " + expected + ", got " + what);
}

}  // namespace json_detail

// The kind test matters because size() is 1 for a scalar.
size_t JsonData::Count() const {
  return value_.is_array() || value_.is_object() ? value_.size() : 0;
}

bool JsonData::Contains(std::string_view key) const {
  return value_.is_object() && value_.find(key) != value_.end();
}

// A key that is present with a null value yields a JsonData, not nullopt; only a missing key or a
// non-object gives nullopt.
std::optional<JsonData> JsonData::Get(std::string_view key) const {
  if (!value_.is_object()) return std::nullopt;
  auto it = value_.find(key);
  if (it == value_.end()) return std::nullopt;
  return JsonData(*it);
}

std::optional<JsonData> JsonData::At(size_t index) const {
  if (!value_.is_array() || index >= value_.size()) return std::nullopt;
  return JsonData(value_[index]);
}

std::vector<std::string> JsonData::Keys() const {
  std::vector<std::string> keys;
  if (!value_.is_object()) return keys;
  for (auto it = value_.begin(); it != value_.end(); ++it) keys.push_back(it.key());
  return keys;
}

std::optional<bool> JsonData::AsBool() const {
  if (!value_.is_boolean()) return std::nullopt;
  return value_.get<bool>();
}

std::optional<int64_t> JsonData::AsInt() const {
  if (value_.is_number_unsigned()) {
    auto v = value_.get<uint64_t>();
    // 9223372036854775807 still fits; one more would turn negative in the cast, so it gives
    // nullopt. Floats give nullopt too, even 1.0.
    if (v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(v);
  }
  if (!value_.is_number_integer()) return std::nullopt;
  return value_.get<int64_t>();
}

// Integers are accepted as well, but beyond 2^53 they may be rounded: 9007199254740993 reads as
// 9007199254740992.
std::optional<double> JsonData::AsDouble() const {
  if (!value_.is_number()) return std::nullopt;
  return value_.get<double>();
}

std::optional<std::string> JsonData::AsString() const {
  if (!value_.is_string()) return std::nullopt;
  return value_.get<std::string>();
}

// A null value turns into an object on the first Set, and an existing key is overwritten. Both
// checks run before anything changes, so a throw leaves the value as it was.
void JsonData::Set(std::string_view key, JsonData value) {
  if (!value_.is_null() && !value_.is_object()) {
    throw JsonError("JsonData::Set: the value is " + KindName(value_) + ", not an object");
  }
  // Uses >= because the new value ends up one level down: one already at the limit would exceed it
  // inside this object.
  if (JsonDepth(value.value_) >= kMaxJsonDepth) {
    throw JsonError("JsonData::Set: " + JsonTooDeepText());
  }
  if (value_.is_null()) value_ = Json::object();
  value_[std::string(key)] = std::move(value.value_);
}

// The array counterpart of Set: null becomes an array, and the same depth rule applies before the
// value is appended.
void JsonData::Add(JsonData value) {
  if (!value_.is_null() && !value_.is_array()) {
    throw JsonError("JsonData::Add: the value is " + KindName(value_) + ", not an array");
  }
  if (JsonDepth(value.value_) >= kMaxJsonDepth) {
    throw JsonError("JsonData::Add: " + JsonTooDeepText());
  }
  if (value_.is_null()) value_ = Json::array();
  value_.push_back(std::move(value.value_));
}

// False covers both a missing key and a value that is not an object.
bool JsonData::Remove(std::string_view key) {
  if (!value_.is_object()) return false;
  return value_.erase(std::string(key)) > 0;
}

}  // namespace hs
