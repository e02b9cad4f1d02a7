// Script bindings of the preferences store.
#pragma once

namespace hs {
namespace script {
class ScriptDomain;
}

// PlayerPrefs.SetFloat/GetFloat/SetInt/GetInt/SetString/GetString/HasKey/DeleteKey/DeleteAll/Save.
void RegisterPrefsBindings(script::ScriptDomain& d);

}  // namespace hs
