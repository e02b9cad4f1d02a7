// A game's own entry point: one native module of its own, then the shell's client on a project.
// Usage: embed <project-dir> <data-dir> <frames>
#include <cstdio>
#include <string>

#include "app/client.h"
#include "platform/content/native_module.h"

// Script code reaches this as a type "EmbedInfo" of the native module "Embed".
static const hs::NativeModuleRegistrar embedModule(
    "Embed", hs::NativeType("EmbedInfo").Method(hs::NativeMethod::Static("Name", [] {
      return std::string("hotshell embed sample");
    })));

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <project-dir> <data-dir> <frames>\n", argv[0]);
    return 2;
  }
  try {
    hs::ClientOptions options;
    options.projectDir = argv[1];
    options.dataDir = argv[2];
    options.frames = std::stoll(argv[3]);  // at the default 60 frames a second
    return hs::RunClient(options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "embed: %s\n", e.what());
    return 1;
  }
}
