// Small helpers over file descriptors, with the operating system's error texts.
#pragma once

#include <string_view>

#include "core/result.h"

namespace qm::ai_import {

// Writes every byte, retrying short writes and interruptions.
Status write_all(int fd, std::string_view bytes);

}  // namespace qm::ai_import
