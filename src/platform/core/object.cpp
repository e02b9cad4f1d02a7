/*
 * Gives each object a process-wide id from an atomic counter that starts at 1.
 */
#include "platform/core/object.h"

#include <atomic>

namespace hs {

namespace {
std::atomic<int> gNextInstanceId{1};
}

Object::Object() : instanceId_(gNextInstanceId++) {}
Object::Object(std::string name) : instanceId_(gNextInstanceId++), name_(std::move(name)) {}
Object::~Object() = default;

}  // namespace hs
