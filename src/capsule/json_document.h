// Reading the capsule store's own JSON files (verifier, registry) into records.
//
// Decoding errors get the position where the reader stopped, the end of the document, so that
// they read like the reader's own errors ("missing field `x` at line 4 column 1").
#pragma once

#include <string>
#include <string_view>

#include "core/json.h"
#include "core/record.h"

namespace qm::capsule {

// " at line L column C" of the document's last byte that is not white space.
std::string document_end_position(std::string_view text);

template <class T>
Result<T> decode_document(std::string_view text) {
  QM_TRY(auto value, json::parse(text));
  auto decoded = from_json<T>(value);
  if (!decoded.ok()) return err(decoded.error() + document_end_position(text));
  return decoded;
}

}  // namespace qm::capsule
