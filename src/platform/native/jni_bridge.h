// The JNI backend of the native-object bridge, the code the Android build uses. On a desktop it
// starts a Java VM from the installed JDK, loaded at run time, so the shell needs no JVM to start.
// Java code sends messages to scene objects through the shell class
// com.hotshell.engine.NativeMessages (`static native boolean send(String, String, String)`): the
// shell defines it in the VM unless the class path has it, and registers its native method when
// the VM starts.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/native/native_bridge.h"

namespace hs {

struct JniOptions {
  std::string classPath;                // folders and jars, ':'-separated
  std::vector<std::string> properties;  // system properties, "name=value"
};

// True when this build has the JNI backend (a JDK was found when it was built).
bool JniBackendBuilt();

// The JDK folder: JAVA_HOME when it holds a JVM, else the JDK of the `javac` on the PATH.
std::optional<std::filesystem::path> FindJdk();

// A bridge over the process's Java VM, which starts on the first call. A process has one VM: a
// later call must ask for the same options. Throws NativeError (no JDK, the VM does not start,
// the message class cannot be loaded or defined).
std::shared_ptr<NativeBridge> StartJniBridge(const JniOptions& options);

// The process's JavaVM* once started (for measurements against plain JNI), else null.
void* JniJavaVm();

}  // namespace hs
