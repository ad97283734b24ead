/*
 * Turns a byte offset into a line and column, both counted from one.
 */
#include "capsule/json_document.h"

namespace qm::capsule {

std::string document_end_position(std::string_view text) {
  size_t last = text.find_last_not_of(" \t\r\n");
  if (last == std::string_view::npos) last = 0;
  size_t line = 1, line_start = 0;
  for (size_t i = 0; i < last && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return " at line " + std::to_string(line) + " column " + std::to_string(last - line_start + 1);
}

}  // namespace qm::capsule
