// Named steps of operations whose interruption matters, where a test can make the operation fail
// or stop the process there, to check what the operation leaves behind. The program never sets a
// handler, so every step passes.
//
// Steps are named "<operation>: <what has just happened>", e.g. "create_capsule: database built".
#pragma once

#include <functional>
#include <string_view>

#include "core/result.h"

namespace qm::fault_points {

using Handler = std::function<Status(std::string_view step)>;

// Replaces the handler; an empty one clears it. Tests only, before the operation starts.
void set_handler(Handler handler);

// Runs the handler for `step`, if any; its error is the operation's error.
Status reach(std::string_view step);

}  // namespace qm::fault_points
