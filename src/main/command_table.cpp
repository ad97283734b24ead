/*
 * Holds the command rows in their given order beside an index from name to position, which
 * dispatch uses to find the adapter to run.
 */
#include "main/command_table.h"

#include <stdexcept>

namespace qm::commands {

CommandTable::CommandTable(std::vector<CommandRow> rows) : rows_(std::move(rows)) {
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (!index_.emplace(rows_[i].name, i).second)
      throw std::logic_error("command registered twice: " + std::string(rows_[i].name));
  }
}

// An empty result means no such command; a command that failed still returns a Reply, with its
// error inside.
std::optional<Reply> CommandTable::dispatch(std::string_view name, const Payload& payload, CommandContext& ctx) const {
  auto it = index_.find(name);
  if (it == index_.end()) return std::nullopt;
  return rows_[it->second].adapter(payload, ctx);
}

std::string command_not_found(std::string_view name) { return "Command " + std::string(name) + " not found"; }

}  // namespace qm::commands
