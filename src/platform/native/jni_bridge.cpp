/*
 * Runs the native SDK in a Java VM inside this process. StartJniBridge creates the VM on the first
 * start, binds Send to the Java side and returns a bridge. GetStaticObject then wraps the value of
 * a static field in a JniObject, whose calls go to Java; messages from Java come back through Send
 * to NativeBridge::PostMessage. A Java exception met in a call out is cleared and rethrown as
 * NativeError. Env() needs gVm, so a start must come before other Java work. Without HS_HAVE_JNI,
 * FindJdk still works but a start throws.
 */
#include "platform/native/jni_bridge.h"

#include <cstdlib>
#include <mutex>

#if HS_HAVE_JNI
#include <dlfcn.h>
#include <jni.h>

#include <optional>
#include <utility>
#include <vector>

#include "platform/native/native_signature.h"
#endif

namespace hs {

// JAVA_HOME wins when it holds a libjvm.so; otherwise it is passed over without an error and the
// PATH is searched in order. A link /usr/bin/javac to /opt/jdk/bin/javac resolves to the latter,
// and two parents up give /opt/jdk. A javac whose JDK has no server VM does not end the search.
std::optional<std::filesystem::path> FindJdk() {
  namespace fs = std::filesystem;
  // The error_code overload makes an unreadable directory count as having no VM instead of
  // throwing.
  auto hasJvm = [](const fs::path& jdk) {
    std::error_code ec;
    return fs::exists(jdk / "lib" / "server" / "libjvm.so", ec);
  };
  if (const char* home = std::getenv("JAVA_HOME"); home && *home && hasJvm(home))
    return fs::path(home);
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "";
  while (!dirs.empty()) {
    auto colon = dirs.find(':');
    fs::path dir(std::string(dirs.substr(0, colon)));
    // The last entry has no colon: substr took the whole rest, and the empty view ends the loop.
    dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
    std::error_code ec;
    auto javac = fs::canonical(dir / "javac", ec);  // bin/javac of the JDK, through its links
    if (ec) continue;
    auto jdk = javac.parent_path().parent_path();
    if (hasJvm(jdk)) return jdk;
  }
  return std::nullopt;
}

#if !HS_HAVE_JNI

bool JniBackendBuilt() {
  return false;
}
std::shared_ptr<NativeBridge> StartJniBridge(const JniOptions&) {
  throw NativeError("this build has no JNI backend (no JDK was found when it was built)");
}
void* JniJavaVm() {
  return nullptr;
}

#else

namespace {

constexpr const char* kMessagesClass = "com/hotshell/engine/NativeMessages";

std::mutex gVmMutex;
// Set once by a successful start and not cleared again, which lets Env() keep a thread's JNIEnv
// for good.
JavaVM* gVm = nullptr;
JniOptions gVmOptions;

// ---- Text: the shell's UTF-8 and Java's UTF-16 (NewStringUTF would take modified UTF-8 only) ---

std::u16string ToUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    // Counts the continuation bytes the lead byte announces: 0xC3 gives 1, 0xE2 gives 2, 0xF0
    // gives 3. The value 4 marks a byte that cannot lead, such as a stray 0x80.
    std::size_t extra = b < 0x80         ? 0
                        : (b >> 5) == 6  ? 1
                        : (b >> 4) == 14 ? 2
                        : (b >> 3) == 30 ? 3
                                         : 4;
    static constexpr char32_t kLeadMask[] = {0x7F, 0x1F, 0x0F, 0x07};
    // The least code point that needs each length. A smaller one is an overlong form: C0 80
    // decodes to 0, below 0x80, and is refused.
    static constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
    // The test of extra comes first because it also guards the index into kLeadMask; the second
    // test keeps the last continuation byte inside the text.
    bool ok = extra < 4 && i + extra < s.size();
    char32_t cp = ok ? b & kLeadMask[extra] : 0;
    for (std::size_t k = 1; ok && k <= extra; ++k) {
      auto c = static_cast<unsigned char>(s[i + k]);
      ok = (c & 0xC0) == 0x80;
      cp = (cp << 6) | (c & 0x3F);
    }
    // Surrogate values are not valid in UTF-8. ED A0 80 decodes to D800 and is refused; the scan
    // then moves on by one byte, so the three bytes give three replacement characters.
    if (!ok || cp < kLeast[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out += u'\uFFFD';  // a malformed byte stands for one replacement character
      ++i;
      continue;
    }
    i += extra + 1;
    // Java holds a code point above FFFF as a surrogate pair. For 1F600 the remainder is F600: its
    // upper ten bits 3D give D83D, its lower ten bits 200 give DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::string ToUtf8(const char16_t* s, std::size_t n) {
  std::string out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    char32_t cp = s[i];
    // A high and a low surrogate join into one code point and the low one is consumed here: D83D
    // DE00 gives 1F600, written as F0 9F 98 80. A surrogate without its partner, such as a pair
    // cut by ReadString's limit, becomes FFFD.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF)
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[++i] - 0xDC00);
    else if (cp >= 0xD800 && cp <= 0xDFFF)
      cp = 0xFFFD;
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

// At most `maxUnits` UTF-16 units of a Java string, as UTF-8; none for null.
std::optional<std::string> ReadString(JNIEnv* env, jstring s, jsize maxUnits) {
  if (!s) return std::nullopt;
  // The limit counts UTF-16 units, not bytes: the UTF-8 result can be up to three times as long.
  // GetStringRegion copies the units, so there is no buffer to release.
  jsize n = std::min(env->GetStringLength(s), maxUnits);
  std::u16string units(static_cast<std::size_t>(n), u'\0');
  env->GetStringRegion(s, 0, n, reinterpret_cast<jchar*>(units.data()));
  return ToUtf8(units.data(), units.size());
}

// Gives a local reference, or null with a Java exception pending when the VM has no memory for it.
jstring NewString(JNIEnv* env, std::string_view s) {
  auto units = ToUtf16(s);
  return env->NewString(reinterpret_cast<const jchar*>(units.data()),
                        static_cast<jsize>(units.size()));
}

JNIEnv* Env() {
  // A thread stays attached once it is (the main thread never returns to Java).
  thread_local JNIEnv* env = nullptr;
  if (env) return env;
  // A thread the VM knows already, such as the one that created it, gets its environment from
  // GetEnv; another thread is attached first.
  if (gVm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_8) == JNI_EDETACHED &&
      gVm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr) != JNI_OK) {
    // Leaves the cache empty, so that a later call on this thread tries again.
    env = nullptr;
    throw NativeError("cannot attach this thread to the Java VM");
  }
  return env;
}

// Local references made in a scope go with it: the main thread never returns to Java, so nothing
// else would free them.
class LocalFrame {
 public:
  explicit LocalFrame(JNIEnv* env, jint capacity = 16) : env_(env) {
    // If the push fails, the constructor throws and the destructor does not run, so no frame is
    // popped that was never pushed.
    if (env_->PushLocalFrame(capacity) != 0) {
      env_->ExceptionClear();
      throw NativeError("the Java VM is out of memory");
    }
  }
  ~LocalFrame() { env_->PopLocalFrame(nullptr); }
  LocalFrame(const LocalFrame&) = delete;
  LocalFrame& operator=(const LocalFrame&) = delete;

 private:
  JNIEnv* env_;
};

// A Java exception as text: "java.lang.IllegalStateException: message".
std::string Describe(JNIEnv* env, jthrowable t) {
  if (!t) return "an unknown Java error";
  std::string text = "an unprintable Java exception";
  jclass cls = env->GetObjectClass(t);
  jmethodID toString = env->GetMethodID(cls, "toString", "()Ljava/lang/String;");
  if (toString) {
    auto s = static_cast<jstring>(env->CallObjectMethod(t, toString));
    // toString may itself throw. The exception is cleared before any further JNI call, and the
    // fallback text stays, as it does for a null result.
    if (env->ExceptionCheck())
      env->ExceptionClear();
    else if (auto read = ReadString(env, s, 4096))
      text = *read;
  } else {
    env->ExceptionClear();
  }
  return text;
}

// The pending Java exception (cleared) as text.
std::string TakeException(JNIEnv* env) {
  // The reference is taken before the clear, which would lose it, and the clear comes before
  // Describe, because Java methods must not be called with an exception pending.
  jthrowable t = env->ExceptionOccurred();
  env->ExceptionClear();
  return Describe(env, t);
}

// Java's name of a class of ours ("com.vorta.sdks.SdkManager" → "com/vorta/sdks/SdkManager").
std::string BinaryName(std::string_view className) {
  std::string s(className);
  for (auto& c : s)
    if (c == '.') c = '/';
  return s;
}

// The native method of NativeMessages. Nothing may cross into Java: every error is a refusal.
jboolean JNICALL Send(JNIEnv* env, jclass, jstring object, jstring method, jstring value) {
  try {
    // One past each bound is enough to see that a text is beyond it.
    constexpr auto kName = static_cast<jsize>(NativeBridge::kMaxNameBytes + 1);
    constexpr auto kValue = static_cast<jsize>(NativeBridge::kMaxValueBytes + 1);
    // A UTF-16 unit never turns into less than one UTF-8 byte on average, so a text cut one unit
    // past its bound still has more bytes than the bound. The cut also limits how much is copied.
    auto o = ReadString(env, object, kName);
    auto m = ReadString(env, method, kName);
    auto v = ReadString(env, value, kValue);
    // A null object or method name is refused, while a null value is posted as an empty text.
    if (!o || !m) return JNI_FALSE;
    return NativeBridge::PostMessage(*o, *m, v.value_or("")) ? JNI_TRUE : JNI_FALSE;
  } catch (...) {
    return JNI_FALSE;
  }
}

class JniObject final : public NativeObject {
 public:
  // Takes over a global reference, which the destructor deletes; a local one would die with the
  // caller's frame.
  JniObject(jobject object, std::string name) : object_(object), name_(std::move(name)) {}
  ~JniObject() override {
    // Uses GetEnv rather than Env(), which may attach the thread or throw, and a destructor must
    // not throw.
    if (JNIEnv* env = nullptr;
        gVm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_8) == JNI_OK)
      env->DeleteGlobalRef(object_);
  }
  JniObject(const JniObject&) = delete;
  JniObject& operator=(const JniObject&) = delete;

  void CallVoid(std::string_view method, std::span<const NativeArg> args) override {
    Call(method, args, NativeResult::Void);
  }
  bool CallBool(std::string_view method, std::span<const NativeArg> args) override {
    return Call(method, args, NativeResult::Bool).b;
  }
  std::string CallString(std::string_view method, std::span<const NativeArg> args) override {
    return std::move(Call(method, args, NativeResult::String).s);
  }

 private:
  struct Result {
    bool b = false;
    std::string s;
  };

  // The method of that name taking arguments of these kinds; found once, then from the cache.
  jmethodID Method(JNIEnv* env, std::string_view method, std::span<const NativeArg> args,
                   NativeResult kind) {
    // A handful of methods per object: a short list, matched on the name and the argument kinds
    // without building the signature text.
    for (auto& m : methods_) {
      // The result kind is part of the match, since it is part of the Java signature. A string and
      // a null string are different alternatives, so a method called with both has an entry for
      // each.
      if (m.result != kind || m.name != method || m.kinds.size() != args.size()) continue;
      bool same = true;
      for (std::size_t i = 0; same && i < args.size(); ++i)
        same = m.kinds[i] == static_cast<char>(args[i].index());
      if (same) return m.id;
    }
    auto signature = NativeSignature(args, kind);
    jclass cls = env->GetObjectClass(object_);
    jmethodID id = env->GetMethodID(cls, std::string(method).c_str(), signature.c_str());
    // Freed by hand, because a call without strings opens no LocalFrame.
    env->DeleteLocalRef(cls);
    if (!id) {
      env->ExceptionClear();
      throw NativeError(name_ + ": no method " + std::string(method) + signature);
    }
    std::string kinds;
    for (auto& a : args) kinds += static_cast<char>(a.index());
    // The id stays valid while the class is loaded, and the global reference to the object keeps
    // it loaded.
    methods_.push_back({std::string(method), std::move(kinds), kind, id});
    return id;
  }

  Result Call(std::string_view method, std::span<const NativeArg> args, NativeResult kind) {
    JNIEnv* env = Env();
    // Strings are the only local references a call makes; without them no frame is needed.
    bool strings = kind == NativeResult::String;
    for (auto& a : args) strings = strings || std::holds_alternative<std::string>(a);
    std::optional<LocalFrame> frame;
    // Opened before the first local reference is made. An argument needs at most one reference;
    // the eight extra leave room for the class, the result and an exception.
    if (strings) frame.emplace(env, static_cast<jint>(args.size()) + 8);
    jmethodID id = Method(env, method, args, kind);
    constexpr std::size_t kInline = 8;
    jvalue inlineValues[kInline];
    // Up to eight arguments use the array on the stack and the vector stays empty; with nine, the
    // vector holds them all.
    std::vector<jvalue> moreValues(args.size() > kInline ? args.size() : 0);
    jvalue* values = args.size() > kInline ? moreValues.data() : inlineValues;
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (auto* n = std::get_if<std::int32_t>(&args[i]))
        values[i].i = *n;
      else if (auto* b = std::get_if<bool>(&args[i]))
        values[i].z = *b ? JNI_TRUE : JNI_FALSE;
      else if (std::holds_alternative<NullString>(args[i]))
        values[i].l = nullptr;
      else if (!(values[i].l = NewString(env, std::get<std::string>(args[i]))))
        throw NativeError(name_ + "." + std::string(method) + ": " + TakeException(env));
    }
    Result r;
    jobject text = nullptr;
    switch (kind) {
      case NativeResult::Void:
        env->CallVoidMethodA(object_, id, values);
        break;
      case NativeResult::Bool:
        r.b = env->CallBooleanMethodA(object_, id, values) == JNI_TRUE;
        break;
      case NativeResult::String:
        text = env->CallObjectMethodA(object_, id, values);
        break;
    }
    // Checked before the result is used, because a call that threw has no meaningful result.
    if (env->ExceptionCheck())
      throw NativeError(name_ + "." + std::string(method) + " threw " + TakeException(env));
    if (kind == NativeResult::String) {
      // A result is the native side's outside input too; a null reads as empty.
      constexpr auto kMax = static_cast<jsize>(NativeBridge::kMaxValueBytes);
      auto s = static_cast<jstring>(text);
      // A result over the limit is an error rather than a cut text; exactly kMax units still pass.
      // ReadString below therefore never shortens it.
      if (s && env->GetStringLength(s) > kMax)
        throw NativeError(name_ + "." + std::string(method) + ": the result is longer than " +
                          std::to_string(kMax) + " characters");
      r.s = ReadString(env, s, kMax).value_or("");
    }
    return r;
  }

  jobject object_;
  std::string name_;  // "class.field", for error texts
  struct CachedMethod {
    std::string name;
    std::string kinds;  // NativeArg alternative of each argument
    NativeResult result;
    jmethodID id;
  };
  std::vector<CachedMethod> methods_;
};

class JniBridge final : public NativeBridge {
 public:
  std::shared_ptr<NativeObject> GetStaticObject(std::string_view className,
                                                std::string_view field) override {
    JNIEnv* env = Env();
    // Frees the class and reflection references on return and on throw; what outlives the call is
    // the global reference given to JniObject.
    LocalFrame frame(env);
    std::string name = std::string(className) + "." + std::string(field);
    jclass cls = env->FindClass(BinaryName(className).c_str());
    if (!cls)
      throw NativeError("native class '" + std::string(className) +
                        "' not found: " + TakeException(env));
    // The field's type is the native side's own: reflection finds it whatever it is.
    jclass classClass = env->GetObjectClass(cls);
    jmethodID getField =
        env->GetMethodID(classClass, "getField", "(Ljava/lang/String;)Ljava/lang/reflect/Field;");
    jobject reflected =
        getField ? env->CallObjectMethod(cls, getField, NewString(env, field)) : nullptr;
    // Covers a failed lookup of getField as well as a field that is missing or not public, since
    // both leave a null here.
    if (!reflected || env->ExceptionCheck())
      throw NativeError(name + ": no public static field (" + TakeException(env) + ")");
    // Field.get initialises the class first, as a Java caller would see it.
    jclass fieldClass = env->GetObjectClass(reflected);
    jmethodID get = env->GetMethodID(fieldClass, "get", "(Ljava/lang/Object;)Ljava/lang/Object;");
    // A static field ignores the receiver, so null is passed. For an instance field Java throws a
    // NullPointerException, which the next check reports.
    jobject value = get ? env->CallObjectMethod(reflected, get, nullptr) : nullptr;
    if (env->ExceptionCheck()) throw NativeError(name + ": " + TakeException(env));
    // A field not yet set fails here by name, rather than at the first call on it.
    if (!value) throw NativeError(name + " is null");
    return std::make_shared<JniObject>(env->NewGlobalRef(value), name);
  }
};

JavaVM* CreateVm(const JniOptions& options) {
  auto jdk = FindJdk();
  if (!jdk) throw NativeError("no JDK found: set JAVA_HOME or put the JDK's javac on the PATH");
  auto lib = *jdk / "lib" / "server" / "libjvm.so";
  // The handle is not closed on success: the VM's code must stay loaded for as long as the process
  // uses it.
  void* handle = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) throw NativeError("cannot load " + lib.string() + ": " + dlerror());
  using Create = jint(JNICALL*)(JavaVM**, void**, void*);
  auto create = reinterpret_cast<Create>(dlsym(handle, "JNI_CreateJavaVM"));
  if (!create) throw NativeError(lib.string() + " has no JNI_CreateJavaVM");

  // The -Xrs option makes the VM leave signals such as SIGINT and SIGTERM to the process. A
  // property "a=b" becomes "-Da=b".
  std::vector<std::string> texts{"-Djava.class.path=" + options.classPath, "-Xrs"};
  for (auto& p : options.properties) texts.push_back("-D" + p);
  std::vector<JavaVMOption> vmOptions(texts.size());
  // The options point into these strings, so texts must not grow from here on and must live until
  // the VM is created.
  for (std::size_t i = 0; i < texts.size(); ++i) vmOptions[i].optionString = texts[i].data();
  JavaVMInitArgs args{};
  args.version = JNI_VERSION_1_8;
  args.nOptions = static_cast<jint>(vmOptions.size());
  args.options = vmOptions.data();
  // An option the VM does not know makes the start fail instead of being dropped silently.
  args.ignoreUnrecognized = JNI_FALSE;
  JavaVM* vm = nullptr;
  JNIEnv* env = nullptr;
  if (jint rc = create(&vm, reinterpret_cast<void**>(&env), &args); rc != JNI_OK)
    throw NativeError("the Java VM did not start (JNI error " + std::to_string(rc) + ")");
  return vm;
}

// The class file of NativeMessages, compiled by the build.
constexpr unsigned char kMessagesClassFile[] = {
#include "native_messages_class.inc"
};

// NativeMessages: the class path's own when it has one, else the shell's, defined with the system
// class loader so that the game's classes on the class path link to it. A copy on the class path
// that does not load is an error rather than hidden behind the shell's.
jclass MessagesClass(JNIEnv* env) {
  if (jclass cls = env->FindClass(kMessagesClass)) return cls;
  jthrowable failure = env->ExceptionOccurred();
  env->ExceptionClear();
  jclass notFound = env->FindClass("java/lang/NoClassDefFoundError");
  if (!notFound)
    throw NativeError("the Java VM has no NoClassDefFoundError: " + TakeException(env));
  // A class that is absent shows as NoClassDefFoundError; another error, such as a class file of
  // an unsupported version, means that a copy was found but is unusable.
  if (!env->IsInstanceOf(failure, notFound))
    throw NativeError("the class path's com.hotshell.engine.NativeMessages does not load: " +
                      Describe(env, failure));
  jclass loaderClass = env->FindClass("java/lang/ClassLoader");
  jmethodID getLoader = loaderClass ? env->GetStaticMethodID(loaderClass, "getSystemClassLoader",
                                                             "()Ljava/lang/ClassLoader;")
                                    : nullptr;
  jobject loader = getLoader ? env->CallStaticObjectMethod(loaderClass, getLoader) : nullptr;
  if (!loader || env->ExceptionCheck())
    throw NativeError("the Java VM has no system class loader: " + TakeException(env));
  jclass cls =
      env->DefineClass(kMessagesClass, loader, reinterpret_cast<const jbyte*>(kMessagesClassFile),
                       static_cast<jsize>(sizeof kMessagesClassFile));
  if (!cls)
    throw NativeError("cannot define the shell's class com.hotshell.engine.NativeMessages: " +
                      TakeException(env));
  return cls;
}

// Needs gVm to be set, as it goes through Env(). It runs at each start; a repeat binds the same
// function again.
void RegisterSend() {
  JNIEnv* env = Env();
  LocalFrame frame(env);
  jclass cls = MessagesClass(env);
  // The descriptor must match Send: three strings in, a boolean out. Send's second parameter is a
  // class because the Java method is static.
  JNINativeMethod send{
      const_cast<char*>("send"),
      const_cast<char*>("(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)Z"),
      reinterpret_cast<void*>(&Send)};
  if (env->RegisterNatives(cls, &send, 1) != 0)
    throw NativeError("com.hotshell.engine.NativeMessages.send: " + TakeException(env));
}

}  // namespace

bool JniBackendBuilt() {
  return true;
}

std::shared_ptr<NativeBridge> StartJniBridge(const JniOptions& options) {
  std::lock_guard lock(gVmMutex);
  // Options take effect only when the VM is created, so a later start must bring the same class
  // path and properties; it then shares the running VM.
  if (gVm) {
    if (options.classPath != gVmOptions.classPath || options.properties != gVmOptions.properties)
      throw NativeError("the Java VM of this process runs already with class path '" +
                        gVmOptions.classPath + "'; a process has one VM");
  } else {
    // If creation throws, gVm stays null and a later start can try again. It must be set before
    // RegisterSend, which reads it through Env().
    gVm = CreateVm(options);
    gVmOptions = options;
  }
  RegisterSend();
  return std::make_shared<JniBridge>();
}

// Null until a VM has been created; afterwards the process's JavaVM as an untyped pointer.
void* JniJavaVm() {
  std::lock_guard lock(gVmMutex);
  return gVm;
}

#endif

}  // namespace hs
