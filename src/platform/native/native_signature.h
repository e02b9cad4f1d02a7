// Method signatures in the native side's notation ("(ILjava/lang/String;)Z"), chosen by the kinds
// of the arguments and of the result, and the readable form of a call for log lines.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "platform/native/native_bridge.h"

namespace hs {

enum class NativeResult : char { Void = 'V', Bool = 'Z', String = 'S' };

std::string NativeSignature(std::span<const NativeArg> args, NativeResult result);
// `field.method(1, true, "text")`, secrets masked.
std::string DescribeNativeCall(std::string_view field, std::string_view method,
                               std::span<const NativeArg> args);

}  // namespace hs
