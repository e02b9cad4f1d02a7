// The signatures under which Lua functions may cross into host code as std::function values, and
// the convertors to named host callback types. Entries stay in registration order.
#pragma once

#include <any>
#include <cstddef>
#include <functional>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace hs::script {

class ScriptValue;

enum class DelegateKind { Procedure, Function, Convertor };

struct DelegateEntry {
  DelegateKind kind;
  std::string signature;  // "void(int, int)", "bool(string)"
  std::string namedType;  // convertors: the host callback type they make
  std::type_index type;   // std::function<signature>, or the named type for convertors
};

class DelegateRegistry {
 public:
  // Makes the named callback from a Lua function (already checked to be a function).
  using Convert = std::function<std::any(const ScriptValue&)>;

  // Adding an entry twice keeps the first one.
  void Add(DelegateKind kind, std::type_index type, std::string signature,
           std::string namedType = {}, Convert convert = {});
  bool Has(std::type_index functionType) const { return index_.contains(functionType); }
  const Convert* FindConvertor(std::type_index namedType) const;
  const std::vector<DelegateEntry>& entries() const { return entries_; }

 private:
  std::vector<DelegateEntry> entries_;
  std::unordered_map<std::type_index, size_t> index_;
  std::unordered_map<std::type_index, Convert> convertors_;
};

}  // namespace hs::script
