// Named steps of long or many-file operations at which a test program can make the operation fail
// or its process die, to show what an error or a crash at that moment leaves behind. Only test
// programs install a handler; in the application every step passes and costs one load.
#pragma once

#include <string_view>

#include "core/result.h"

namespace qm::fault {

using Handler = Status (*)(std::string_view step);

// Replaces the handler (nullptr: none); returns the previous one.
Handler install(Handler handler);

// Passes, or what the installed handler makes of the step.
Status at(std::string_view step);

}  // namespace qm::fault
