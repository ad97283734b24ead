// The zip reader: any bytes as an archive are listed and every entry read, within the caps, or
// refused with a message.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ai_import/zip_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qm::ai_import;
  static const int fd = ::memfd_create("zip-fuzz", MFD_CLOEXEC);
  if (fd < 0) std::abort();
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  ZipLimits limits;
  limits.max_entry_bytes = 1 << 20;  // a small cap, so inflating stays quick
  auto zip = ZipArchive::open(path, limits);
  if (!zip.ok()) return 0;
  for (const std::string& name : std::vector<std::string>(zip->entry_names())) {
    (void)zip->entry_sizes(name);
    (void)zip->read_bytes(name);
    (void)zip->read_text(name);
  }
  return 0;
}
