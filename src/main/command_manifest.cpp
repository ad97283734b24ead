/*
 * Turns the command table into a JSON manifest, and that manifest into TypeScript declarations.
 * Asking a row for its shape also adds the records it reaches to a shared map, so records are
 * written out only after all rows have been visited. The TypeScript step works from the manifest
 * alone and first finds which records occur in replies, as that decides how optional fields are
 * declared.
 */
#include <set>

#include "main/command_table.h"

namespace qm::commands {

json::Json command_manifest(const CommandTable& table) {
  RecordFields records;
  // Sorted by name, so the order in which rows were registered does not affect the manifest. The
  // keys are views of the rows' names.
  std::map<std::string_view, json::Json> commands;
  for (const auto& row : table.rows()) {
    // A row made by hand (tests) declares no shape: its keys and records stay unknown.
    const CommandRowShape shape = row.shape ? row.shape(records) : CommandRowShape{};
    json::Json entry = json::Json::object();
    entry["name"] = row.name;
    entry["keys"] = json::Json::array();
    for (auto key : shape.keys) entry["keys"].push_back(key);
    entry["keyRecords"] = shape.key_records;
    entry["keyTypes"] = shape.key_types;
    entry["optionalKeys"] = json::Json::array();
    // The flags run parallel to the keys: keys "id" and "note" with flags false and true list only
    // "note".
    for (size_t i = 0; i < shape.key_optional.size(); ++i)
      if (shape.key_optional[i]) entry["optionalKeys"].push_back(shape.keys[i]);
    entry["reply"] = shape.reply_record.empty() ? json::Json(nullptr) : json::Json(shape.reply_record);
    entry["replyType"] = shape.reply_type.empty() ? json::Json(nullptr) : json::Json(shape.reply_type);
    commands.emplace(row.name, std::move(entry));
  }
  json::Json out = json::Json::object();
  out["commands"] = json::Json::array();
  for (auto& [name, entry] : commands) out["commands"].push_back(std::move(entry));
  out["records"] = json::Json::object();
  for (const auto& [name, fields] : records) {
    json::Json list = json::Json::array();
    for (const auto& f : fields)
      list.push_back(
          json::Json::object({{"name", f.name}, {"type", f.type}, {"optional", f.optional}, {"record", f.record}}));
    out["records"][name] = std::move(list);
  }
  return out;
}

namespace {

// The records a reply can carry, through their fields: those are written in full, so a field the
// back end may leave out when reading is still always there when it writes.
std::set<std::string> replied_records(const json::Json& manifest) {
  std::set<std::string> replied;
  std::vector<std::string> next;
  for (const auto& command : manifest["commands"])
    if (command["reply"].is_string()) next.push_back(command["reply"].get<std::string>());
  while (!next.empty()) {
    std::string name = std::move(next.back());
    next.pop_back();
    // The set doubles as the visited mark, so records that refer to each other do not loop
    // forever.
    if (!replied.insert(name).second) continue;
    // The manifest is const here, so the lookup cannot add a missing name: a record named by a
    // reply or field must have its own entry under "records".
    for (const auto& field : manifest["records"][name]) {
      const auto& record = field["record"].get<std::string>();
      if (!record.empty()) next.push_back(record);
    }
  }
  return replied;
}

}  // namespace

std::string command_typescript(const json::Json& manifest) {
  std::string out =
      "// Written by `make command-table` from the back end's command table; a back-end test keeps it\n"
      "// equal to the table. The records are those the commands read and reply with.\n\n"
      "export type CommandName =\n";
  for (const auto& command : manifest["commands"]) out += "  | '" + command["name"].get<std::string>() + "'\n";
  // Overwrites the line feed after the last name, so the union ends in "'name';".
  out.back() = ';';
  out += "\n";
  const std::set<std::string> replied = replied_records(manifest);
  for (auto it = manifest["records"].begin(); it != manifest["records"].end(); ++it) {
    // True for a record that no reply reaches. Its optional fields get "?:", while a record used
    // in both directions gets ":" throughout.
    const bool sent_only = !replied.contains(it.key());
    out += "\nexport interface " + it.key() + " {\n";
    for (const auto& field : it.value()) {
      const bool optional = sent_only && field["optional"].get<bool>();
      out += "  " + field["name"].get<std::string>() + (optional ? "?: " : ": ") + field["type"].get<std::string>() +
             ";\n";
    }
    out += "}\n";
  }
  return out;
}

}  // namespace qm::commands
