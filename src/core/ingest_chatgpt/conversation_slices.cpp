#include "core/ingest_chatgpt/conversation_slices.h"

namespace qm::core::ingest_chatgpt {

Result<Conversations> read_conversation_slices(const std::vector<JsonSlice>& slices, const ConversationReader& read,
                                               std::string_view error_prefix) {
  Conversations out;
  out.reserve(slices.size());
  SliceParser parser;
  for (const auto& slice : slices) {
    auto element = parser.parse(slice);
    if (!element.ok()) return err(std::string(error_prefix) + element.error());
    out.push_back(read(*element));
  }
  return out;
}

Result<Conversations> read_conversation_array(const JsonText& text, const ConversationReader& read,
                                              std::string_view error_prefix, std::string_view shape_error) {
  auto top = split_top_level(text.view());
  if (!top.ok()) return err(std::string(error_prefix) + top.error());
  if (top->kind != TopLevel::Kind::array) {
    SliceParser parser;
    QM_CHECK(with_prefix(parser.validate(*top), error_prefix));
    return err(std::string(shape_error));
  }
  return read_conversation_slices(top->values, read, error_prefix);
}

}  // namespace qm::core::ingest_chatgpt
