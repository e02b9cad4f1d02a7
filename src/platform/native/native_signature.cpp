#include "platform/native/native_signature.h"

#include "platform/native/secret_mask.h"

namespace hs {

namespace {
constexpr std::string_view kString = "Ljava/lang/String;";
}

std::string NativeSignature(std::span<const NativeArg> args, NativeResult result) {
  std::string s = "(";
  for (auto& a : args) {
    if (std::holds_alternative<std::int32_t>(a))
      s += 'I';
    else if (std::holds_alternative<bool>(a))
      s += 'Z';
    else
      s += kString;
  }
  s += ')';
  // The 'S' of NativeResult::String is only a tag, since JNI reads that letter as short. The class
  // descriptor is written instead, while Void and Bool already hold their JNI letters.
  if (result == NativeResult::String)
    s += kString;
  else
    s += static_cast<char>(result);
  return s;
}

std::string DescribeNativeCall(std::string_view field, std::string_view method,
                               std::span<const NativeArg> args) {
  std::string s = std::string(field) + "." + std::string(method) + "(";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i) s += ", ";
    if (auto* n = std::get_if<std::int32_t>(&args[i]))
      s += std::to_string(*n);
    else if (auto* b = std::get_if<bool>(&args[i]))
      s += *b ? "true" : "false";
    else if (auto* text = std::get_if<std::string>(&args[i]))
      s += "\"" + *text + "\"";
    else
      s += "null";
  }
  return MaskSecrets(s + ")");
}

}  // namespace hs
