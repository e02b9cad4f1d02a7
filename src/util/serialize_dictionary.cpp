/*
 * Builds the name lookup from Values on first use and answers from it afterwards, holding Refs so
 * that an object destroyed later reads as null.
 */
#include "util/serialize_dictionary.h"

namespace hs {

void SerializeDictionary::InitDict() {
  if (dict) return;
  dict.emplace();
  for (const auto& entry : Values) {
    Object* object = entry.Value.get();
    if (!object) continue;  // missing or destroyed
    // An entry without a key goes under its object's own name; of two entries with the same key,
    // the later wins.
    const std::string& key = entry.Key.empty() ? object->name() : entry.Key;
    dict->insert_or_assign(key, entry.Value);
  }
}

Object* SerializeDictionary::GetValue(std::string_view key) {
  InitDict();
  auto it = dict->find(std::string(key));
  return it == dict->end() ? nullptr : it->second.get();
}

}  // namespace hs
