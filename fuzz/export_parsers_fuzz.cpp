// The parsers of the three providers' export files: any bytes are read or refused with a
// message, by each of them, whole and as text that arrives in pieces does not matter here.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ai_import/parsers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qm::ai_import;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)parse_chatgpt_conversations(text);
  (void)parse_claude_conversations(text);
  (void)parse_grok_conversations(text);
  return 0;
}
