// A call through the native bridge's JNI backend (`vortaTools.isCN` on the Java stand-in) against
// a plain JNI program calling the same Java method with a cached method id.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

#include "platform/core/runtime.h"
#include "platform/native/jni_bridge.h"

#if HS_HAVE_JNI
#include <jni.h>

namespace {

std::shared_ptr<hs::NativeObject> Tools() {
  static std::shared_ptr<hs::NativeObject> tools = [] {
    auto bridge = hs::StartJniBridge({HS_JAVA_CLASSES, {}});
    return bridge->GetStaticObject("com.vorta.sdks.SdkManager", "vortaTools");
  }();
  return tools;
}

void BM_BridgeIsCN(benchmark::State& state) {
  auto tools = Tools();
  for (auto _ : state) benchmark::DoNotOptimize(tools->CallBool("isCN", {}));
}
BENCHMARK(BM_BridgeIsCN);

void BM_PlainJniIsCN(benchmark::State& state) {
  Tools();  // the same VM
  auto* vm = static_cast<JavaVM*>(hs::JniJavaVm());
  JNIEnv* env = nullptr;
  vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_8);
  jclass cls = env->FindClass("com/vorta/sdks/SdkManager");
  jfieldID field =
      env->GetStaticFieldID(cls, "vortaTools", "Lcom/vorta/sdks/SdkManager$VortaTools;");
  jobject tools = env->GetStaticObjectField(cls, field);
  jmethodID isCN = env->GetMethodID(env->GetObjectClass(tools), "isCN", "()Z");
  for (auto _ : state) benchmark::DoNotOptimize(env->CallBooleanMethod(tools, isCN));
}
BENCHMARK(BM_PlainJniIsCN);

}  // namespace

#endif

BENCHMARK_MAIN();
