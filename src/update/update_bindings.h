// Script bindings of the hot update: Downloader, its records and DownloadStatus.
#pragma once

namespace hs::script {
class ScriptDomain;
}

namespace hs {

void RegisterUpdateBindings(script::ScriptDomain& domain);

}  // namespace hs
