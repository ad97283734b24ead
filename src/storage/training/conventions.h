// Conventions shared by the training commands: checks that need no database, clamped list limits,
// identifiers and digests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"

namespace qm::storage::training {

// Parses one JSON value of any kind; failure reads "Invalid <label>: <reader message>".
// Stored documents are kept as received; this only checks and hands back the parsed value.
Result<json::Json> validate_json(std::string_view label, std::string_view text);

// The five keys of the interface's working state, byte for byte.
Status validate_state_key(std::string_view key);

// An absent limit takes the default; a given one is held within [1, max].
int64_t clamp_limit(std::optional<int64_t> limit, int64_t fallback, int64_t max);

// A prefix followed by a random UUID, e.g. "dataset-3f2c...".
Result<std::string> new_id(std::string_view prefix);

}  // namespace qm::storage::training
