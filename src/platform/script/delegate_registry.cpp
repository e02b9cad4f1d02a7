/*
 * Keeps delegate entries in one ordered list plus a lookup map by type, with convertors in a map
 * of their own; a duplicate returns before the list is touched.
 */
#include "platform/script/delegate_registry.h"

namespace hs::script {

void DelegateRegistry::Add(DelegateKind kind, std::type_index type, std::string signature,
                           std::string namedType, Convert convert) {
  if (kind == DelegateKind::Convertor) {
    if (convertors_.contains(type)) return;
    convertors_.emplace(type, std::move(convert));
  } else {
    if (index_.contains(type)) return;
    // The size before the push_back below is the new entry's position.
    index_.emplace(type, entries_.size());
  }
  entries_.push_back({kind, std::move(signature), std::move(namedType), type});
}

const DelegateRegistry::Convert* DelegateRegistry::FindConvertor(std::type_index namedType) const {
  auto it = convertors_.find(namedType);
  return it == convertors_.end() ? nullptr : &it->second;
}

}  // namespace hs::script
