// What the fuzz targets share: how a broken property ends the run, and one runtime for a whole run.
#pragma once

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/core/runtime.h"

// Ends the run on a property that does not hold, saying which and on what.
[[noreturn]] inline void Fault(const char* what, const std::string& detail) {
  std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
  std::abort();
}

// One runtime for every input of the run (making one per input costs more than most inputs): a
// captured log, one worker and a UTF-8 locale, as the shell's own start sets.
inline hs::Runtime& SharedRuntime() {
  static hs::Runtime& shared = []() -> hs::Runtime& {
    std::setlocale(LC_ALL, "C.UTF-8");
    hs::RuntimeOptions o;
    o.captureLog = true;
    o.workerThreads = 1;
    static hs::Runtime runtime(o);
    return runtime;
  }();
  return shared;
}
