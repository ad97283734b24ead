// The interface keeps a copy of the command table's manifest (ui/src/lib/commandTable.json) and
// checks its calls and record types against it; this keeps that copy equal to the table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "main/commands.h"

namespace qm::commands {
namespace {

struct Inner {
  int64_t id = 0;
};
QM_RECORD(Inner, id)
struct Outer {
  std::string name;
  std::vector<Inner> parts;
  std::optional<Inner> main;
};
QM_RECORD(Outer, name, parts, main)

Result<std::vector<Outer>> list_outer(int64_t, Inner) { return std::vector<Outer>{}; }
Result<void> drop(std::string) { return {}; }

TEST(CommandManifest, NamesKeysAndTheRecordsReachedThroughReplyAndArguments) {
  CommandTable table({command("zeta_list", &list_outer, {"limit", "filter"}), command("alpha_drop", &drop, {"name"})});
  EXPECT_EQ(json::dump_compact(command_manifest(table)),
            R"({"commands":[{"name":"alpha_drop","keys":["name"],"keyRecords":[""],"reply":null},)"
            R"({"name":"zeta_list","keys":["limit","filter"],"keyRecords":["","Inner"],"reply":"Outer"}],)"
            R"("records":{"Inner":["id"],"Outer":["name","parts","main"]}})");
}

TEST(CommandManifest, TheInterfaceCopyMatchesTheTable) {
  const std::string path = std::string(QM_SOURCE_DIR) + "/ui/src/lib/commandTable.json";
  const std::string written = json::dump_pretty(command_manifest(app_command_table())) + "\n";
  if (const char* write = std::getenv("QM_WRITE_COMMAND_TABLE"); write && std::string(write) == "1") {
    std::ofstream(path, std::ios::binary) << written;
  }
  std::ifstream in(path, std::ios::binary);
  std::stringstream copy;
  copy << in.rdbuf();
  EXPECT_TRUE(copy.str() == written) << path << " differs from the command table; run `make command-table`";
}

}  // namespace
}  // namespace qm::commands
