/*
 * Evaluates an arithmetic string to a finite double. Formula first refuses characters outside a
 * small set, then hands the text to a muParser instance stripped of its defaults and given just
 * the operators defined here. The parser is configured on a thread's first call and kept for that
 * thread, so later calls only replace its expression. Refused characters, parser errors and
 * non-finite results all leave as std::invalid_argument with the expression quoted.
 */
#include "util/formula_extension.h"

#include <muParser.h>

#include <cmath>
#include <stdexcept>
#include <string>

namespace hs {

namespace {

double Add(double a, double b) {
  return a + b;
}
double Subtract(double a, double b) {
  return a - b;
}
double Multiply(double a, double b) {
  return a * b;
}
double Divide(double a, double b) {
  return a / b;
}
// The sign follows the dividend: -7 % 3 gives -1 and 7 % -3 gives 1. A zero divisor gives NaN,
// which Formula refuses.
double Remainder(double a, double b) {
  return std::fmod(a, b);
}
double Negate(double a) {
  return -a;
}
double Plus(double a) {
  return a;
}

// The grammar has no names, no comparisons, no argument lists and no conditional: characters of
// those are refused before the parser sees them (it would otherwise take "1,2" or "1?2:3").
bool Allowed(char c) {
  // e and E are let through for exponents such as 1.5e3.
  return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-' ||
         c == '*' || c == '/' || c == '%' || c == '(' || c == ')' || c == ' ' || c == '\t' ||
         c == '\r' || c == '\n';
}

// The arithmetic operators only.
void Configure(mu::Parser& p) {
  p.ClearFun();
  p.ClearConst();
  p.ClearInfixOprt();
  p.ClearPostfixOprt();
  p.ClearOprt();
  // Must come before the definitions below: while the built-in operators are on, muParser rejects
  // a new operator that has the name of one of them.
  p.EnableBuiltInOprt(false);
  // The priorities make 2+3*4 come out as 14, and left association makes 10-4-3 come out as 3, not
  // 9.
  p.DefineOprt("+", Add, mu::prADD_SUB, mu::oaLEFT, true);
  p.DefineOprt("-", Subtract, mu::prADD_SUB, mu::oaLEFT, true);
  p.DefineOprt("*", Multiply, mu::prMUL_DIV, mu::oaLEFT, true);
  p.DefineOprt("/", Divide, mu::prMUL_DIV, mu::oaLEFT, true);
  p.DefineOprt("%", Remainder, mu::prMUL_DIV, mu::oaLEFT, true);
  p.DefineInfixOprt("-", Negate);
  p.DefineInfixOprt("+", Plus);
}

// Made once per thread: a parser is not shared between threads.
mu::Parser& ArithmeticParser() {
  thread_local mu::Parser parser;
  // The comma expression runs Configure as part of initialising a thread_local, so it happens once
  // in each thread, before the parser is first handed out.
  thread_local const bool configured = (Configure(parser), true);
  (void)configured;
  return parser;
}

std::string Quoted(std::string_view expression) {
  constexpr size_t kShown = 80;
  std::string q = "\"" + std::string(expression.substr(0, kShown));
  q += expression.size() > kShown ? "...\"" : "\"";
  return q;
}

}  // namespace

double FormulaExtension::Formula(std::string_view expression) {
  for (size_t i = 0; i < expression.size(); ++i) {
    if (!Allowed(expression[i])) {
      throw std::invalid_argument("Formula: " + Quoted(expression) +
                                  " cannot be evaluated: unexpected character at position " +
                                  std::to_string(i));
    }
  }
  mu::Parser& parser = ArithmeticParser();
  double value = 0;
  try {
    parser.SetExpr(std::string(expression));
    value = parser.Eval();
  } catch (const mu::Parser::exception_type& e) {
    throw std::invalid_argument("Formula: " + Quoted(expression) +
                                " cannot be evaluated: " + e.GetMsg());
  }
  // Division by zero does not throw: 1/0 gives infinity and 0/0 gives NaN, and both are turned
  // into an error here.
  if (!std::isfinite(value)) {
    throw std::invalid_argument("Formula: the result of " + Quoted(expression) +
                                " is not a number");
  }
  return value;
}

}  // namespace hs
