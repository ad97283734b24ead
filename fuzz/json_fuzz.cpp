// The JSON reader of commands and documents: any bytes are read or refused with a message, and
// what is read writes out again and reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (auto duplicates : {qm::json::Duplicates::refuse, qm::json::Duplicates::keep_last}) {
    auto parsed = qm::json::parse(text, duplicates);
    if (!parsed.ok()) continue;
    const std::string compact = qm::json::dump_compact(*parsed);
    auto again = qm::json::parse(compact, duplicates);
    if (!again.ok() || qm::json::dump_compact(*again) != compact) std::abort();
    (void)qm::json::dump_pretty(*parsed);
  }
  return 0;
}
