// The native-object bridge: static fields and methods of named native classes (a Java class through
// JNI on Android), and the messages the native side sends back to scene objects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

namespace hs {

// A string argument that the native side receives as null rather than as an empty text.
struct NullString {
  bool operator==(const NullString&) const = default;
};

// One argument of a native method; its kind chooses the method's signature (a NullString is a
// string there).
using NativeArg = std::variant<std::int32_t, bool, std::string, NullString>;

// A native call that failed (no such class, field or method, or the native side threw); the text
// names the class and the method.
class NativeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An object of the native side, as read from a static field.
class NativeObject {
 public:
  virtual ~NativeObject() = default;
  // Calls a method by name; the result kind is part of the signature. Throw NativeError.
  virtual void CallVoid(std::string_view method, std::span<const NativeArg> args) = 0;
  virtual bool CallBool(std::string_view method, std::span<const NativeArg> args) = 0;
  virtual std::string CallString(std::string_view method, std::span<const NativeArg> args) = 0;
};

class NativeBridge {
 public:
  virtual ~NativeBridge() = default;
  // The object held by a static field of a named native class. Throws NativeError.
  virtual std::shared_ptr<NativeObject> GetStaticObject(std::string_view className,
                                                        std::string_view field) = 0;

  // The current runtime's bridge. Throws NativeError when none is installed.
  static NativeBridge& Current();
  // Installs the current runtime's bridge (replacing the previous one).
  static void Install(std::shared_ptr<NativeBridge> bridge);

  // The native side's way back, from any thread: queues the operation `method` with `value` for the
  // scene object named `objectName`; the main thread runs it in the next frame's message pass
  // (`GameObject::SendMessage`). False when refused: a text beyond the bounds below, the queue
  // full, or no runtime taking messages. Never throws.
  static bool PostMessage(std::string_view objectName, std::string_view method,
                          std::string_view value) noexcept;

  // Bounds on what the native side may queue.
  static constexpr std::size_t kMaxNameBytes = 256;          // object and method names
  static constexpr std::size_t kMaxValueBytes = 256 * 1024;  // one message's value
  static constexpr std::size_t kMaxQueuedMessages = 4096;    // waiting for the message pass
};

}  // namespace hs
