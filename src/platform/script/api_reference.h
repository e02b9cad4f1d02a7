// The Lua API reference made from a script domain's registrations: the markdown reference
// (docs/api.md), annotation files for the Lua language server and the globals for lua-check.
// Everything comes from the binding tables, so a binding and its documentation change together.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace hs::script {

class ScriptDomain;

// Every member of one class table (or of the script globals), as the reference lists it.
struct ApiMember {
  enum class Kind { Constructor, Constant, StaticProperty, Function, Property, Method, Global };
  Kind kind = Kind::Function;
  std::string name;
  std::string summary;
  // Operations: one entry per overload, in registration order.
  struct Overload {
    std::vector<std::string> paramNames;
    std::vector<std::string> paramTypes;  // "string", "integer" ("?" never: see optional)
    std::vector<bool> optional;
    std::vector<std::string> results;
    std::string summary;
    bool async = false;  // returns a Task
  };
  std::vector<Overload> overloads;
  // Properties, fields and constants.
  std::string type;
  bool writable = false;
};

struct ApiClass {
  std::string name;  // the dotted global path
  std::string base;
  std::string summary;
  std::string folder;  // of src/
  bool isEnum = false;
  bool isGlobals = false;  // the functions and tables outside any class
  std::vector<std::pair<std::string, long long>> items;  // enumerations
  std::vector<ApiMember> members;
};

struct ApiModel {
  std::vector<ApiClass> classes;  // by folder (in layer order), then by name
  // "Class.member" (or the class name) of every registration without a summary.
  std::vector<std::string> missingSummaries;
};

ApiModel BuildApiModel(ScriptDomain& domain);

// The reference as markdown, one section per class, grouped by folder.
std::string RenderMarkdown(const ApiModel& model);
// Language server annotation files: file name -> text (one file per folder).
std::map<std::string, std::string> RenderLuaStubs(const ApiModel& model);
// A lua-check configuration (Lua text) defining the shell's globals as read-only, with their
// fields, on top of the standard library the script host opens.
std::string RenderLuacheckConfig(const ApiModel& model);

}  // namespace hs::script
