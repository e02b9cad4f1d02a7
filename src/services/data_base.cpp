/*
 * Keeps JSON values as text in the preferences, one per key. Reads fetch the text and parse it;
 * changes to a list or object parse the whole value, alter it in memory and write it all back. The
 * checks come before that single write, so a refused operation leaves the stored text as it was.
 */
#include "services/data_base.h"

#include <stdexcept>

#include "platform/prefs/player_prefs.h"
#include "platform/prefs/prefs_store.h"

namespace hs {

namespace {

size_t CheckIndex(const Json& list, int64_t index, int base, std::string_view key,
                  const char* operation) {
  // With base 1, index 1 becomes position 0 and index 0 becomes -1, which is refused. The error
  // shows the caller's own index, not the shifted one.
  const int64_t at = index - base;
  if (at < 0 || at >= static_cast<int64_t>(list.size())) {
    throw std::out_of_range("DataBase." + std::string(operation) + ": index " +
                            std::to_string(index) + " is outside the list under '" +
                            std::string(key) + "' (" + std::to_string(list.size()) + " elements)");
  }
  return static_cast<size_t>(at);
}

// The stored text of `key`, empty when absent. A number the preferences hold under the key is no
// JSON text of ours: reading it as empty would let a write replace it.
std::string StoredText(std::string_view key, const char* operation, const char* expected) {
  const PrefsStore::Value* value = PlayerPrefs::Store().Find(key);
  if (!value) return {};
  if (const auto* text = std::get_if<std::string>(value)) return *text;
  // Text has been dealt with above, so a value that is not a float is reported as an integer.
  const bool isFloat = std::holds_alternative<float>(*value);
  throw JsonError("DataBase." + std::string(operation) + ": the value under '" + std::string(key) +
                  "' is " + expected + " but a preference " +
                  (isFloat ? "float (PlayerPrefs.SetFloat)" : "integer (PlayerPrefs.SetInt)"));
}

// The stored list of a list operation; an absent key is an empty list.
Json StoredList(std::string_view key, const char* operation) {
  const std::string text = StoredText(key, operation, "not a list");
  // Handled before parsing, because empty text is not valid JSON.
  if (text.empty()) return Json::array();
  Json value = ParseJson(text);
  if (!value.is_array()) json_detail::Mismatch(json_detail::Path{}, "an array", value);
  return value;
}

// The stored object for a member operation; an absent key is an empty object.
Json ObjectOf(std::string_view key, const char* operation) {
  const std::string text = StoredText(key, operation, "not a JSON object");
  if (text.empty()) return Json::object();
  Json value = ParseJson(text);
  if (!value.is_object()) {
    throw JsonError("DataBase." + std::string(operation) + ": the value under '" +
                    std::string(key) + "' is not a JSON object but " + value.type_name());
  }
  return value;
}

}  // namespace

std::string DataBase::Text(std::string_view key) {
  return StoredText(key, "Get", "not JSON text");
}

// Does not look at the old value, so this also replaces a number held under the key.
void DataBase::SetJson(std::string_view key, const Json& value) {
  PlayerPrefs::SetString(key, DumpJson(value));
}

Json DataBase::GetJson(std::string_view key) {
  return ParseJson(Text(key));
}

Json DataBase::ListOf(std::string_view key) {
  return StoredList(key, "GetList");
}

int32_t DataBase::GetListCount(std::string_view key) {
  return static_cast<int32_t>(StoredList(key, "GetListCount").size());
}

Json DataBase::ListElement(std::string_view key, int64_t index, int base) {
  Json list = StoredList(key, "GetList");
  // The list is a local copy parsed for this call, so the element can be moved out of it.
  return std::move(list[CheckIndex(list, index, base, key, "GetList")]);
}

void DataBase::PushListJson(std::string_view key, Json value) {
  Json list = StoredList(key, "PushList");
  list.push_back(std::move(value));
  SetJson(key, list);
}

void DataBase::SetListJson(std::string_view key, Json value, int64_t index, int base) {
  Json list = StoredList(key, "SetList");
  // An index outside the list throws here, before SetJson is reached.
  list[CheckIndex(list, index, base, key, "SetList")] = std::move(value);
  SetJson(key, list);
}

void DataBase::SetHashJson(std::string_view key, std::string_view hashKey, Json value) {
  Json object = ObjectOf(key, "SetHash");
  // Adds the member, or replaces the one already there.
  object[std::string(hashKey)] = std::move(value);
  SetJson(key, object);
}

Json DataBase::GetHashJson(std::string_view key, std::string_view hashKey) {
  const Json object = ObjectOf(key, "GetHash");
  auto it = object.find(std::string(hashKey));
  // An absent key gives an empty object, so it ends up as null here just like an absent member.
  return it == object.end() ? Json() : *it;
}

}  // namespace hs
