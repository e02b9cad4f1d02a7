// Script values as the routine runner and the async machinery read them: what a script iterator's
// current value asks the runner to wait for, and a task of any value type.
#pragma once

#include <functional>
#include <memory>
#include <typeinfo>

#include "platform/core/routine.h"
#include "platform/core/task.h"
#include "platform/script/bind.h"

namespace hs {

// The current value of a script iterator, as a wait of the routine runner.
struct YieldValue {
  YieldInstruction value;
};

// A host task, whatever its value type.
struct AnyTask {
  std::shared_ptr<TaskStateBase> state;
  const std::type_info* valueType = nullptr;
};

}  // namespace hs

namespace hs::script {

template <>
struct Converter<AnyTask> {
  static AnyTask get(lua_State* L, int i) {
    if (auto* box = detail::ToBox<detail::TaskBox>(L, i, detail::BoxKind::Task))
      return {box->state, box->valueType};
    detail::ThrowTypeError(L, i, "Task");
  }
  static bool check(lua_State* L, int i) {
    return detail::ToBox<detail::TaskBox>(L, i, detail::BoxKind::Task) != nullptr;
  }
};

// nil: the next frame; WaitForEndOfFrame (the class table or an instance): the end of this frame;
// a WaitForSeconds; a Task: its completion; an IEnumerator or a script iterator (any other table):
// a nested routine. Values that mean nothing to the runner wait for the next frame, as in any game
// engine.
template <>
struct Converter<YieldValue> {
  static YieldValue get(lua_State* L, int i) {
    int type = lua_type(L, i);
    if (type == LUA_TUSERDATA) {
      if (auto* task = detail::ToBox<detail::TaskBox>(L, i, detail::BoxKind::Task))
        return {YieldInstruction(task->state)};
      auto* box = detail::ToObjectBox(L, i);
      if (!box || !box->Alive()) return {};
      if (const auto* e = detail::FindClassOf<IEnumerator>(L); e && box->cls->DerivesFrom(e))
        return {YieldInstruction(Converter<std::shared_ptr<IEnumerator>>::get(L, i))};
      if (const auto* w = detail::FindClassOf<WaitForEndOfFrame>(L); w && box->cls == w)
        return {YieldInstruction(WaitForEndOfFrame{})};
      if (const auto* w = detail::FindClassOf<WaitForSeconds>(L); w && box->cls == w)
        return {YieldInstruction(*static_cast<const WaitForSeconds*>(box->ptr))};
      return {};
    }
    if (type == LUA_TTABLE) {
      if (Converter<TypeArg>::check(L, i)) {
        if (Converter<TypeArg>::get(L, i).Is<WaitForEndOfFrame>())
          return {YieldInstruction(WaitForEndOfFrame{})};
        return {};
      }
      using Make = std::function<std::shared_ptr<IEnumerator>(const ScriptValue&)>;
      if (const auto* make = detail::FindAdaptor<Make>(L, typeid(std::shared_ptr<IEnumerator>)))
        return {YieldInstruction((*make)(ScriptValue::FromStack(L, i)))};
    }
    return {};
  }
  static bool check(lua_State*, int) { return true; }
};

}  // namespace hs::script
