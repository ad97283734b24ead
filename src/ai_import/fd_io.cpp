/*
 * Loops over write(2) until nothing is left of the view; after an error, bytes already written
 * stay written.
 */
#include "ai_import/fd_io.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qm::ai_import {

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(std::strerror(errno));
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

}  // namespace qm::ai_import
