// The text the index holds for a message: its stored content without the context pack the Lab put
// at its top. A pack is context, not what the user wrote; indexed whole, each chat turn would find
// the pack of the turn before as its best source and the next prompt would carry both.
#pragma once

#include <string_view>

namespace qm::storage::index {

// The markers around a pack, as the interface writes them.
inline constexpr std::string_view kContextPackOpen = "[[CONTEXT_PACK]]";
inline constexpr std::string_view kContextPackClose = "[[/CONTEXT_PACK]]";

// Content that does not begin with a pack comes back unchanged. Otherwise: the pack block (up to
// the first closing marker that stands on a line of its own) goes, with one "---" line right after
// it, and the rest is trimmed as the interface trims. A pack with no closing line leaves nothing.
// The result views a part of `content`.
std::string_view indexed_text(std::string_view content);

}  // namespace qm::storage::index
