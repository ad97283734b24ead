// Small helpers over file descriptors, with the operating system's error texts.
#pragma once

#include <string_view>

#include "core/result.h"

namespace qm::core::ingest_chatgpt {

// Writes every byte, retrying short writes and interruptions.
Status write_all(int fd, std::string_view bytes);

}  // namespace qm::core::ingest_chatgpt
