// Helpers that Lua-level tests load before their scripts.
#pragma once

#include <string_view>

namespace hs::testing {

// cases({{got, expected}, ...}) fails naming the first case that differs; fails(part, fn, ...)
// expects fn(...) to raise an error whose text contains `part`.
inline constexpr std::string_view kLuaPrelude = R"lua(
function cases(list)
  for i, c in ipairs(list) do
    if c[1] ~= c[2] then
      error(("case %d: got %s, expected %s"):format(i, tostring(c[1]), tostring(c[2])), 2)
    end
  end
end
function fails(part, fn, ...)
  local ok, err = pcall(fn, ...)
  if ok then error("no error; expected one naming: " .. part, 2) end
  if not tostring(err):find(part, 1, true) then
    error("error does not name '" .. part .. "': " .. tostring(err), 2)
  end
end
)lua";

}  // namespace hs::testing
