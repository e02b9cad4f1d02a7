// The update manifest reader on any bytes: a record of safe paths or a JsonError, nothing else.
// A manifest the catalog update accepts (it checks the body as received) must read the same from
// the stored copy (decoded as a file's text), and what the reader gives must map back to itself.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "assets/update_manifest.h"
#include "fuzz_support.h"
#include "io/text_codec.h"
#include "platform/data/json_mapper.h"

namespace {

void CheckPaths(const hs::UpdateConfig& config) {
  for (const auto& f : config.files)
    if (!hs::UpdateManifest::IsSafePath(f.path)) Fault("an unsafe file path kept", f.path);
  for (const auto& z : config.zips) {
    if (!hs::UpdateManifest::IsSafePath(z.path)) Fault("an unsafe package path kept", z.path);
    for (const auto& m : z.files)
      if (!hs::UpdateManifest::IsSafePath(m)) Fault("an unsafe member path kept", m);
  }
  for (const auto& p : config.patches)
    if (!hs::UpdateManifest::IsSafePath(p.path) || !hs::UpdateManifest::IsSafePath(p.patch))
      Fault("an unsafe patch path kept", p.path + " " + p.patch);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  std::string stored = hs::text::DecodeWithByteOrderMark(body);

  bool bodyMaps = false;
  std::string fromBody;
  try {
    hs::UpdateConfig config = hs::UpdateManifest::Parse(body);
    CheckPaths(config);
    fromBody = hs::ToJson(config);
    bodyMaps = true;
  } catch (const hs::JsonError&) {
  }

  try {
    hs::UpdateConfig config = hs::UpdateManifest::Parse(stored);
    CheckPaths(config);
    std::string text = hs::ToJson(config);
    if (bodyMaps && text != fromBody) Fault("the stored copy reads otherwise", text);
    std::string again;
    try {
      again = hs::ToJson(hs::UpdateManifest::Parse(text));
    } catch (const hs::JsonError& e) {
      Fault("a mapped manifest does not map again", std::string(e.what()) + "\n" + text);
    }
    if (again != text) Fault("a mapped manifest maps otherwise", text + "\n" + again);
  } catch (const hs::JsonError& e) {
    if (bodyMaps) Fault("an accepted manifest does not read from its copy", e.what());
  }
  return 0;
}
