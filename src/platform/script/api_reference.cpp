#include "platform/script/api_reference.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <sstream>

#include "platform/script/bind.h"

namespace hs::script {

namespace detail {

std::string LuaClassName(const BindingRegistry& reg, std::type_index type) {
  if (const ClassInfo* c = reg.FindClass(type)) return c->name;
  if (reg.delegates().FindConvertor(type)) return "function";
  return "any";
}

}  // namespace detail

namespace {

using detail::BindingFunction;
using detail::BindingKind;
using detail::BindingRegistry;
using detail::ClassInfo;
using detail::PropertyInfo;
using detail::ScriptGlobalDoc;

// The folders of src/ in layer order (docs/architecture.md), which the reference follows, and
// what each holds.
struct Layer {
  const char* folder;
  const char* title;
};
constexpr Layer kLayers[] = {{"platform", "engine layer"}, {"util", "utilities"},
                             {"io", "files and archives"}, {"net", "HTTP"},
                             {"assets", "asset loading"},  {"update", "hot update"},
                             {"services", "services"},     {"sdk", "native SDK bridges"},
                             {"hotfix", "script host"},    {"app", "application"}};

int FolderRank(const std::string& folder) {
  std::string top = folder.substr(0, folder.find('/'));
  for (size_t i = 0; i < std::size(kLayers); ++i)
    if (top == kLayers[i].folder) return static_cast<int>(i);
  return static_cast<int>(std::size(kLayers));
}

std::vector<std::string> SplitNames(const std::string& list) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : list) {
    if (c == ',') {
      out.push_back(cur);
      cur.clear();
    } else if (c != ' ') {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

ApiMember::Overload Describe(const BindingRegistry& reg, const detail::Overload& o) {
  ApiMember::Overload out;
  detail::LuaSignature sig;
  if (o.describe) o.describe(reg, sig);
  auto names = SplitNames(o.doc.params);
  for (size_t i = 0; i < sig.params.size(); ++i) {
    out.paramNames.push_back(i < names.size() ? names[i] : "arg" + std::to_string(i + 1));
    out.paramTypes.push_back(sig.params[i].type);
    out.optional.push_back(sig.params[i].optional);
  }
  out.results = sig.results;
  out.summary = o.doc.summary;
  out.async = !out.results.empty() && out.results.front().starts_with("Task");
  return out;
}

ApiMember Operation(const BindingRegistry& reg, const BindingFunction& fn, ApiMember::Kind kind,
                    const std::string& owner, std::vector<std::string>& missing) {
  ApiMember m;
  m.kind =
      fn.name == "new" && kind == ApiMember::Kind::Function ? ApiMember::Kind::Constructor : kind;
  m.name = fn.name;
  for (size_t i = 0; i < fn.overloads.size(); ++i) {
    ApiMember::Overload o = Describe(reg, *fn.overloads[i]);
    // A registration run twice repeats its overloads; the repeat can never be chosen.
    if (std::any_of(m.overloads.begin(), m.overloads.end(), [&](const auto& e) {
          return e.paramTypes == o.paramTypes && e.optional == o.optional &&
                 e.results == o.results && e.summary == o.summary;
        }))
      continue;
    m.overloads.push_back(std::move(o));
    if (m.overloads.back().summary.empty())
      missing.push_back(
          owner + (kind == ApiMember::Kind::Method ? ":" : ".") + fn.name +
          (fn.overloads.size() > 1 ? " (overload " + std::to_string(i + 1) + ")" : ""));
  }
  m.summary = m.overloads.front().summary;
  return m;
}

ApiMember Property(const BindingRegistry& reg, const PropertyInfo& p, bool isStatic,
                   const std::string& owner, std::vector<std::string>& missing) {
  ApiMember m;
  m.kind = isStatic ? ApiMember::Kind::StaticProperty : ApiMember::Kind::Property;
  m.name = p.name;
  m.summary = p.doc.summary;
  m.writable = p.setter != nullptr;
  ApiMember::Overload g = Describe(reg, *p.getter->overloads.front());
  m.type = g.results.empty() ? "any" : g.results.front();
  // A getter that pushes its value itself has the type its setter takes.
  if (m.type == "...") {
    m.type = "any";
    if (p.setter) {
      ApiMember::Overload s = Describe(reg, *p.setter->overloads.front());
      if (!s.paramTypes.empty()) m.type = s.paramTypes.front();
    }
  }
  if (m.summary.empty()) missing.push_back(owner + "." + p.name);
  return m;
}

template <class Map>
std::vector<std::string> SortedKeys(const Map& map) {
  std::vector<std::string> keys;
  for (const auto& [k, v] : map) keys.push_back(k);
  std::sort(keys.begin(), keys.end());
  return keys;
}

ApiClass ClassOf(const BindingRegistry& reg, const ClassInfo& c,
                 std::vector<std::string>& missing) {
  ApiClass out;
  out.name = c.name;
  out.summary = c.doc.summary;
  out.folder = c.folder;
  if (c.base && c.base->name != "Object") out.base = c.base->name;
  if (c.base && c.base->name == "Object" && c.name != "Object") out.base = "Object";
  if (out.summary.empty()) missing.push_back(c.name);
  for (const auto& k : c.constants) {
    ApiMember m;
    m.kind = ApiMember::Kind::Constant;
    m.name = k.name;
    m.summary = k.doc.summary;
    m.type = k.type ? k.type(reg) : "any";
    if (m.summary.empty()) missing.push_back(c.name + "." + k.name);
    out.members.push_back(std::move(m));
  }
  for (const auto& k : SortedKeys(c.staticProperties))
    out.members.push_back(Property(reg, *c.staticProperties.at(k), true, c.name, missing));
  for (const auto& k : SortedKeys(c.functions))
    out.members.push_back(
        Operation(reg, *c.functions.at(k), ApiMember::Kind::Function, c.name, missing));
  for (const auto& k : SortedKeys(c.properties))
    out.members.push_back(Property(reg, *c.properties.at(k), false, c.name, missing));
  for (const auto& k : SortedKeys(c.methods))
    out.members.push_back(
        Operation(reg, *c.methods.at(k), ApiMember::Kind::Method, c.name, missing));
  // Constructors, constants, class-level properties and operations, then those of instances,
  // each by name (the order of ApiMember::Kind).
  std::stable_sort(out.members.begin(), out.members.end(),
                   [](const auto& a, const auto& b) { return a.kind < b.kind; });
  return out;
}

// "a: string, b?: integer"
std::vector<std::pair<std::string, std::string>> ParseParams(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> out;
  std::string part;
  int depth = 0;
  auto flush = [&] {
    auto colon = part.find(':');
    auto trim = [](std::string s) {
      s.erase(0, s.find_first_not_of(' '));
      s.erase(s.find_last_not_of(' ') + 1);
      return s;
    };
    if (colon != std::string::npos)
      out.emplace_back(trim(part.substr(0, colon)), trim(part.substr(colon + 1)));
    part.clear();
  };
  for (char c : text) {
    if (c == '(' || c == '<') ++depth;
    if (c == ')' || c == '>') --depth;
    if (c == ',' && depth == 0)
      flush();
    else
      part += c;
  }
  flush();
  return out;
}

ApiMember GlobalMember(const ScriptGlobalDoc& g) {
  ApiMember m;
  m.name = g.path;
  m.summary = g.summary;
  switch (g.kind) {
    case ScriptGlobalDoc::Kind::Table:
      m.kind = ApiMember::Kind::Global;
      m.type = "table";
      return m;
    case ScriptGlobalDoc::Kind::Field:
      m.kind = ApiMember::Kind::Property;
      m.type = g.params;
      m.name = g.path.substr(g.path.rfind('.') + 1);
      return m;
    case ScriptGlobalDoc::Kind::Function:
    case ScriptGlobalDoc::Kind::Method:
      break;
  }
  m.kind =
      g.kind == ScriptGlobalDoc::Kind::Method ? ApiMember::Kind::Method : ApiMember::Kind::Global;
  if (g.kind == ScriptGlobalDoc::Kind::Method) m.name = g.path.substr(g.path.rfind('.') + 1);
  ApiMember::Overload o;
  for (auto& [name, type] : ParseParams(g.params)) {
    bool optional = name.ends_with("?");
    o.paramNames.push_back(optional ? name.substr(0, name.size() - 1) : name);
    o.paramTypes.push_back(type);
    o.optional.push_back(optional);
  }
  if (!g.results.empty()) o.results.push_back(g.results);
  o.summary = g.summary;
  o.async = g.async;
  m.overloads.push_back(std::move(o));
  return m;
}

}  // namespace

ApiModel BuildApiModel(ScriptDomain& domain) {
  const BindingRegistry& reg = domain.registry();
  ApiModel model;
  auto& missing = model.missingSummaries;
  std::map<std::string, ApiClass*> byName;
  std::vector<ApiClass> classes;
  for (const auto& c : reg.classes()) classes.push_back(ClassOf(reg, *c, missing));
  for (const auto& e : reg.enums()) {
    ApiClass out;
    out.name = e.path;
    out.summary = e.summary;
    out.folder = e.folder;
    out.isEnum = true;
    out.items = e.items;
    if (out.summary.empty()) missing.push_back(e.path);
    classes.push_back(std::move(out));
  }
  // Global functions and script globals: a section per folder; members of a class (the task's
  // own fields) go to that class.
  std::map<std::string, ApiClass> globals;
  auto globalsOf = [&](const std::string& folder) -> ApiClass& {
    ApiClass& g = globals[folder];
    g.name = "Globals (" + folder + ")";
    g.folder = folder;
    g.isGlobals = true;
    return g;
  };
  for (const auto& f : reg.globalFunctions()) {
    ApiMember m = Operation(reg, *f.fn, ApiMember::Kind::Global, "", missing);
    m.name = f.path;
    if (!missing.empty() && missing.back() == "." + f.fn->name) missing.back() = f.path;
    globalsOf(f.folder).members.push_back(std::move(m));
  }
  for (auto& c : classes) byName[c.name] = &c;
  for (const auto& g : reg.scriptGlobals()) {
    if (g.summary.empty()) missing.push_back(g.path);
    auto dot = g.path.rfind('.');
    if ((g.kind == ScriptGlobalDoc::Kind::Field || g.kind == ScriptGlobalDoc::Kind::Method) &&
        dot != std::string::npos) {
      // A member of a class this domain does not register (a domain without Task) is not there.
      if (auto it = byName.find(g.path.substr(0, dot)); it != byName.end())
        it->second->members.push_back(GlobalMember(g));
      continue;
    }
    globalsOf(g.folder).members.push_back(GlobalMember(g));
  }
  for (auto& [folder, g] : globals) classes.push_back(std::move(g));
  std::sort(classes.begin(), classes.end(), [](const ApiClass& a, const ApiClass& b) {
    int ra = FolderRank(a.folder), rb = FolderRank(b.folder);
    if (ra != rb) return ra < rb;
    if (a.folder != b.folder) return a.folder < b.folder;
    if (a.isGlobals != b.isGlobals) return a.isGlobals;
    return a.name < b.name;
  });
  model.classes = std::move(classes);
  return model;
}

namespace {

std::string Anchor(const std::string& heading) {
  std::string out;
  for (char c : heading) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x80)  // letters of other scripts stay, as in a heading's anchor
      out += c;
    else if (std::isalnum(u) || c == '-' || c == '_')
      out += static_cast<char>(std::tolower(u));
    else if (c == ' ')
      out += '-';
  }
  return out;
}

// The id a link reaches a member by: "downloader-updatecatalogs", "log-info" for a global.
std::string MemberAnchor(const ApiClass& cls, const std::string& name) {
  std::string full = cls.isGlobals ? name : cls.name + "." + name;
  std::replace(full.begin(), full.end(), '.', ' ');
  return "<a id=\"" + Anchor(full) + "\"></a>";
}

std::string Signature(const ApiClass& cls, const ApiMember& m, const ApiMember::Overload& o) {
  std::string s;
  switch (m.kind) {
    case ApiMember::Kind::Method:
      s = cls.name + ":" + m.name;
      break;
    case ApiMember::Kind::Global:
      s = m.name;
      break;
    default:
      s = cls.name + "." + m.name;
  }
  s += "(";
  for (size_t i = 0; i < o.paramNames.size(); ++i) {
    if (i) s += ", ";
    s += o.paramNames[i] + (o.optional[i] ? "?" : "") + ": " + o.paramTypes[i];
  }
  s += ")";
  if (!o.results.empty()) {
    s += ": ";
    for (size_t i = 0; i < o.results.size(); ++i) s += (i ? ", " : "") + o.results[i];
  }
  return s;
}

const char* FolderTitle(const std::string& folder) {
  int rank = FolderRank(folder);
  return rank < static_cast<int>(std::size(kLayers)) ? kLayers[rank].title : "";
}

}  // namespace

std::string RenderMarkdown(const ApiModel& model) {
  std::ostringstream out;
  out << "# Lua API reference\n\n"
         "Every class, member and enumeration the shell offers to the hotfix script, made from "
         "the binding\ntables by `hotshell api --markdown docs/api.md`: do not edit this file by "
         "hand, change the\nsummary next to the registration and run that command again. Editor "
         "annotations for the Lua\nlanguage server come from the same tables (`hotshell api "
         "--lua-stubs DIR`).\n\n"
         "Notation: `Class.Name(...)` is called with a dot, `Class:Name(...)` on an instance "
         "(`obj:Name(...)`);\n`name?` may be left out or nil; `T?` may be nil; a result "
         "`Task<T>` is awaited with `await(task)`\ninside `async(fn)` and gives T.\n\n";
  std::string folder = "\x01";
  out << "## Contents\n\n";
  for (const auto& c : model.classes) {
    if (c.folder != folder) {
      folder = c.folder;
      out << (folder == model.classes.front().folder ? "" : "\n") << "- `src/" << folder << "` ("
          << FolderTitle(folder) << "):";
    } else {
      out << ",";
    }
    out << " [" << c.name << "](#" << Anchor(c.name) << ")";
  }
  out << "\n";
  folder = "\x01";
  for (const auto& c : model.classes) {
    if (c.folder != folder) {
      folder = c.folder;
      out << "\n## src/" << folder << "\n";
    }
    out << "\n### " << c.name << "\n\n";
    if (c.isEnum) {
      out << "Enumeration. " << c.summary << "\n\n";
      for (const auto& [name, value] : c.items)
        out << "- " << MemberAnchor(c, name) << "`" << c.name << "." << name << "` = " << value
            << "\n";
      continue;
    }
    if (!c.isGlobals) {
      out << (c.base.empty() ? "" : "Derives from [" + c.base + "](#" + Anchor(c.base) + "). ")
          << c.summary << "\n";
      if (!c.members.empty()) out << "\n";
    }
    for (const auto& m : c.members) {
      out << "- " << MemberAnchor(c, m.name);
      switch (m.kind) {
        case ApiMember::Kind::Constant:
          out << "`" << c.name << "." << m.name << ": " << m.type << "` (constant) — " << m.summary
              << "\n";
          break;
        case ApiMember::Kind::StaticProperty:
        case ApiMember::Kind::Property:
          out << "`" << c.name << "." << m.name << ": " << m.type << "` ("
              << (m.kind == ApiMember::Kind::StaticProperty ? "class " : "")
              << (m.writable ? "read-write" : "read-only") << ") — " << m.summary << "\n";
          break;
        default:
          if (m.overloads.empty()) {
            out << "`" << m.name << "` (" << m.type << ") — " << m.summary << "\n";
            break;
          }
          // One anchor for all the forms of an operation: the first line carries it.
          for (size_t i = 0; i < m.overloads.size(); ++i) {
            const auto& o = m.overloads[i];
            out << (i ? "- `" : "`") << Signature(c, m, o) << "`" << (o.async ? " (async)" : "")
                << " — " << o.summary << "\n";
          }
      }
    }
  }
  return out.str();
}

namespace {

// The language server has no generic Task: Task<T> reads as Task in the stubs.
std::string StubType(std::string t) {
  for (size_t pos; (pos = t.find("Task<")) != std::string::npos;) {
    size_t end = pos + 5;
    for (int depth = 1; end < t.size() && depth > 0; ++end) {
      if (t[end] == '<') ++depth;
      if (t[end] == '>') --depth;
    }
    t.erase(pos + 4, end - pos - 4);
  }
  return t;
}

bool IsIdentifier(const std::string& name) {
  if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return c == '_' ||
           (static_cast<unsigned char>(c) < 0x80 && std::isalnum(static_cast<unsigned char>(c)));
  });
}

std::string OneLine(std::string s) {
  std::replace(s.begin(), s.end(), '\n', ' ');
  return s;
}

// Makes the tables of a dotted path's namespaces exist before the path is assigned.
void Namespaces(std::ostringstream& out, const std::string& path, std::set<std::string>& made) {
  for (size_t dot = path.find('.'); dot != std::string::npos; dot = path.find('.', dot + 1)) {
    std::string ns = path.substr(0, dot);
    if (made.insert(ns).second) out << ns << " = " << ns << " or {}\n\n";
  }
}

void StubOperation(std::ostringstream& out, const ApiClass& cls, const ApiMember& m) {
  const auto& first = m.overloads.front();
  out << "---" << OneLine(first.summary) << "\n";
  if (first.async) out << "---@async\n";
  for (size_t i = 0; i < first.paramNames.size(); ++i)
    out << "---@param " << first.paramNames[i] << (first.optional[i] ? "?" : "") << " "
        << StubType(first.paramTypes[i]) << "\n";
  for (const auto& r : first.results)
    out << "---@return " << (r == "..." ? "any ..." : StubType(r)) << "\n";
  for (size_t k = 1; k < m.overloads.size(); ++k) {
    const auto& o = m.overloads[k];
    out << "---@overload fun(";
    bool comma = false;
    if (m.kind == ApiMember::Kind::Method) {
      out << "self: " << cls.name;
      comma = true;
    }
    for (size_t i = 0; i < o.paramNames.size(); ++i) {
      out << (comma ? ", " : "") << o.paramNames[i] << (o.optional[i] ? "?" : "") << ": "
          << StubType(o.paramTypes[i]);
      comma = true;
    }
    out << ")";
    for (size_t i = 0; i < o.results.size(); ++i)
      out << (i ? ", " : ": ") << (o.results[i] == "..." ? "any" : StubType(o.results[i]));
    out << "\n";
  }
  std::string owner = m.kind == ApiMember::Kind::Global ? "" : cls.name;
  out << "function " << owner
      << (owner.empty()                       ? ""
          : m.kind == ApiMember::Kind::Method ? ":"
                                              : ".")
      << m.name << "(";
  for (size_t i = 0; i < first.paramNames.size(); ++i)
    out << (i ? ", " : "") << first.paramNames[i];
  out << ") end\n\n";
}

}  // namespace

std::map<std::string, std::string> RenderLuaStubs(const ApiModel& model) {
  std::map<std::string, std::ostringstream> files;
  std::set<std::string> made;
  for (const auto& c : model.classes) {
    std::string file = c.folder;
    std::replace(file.begin(), file.end(), '/', '.');
    auto& out = files[file + ".lua"];
    if (out.tellp() == 0)
      out << "---@meta\n-- The shell's classes registered in src/" << c.folder
          << ", for the Lua language server. Made by `hotshell api --lua-stubs`.\n\n";
    if (c.isEnum) {
      Namespaces(out, c.name, made);
      out << "---" << OneLine(c.summary) << "\n---@enum " << c.name << "\n" << c.name << " = {\n";
      for (const auto& [name, value] : c.items) out << "  " << name << " = " << value << ",\n";
      out << "}\n\n";
      continue;
    }
    if (c.isGlobals) {
      for (const auto& m : c.members) {
        if (m.kind == ApiMember::Kind::Global && m.overloads.empty()) {
          Namespaces(out, m.name, made);
          out << "---" << OneLine(m.summary) << "\n" << m.name << " = {}\n\n";
          made.insert(m.name);
        } else {
          Namespaces(out, m.name, made);
          StubOperation(out, c, m);
        }
      }
      continue;
    }
    Namespaces(out, c.name, made);
    out << "---" << OneLine(c.summary) << "\n---@class " << c.name
        << (c.base.empty() ? "" : " : " + c.base) << "\n";
    auto isField = [](const ApiMember& m) {
      return m.kind == ApiMember::Kind::Constant || m.kind == ApiMember::Kind::StaticProperty ||
             m.kind == ApiMember::Kind::Property;
    };
    for (const auto& m : c.members)
      if (isField(m) && IsIdentifier(m.name))
        out << "---@field " << m.name << " " << StubType(m.type) << " # " << OneLine(m.summary)
            << "\n";
    out << c.name << " = {}\n\n";
    // A name that is no Lua identifier (the advert scene names) is a keyed field of the table.
    for (const auto& m : c.members)
      if (isField(m) && !IsIdentifier(m.name))
        out << "---" << OneLine(m.summary) << "\n---@type " << StubType(m.type) << "\n"
            << c.name << "[\"" << m.name << "\"] = nil\n\n";
    made.insert(c.name);
    for (const auto& m : c.members)
      if (!m.overloads.empty()) StubOperation(out, c, m);
  }
  std::map<std::string, std::string> texts;
  for (auto& [name, out] : files) texts[name] = out.str();
  return texts;
}

namespace {

// One node of the lua-check globals: a table with named fields, or a leaf.
struct CheckNode {
  std::map<std::string, CheckNode> fields;
  bool writable = false;
  bool anyField = false;  // enumerations and plain tables read as any field
};

void Insert(CheckNode& root, const std::string& path, bool writable = false,
            bool anyField = false) {
  CheckNode* n = &root;
  size_t start = 0;
  while (true) {
    size_t dot = path.find('.', start);
    n = &n->fields[path.substr(start, dot - start)];
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  n->writable = n->writable || writable;
  n->anyField = n->anyField || anyField;
}

CheckNode* Find(CheckNode& root, const std::string& path) {
  CheckNode* n = &root;
  size_t start = 0;
  while (true) {
    size_t dot = path.find('.', start);
    auto it = n->fields.find(path.substr(start, dot - start));
    if (it == n->fields.end()) return nullptr;
    n = &it->second;
    if (dot == std::string::npos) return n;
    start = dot + 1;
  }
}

void WriteNode(std::ostringstream& out, const CheckNode& n, int indent) {
  std::string pad(static_cast<size_t>(indent), ' ');
  out << "{";
  if (n.writable) out << " read_only = false,";
  if (n.anyField) out << " other_fields = true,";
  if (!n.fields.empty()) {
    out << " fields = {\n";
    for (const auto& [name, child] : n.fields) {
      out << pad << "  [\"" << name << "\"] = ";
      WriteNode(out, child, indent + 2);
      out << ",\n";
    }
    out << pad << "}";
  }
  out << " }";
}

}  // namespace

std::string RenderLuacheckConfig(const ApiModel& model) {
  CheckNode root;
  std::map<std::string, const ApiClass*> byName;
  for (const auto& c : model.classes)
    if (!c.isGlobals) byName[c.name] = &c;
  for (const auto& c : model.classes) {
    if (c.isGlobals) {
      for (const auto& m : c.members) {
        Insert(root, m.name);
        if (m.overloads.empty()) Find(root, m.name)->anyField = true;
      }
      continue;
    }
    Insert(root, c.name);
    if (c.isEnum) {
      for (const auto& [name, value] : c.items) Insert(root, c.name + "." + name);
      continue;
    }
    // The class table answers its own class-level members and those of its bases.
    for (const ApiClass* k = &c; k; k = k->base.empty() ? nullptr : byName[k->base])
      for (const auto& m : k->members)
        if (m.kind == ApiMember::Kind::Constructor || m.kind == ApiMember::Kind::Constant ||
            m.kind == ApiMember::Kind::StaticProperty || m.kind == ApiMember::Kind::Function)
          // A property's value is an object whose members lua-check cannot know.
          Insert(root, c.name + "." + m.name,
                 m.kind == ApiMember::Kind::StaticProperty && m.writable,
                 m.kind == ApiMember::Kind::StaticProperty || m.kind == ApiMember::Kind::Constant);
  }
  std::ostringstream out;
  out << "-- The shell's globals for lua-check, made from the bindings by `hotshell check`.\n"
         "stds.hotshell = {\n  read_globals = {\n";
  for (const auto& [name, node] : root.fields) {
    out << "    [\"" << name << "\"] = ";
    WriteNode(out, node, 4);
    out << ",\n";
  }
  out << "  },\n  globals = { \"AppHotfix\" },\n}\n"
         "std = \"lua54+hotshell\"\n"
         "-- What the script host does not open.\n"
         "not_globals = { \"io\", \"dofile\", \"loadfile\", \"require\", \"package\", \"debug\" }\n"
         "-- Globals a script defines at its top level are its own; one made inside a function "
         "is a slip.\n"
         "allow_defined_top = true\n"
         "max_line_length = false\n"
         "-- Callbacks and AppHotfix.Main(isOpenGM) take the parameters the shell passes.\n"
         "unused_args = false\n";
  return out.str();
}

}  // namespace hs::script
