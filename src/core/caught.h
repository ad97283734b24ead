// Exceptions the back end never throws itself but may meet, memory or threads running out, turned
// into the error text of the operation that met them, so that no thread and no command ends on one.
#pragma once

#include <exception>
#include <new>
#include <string>

#include "core/result.h"

namespace qm {

inline constexpr const char* kOutOfMemory = "out of memory";

inline std::string exception_text(const std::exception& e) {
  if (dynamic_cast<const std::bad_alloc*>(&e)) return kOutOfMemory;
  return e.what();
}

// Runs `f`, which returns a Result; an exception that it lets out becomes its error.
template <class F>
auto catching(F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const std::exception& e) {
    return err(exception_text(e));
  }
}

}  // namespace qm
