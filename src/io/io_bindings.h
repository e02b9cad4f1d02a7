// Script bindings of the files and archives layer: FileHelper, File, ZipUtility (with Lua tables
// as its callbacks), ZipHelper, the entry record and the streams the zip operations read.
#pragma once

namespace hs::script {
class ScriptDomain;
}

namespace hs {

void RegisterIoBindings(script::ScriptDomain& domain);

}  // namespace hs
