/*
 * Classifies entry names and paths by their text alone, without touching the file system. The
 * tests for archives and for conversation files both work on the last component, while the one for
 * nested archives looks at the whole name.
 */
#include "ai_import/entry_names.h"

#include "core/crypto.h"
#include "core/unicode.h"

namespace qm::ai_import {

std::optional<std::string_view> final_component(std::string_view name) {
  while (!name.empty() && name.back() == '/') name.remove_suffix(1);
  auto slash = name.rfind('/');
  std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
  // "a/.." has no final component, but "a/." gives ".", which is_zip_path turns away itself.
  if (last.empty() || last == "..") return std::nullopt;
  return last;
}

bool is_zip_path(std::string_view path) {
  auto last = final_component(path);
  if (!last || *last == ".") return false;
  auto dot = last->rfind('.');
  // A dot at the start is not an extension, so a file named ".zip" is not an archive.
  if (dot == std::string_view::npos || dot == 0) return false;
  return unicode::ascii_lower(last->substr(dot + 1)) == "zip";
}

bool is_zip_path(const std::filesystem::path& path) { return is_zip_path(std::string_view(path.native())); }

bool is_chatgpt_conversation_json_entry(std::string_view name) {
  auto last = final_component(name);
  // A last component that is not valid UTF-8 is replaced by the whole name for the tests below.
  std::string_view file = last && unicode::is_valid_utf8(*last) ? *last : name;
  if (unicode::ascii_lower(file) == "conversations.json") return true;
  // Unlike the test above this one heeds case: "conversations-1.json" fits, "Conversations-1.json"
  // does not.
  return file.starts_with("conversations-") && file.ends_with(".json");
}

bool is_chatgpt_conversation_zip_entry(std::string_view name) {
  std::string lower = unicode::ascii_lower(name);
  if (!lower.ends_with(".zip")) return false;
  return lower.find("conversation") != std::string::npos || lower.find("chatgpt") != std::string::npos;
}

std::string hex_hash(std::string_view bytes) { return crypto::sha256_hex(bytes); }

}  // namespace qm::ai_import
