#include "main/command_table.h"

#include <stdexcept>

namespace qm::commands {

CommandTable::CommandTable(std::vector<CommandRow> rows) : rows_(std::move(rows)) {
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (!index_.emplace(rows_[i].name, i).second)
      throw std::logic_error("command registered twice: " + std::string(rows_[i].name));
  }
}

std::optional<Reply> CommandTable::dispatch(std::string_view name, const Payload& payload, CommandContext& ctx) const {
  auto it = index_.find(name);
  if (it == index_.end()) return std::nullopt;
  return rows_[it->second].adapter(payload, ctx);
}

json::Json command_manifest(const CommandTable& table) {
  RecordFields records;
  std::map<std::string_view, json::Json> commands;
  for (const auto& row : table.rows()) {
    // A row made by hand (tests) declares no shape: its keys and records stay unknown.
    const CommandRowShape shape = row.shape ? row.shape(records) : CommandRowShape{};
    json::Json entry = json::Json::object();
    entry["name"] = row.name;
    entry["keys"] = json::Json::array();
    for (auto key : shape.keys) entry["keys"].push_back(key);
    entry["keyRecords"] = shape.key_records;
    entry["reply"] = shape.reply_record.empty() ? json::Json(nullptr) : json::Json(shape.reply_record);
    commands.emplace(row.name, std::move(entry));
  }
  json::Json out = json::Json::object();
  out["commands"] = json::Json::array();
  for (auto& [name, entry] : commands) out["commands"].push_back(std::move(entry));
  out["records"] = json::Json::object();
  for (const auto& [name, fields] : records) out["records"][name] = fields;
  return out;
}

std::string command_not_found(std::string_view name) { return "Command " + std::string(name) + " not found"; }

}  // namespace qm::commands
