/*
 * Wraps one native object for the bridges. The constructor fetches it and refuses an empty one, so
 * later calls use object_ without a null check. Each call passes its arguments through Span and
 * its failures through Masked.
 */
#include "sdk/sdk_native.h"

#include <span>

#include "platform/native/sdk_scenario.h"
#include "sdk/secret_mask.h"

namespace hs::Vorta {
namespace {

// Other exception types pass through unchanged.
template <class F>
auto Masked(F&& call) {
  try {
    return call();
  } catch (const NativeError& e) {
    throw NativeError(MaskSecrets(e.what()));
  }
}

// Only a view: the list must outlive the native call, so never store the result.
std::span<const NativeArg> Span(std::initializer_list<NativeArg> args) {
  return {args.begin(), args.size()};
}

}  // namespace

NativeArg NullableText(const std::optional<std::string>& text) {
  if (text) return *text;
  return NullString{};
}

SdkNative::SdkNative(std::string_view field)
    : object_(NativeBridge::Current().GetStaticObject(kSdkClassName, field)) {
  if (!object_)
    throw NativeError("the static field " + std::string(kSdkClassName) + "." + std::string(field) +
                      " holds no object");
}

void SdkNative::Call(std::string_view method, std::initializer_list<NativeArg> args) {
  Masked([&] { object_->CallVoid(method, Span(args)); });
}

bool SdkNative::CallBool(std::string_view method, std::initializer_list<NativeArg> args) {
  return Masked([&] { return object_->CallBool(method, Span(args)); });
}

std::string SdkNative::CallString(std::string_view method, std::initializer_list<NativeArg> args) {
  return Masked([&] { return object_->CallString(method, Span(args)); });
}

}  // namespace hs::Vorta
