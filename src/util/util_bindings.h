// Script bindings of the utilities: StringExtension, TimeExtenstion, Utility, DateTime, the
// collection extensions over Lua tables, JSON values and the JSON mapper, SerializeDictionary.
#pragma once

namespace hs::script {
class ScriptDomain;
}

namespace hs {

void RegisterUtilBindings(script::ScriptDomain& domain);
// JsonData and JsonMapper alone (also part of RegisterUtilBindings).
void RegisterJsonBindings(script::ScriptDomain& domain);

}  // namespace hs
