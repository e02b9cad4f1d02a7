// Evaluation of an arithmetic expression: + - * / and % (remainder with the sign of the
// dividend), unary signs, parentheses and decimal literals.
#pragma once

#include <string_view>

namespace hs {

class FormulaExtension {
 public:
  // The value of `expression`. Throws std::invalid_argument naming the fault when it cannot be
  // evaluated (a character outside the grammar, bad syntax, more than 20,000 characters) or its
  // result is not a finite number ("1/0").
  static double Formula(std::string_view expression);
};

}  // namespace hs
