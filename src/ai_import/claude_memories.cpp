/*
 * Turns the memory texts of a Claude export into saved items and inserts them one by one. The JSON
 * is parsed whole, its account records are gathered as pointers into the parsed value, and each
 * record yields its items in a fixed order. Blank texts and values of the wrong type are skipped
 * without an error.
 */
#include "ai_import/claude_memories.h"

#include <algorithm>
#include <string>
#include <vector>

#include "ai_import/roles_and_times.h"
#include "core/json.h"
#include "core/unicode.h"
#include "memory/saved_memory.h"

namespace qm::ai_import {
namespace {

// The items of one account record, account memory first.
std::vector<memory::ImportedMemoryItem> items_of(const json::Json& record, const std::string& now) {
  std::vector<memory::ImportedMemoryItem> items;
  auto account = record.find("conversations_memory");
  if (account != record.end() && account->is_string()) {
    std::string text = unicode::trim(account->get_ref<const std::string&>());
    if (!text.empty()) {
      items.push_back({"Claude account memory", std::move(text), 1.0, "claude_import", "claude,account-memory", true,
                       "Imported Claude account memory at " + now});
    }
  }
  auto projects = record.find("project_memories");
  if (projects != record.end() && projects->is_object()) {
    std::vector<std::string> keys;
    // Sorted here so that the order of the items does not rest on how the JSON object iterates.
    for (const auto& [key, value] : projects->items()) keys.push_back(key);
    std::sort(keys.begin(), keys.end());
    for (const auto& key : keys) {
      const json::Json& value = (*projects)[key];
      if (!value.is_string()) continue;
      std::string text = unicode::trim(value.get_ref<const std::string&>());
      if (text.empty()) continue;
      items.push_back({"Claude project memory " + key, std::move(text), 0.95, "claude_project_memory_import",
                       "claude,project-memory," + key, false, "Imported Claude project memory at " + now});
    }
  }
  return items;
}

}  // namespace

Result<int64_t> import_claude_memories(sqlite::Connection& conn, std::string_view memories_json) {
  auto parsed = json::parse(memories_json);
  if (!parsed.ok()) return err("Claude memories parse error: " + parsed.error());
  // Stays empty for JSON that is neither an object nor an array, which then returns 0 and not an
  // error.
  std::vector<const json::Json*> records;
  if (parsed->is_object()) records.push_back(&*parsed);
  if (parsed->is_array()) {
    for (const auto& element : *parsed) {
      if (element.is_object()) records.push_back(&element);
    }
  }
  // Taken once, so all items of one import carry the same time.
  std::string now = now_rfc3339();
  int64_t count = 0;
  for (const json::Json* record : records) {
    for (const auto& item : items_of(*record, now)) {
      // The first failed insert ends the import with its error. No transaction is opened here, so
      // what becomes of the items before it is up to the caller.
      QM_CHECK(memory::insert_imported_item(conn, item));
      ++count;
    }
  }
  return count;
}

}  // namespace qm::ai_import
