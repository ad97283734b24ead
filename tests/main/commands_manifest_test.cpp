// The interface keeps a copy of the command table's manifest (ui/src/lib/commandTable.json), checks
// its calls against it, and takes its records and command names from the module generated from it
// (ui/src/lib/commands.gen.ts); this keeps both equal to the table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "main/commands.h"

namespace qm::commands {
namespace {

// Inner is reached twice: list_outer takes it as an argument, and Outer, the reply of list_outer,
// holds it in parts and main. The expected manifest still lists it once.
struct Inner {
  int64_t id = 0;
};
QM_RECORD(Inner, id)
struct Outer {
  // The field types cover the mappings the manifest has to spell out: a plain value, a list of
  // records, an optional record, a map of nested lists and a tuple. For example, tags becomes
  // Record<string, (string | null)[]>, where the parentheses keep the null with the element and
  // not with the list.
  std::string name;
  std::vector<Inner> parts;
  std::optional<Inner> main;
  std::map<std::string, std::vector<std::optional<std::string>>> tags;
  std::tuple<int32_t, bool> pair;
};
QM_RECORD(Outer, name, parts, main, tags, pair)

Result<std::vector<Outer>> list_outer(std::optional<int64_t>, Inner) { return std::vector<Outer>{}; }
Result<void> drop(std::string) { return {}; }

// The table gets zeta_list first, but the expected text starts with alpha_drop, so the manifest
// orders commands by name. It compares the compact dump as one string, so key order counts as well
// as content.
TEST(CommandManifest, NamesKeysTypesAndTheRecordsReachedThroughReplyAndArguments) {
  CommandTable table({command("zeta_list", &list_outer, {"limit", "filter"}), command("alpha_drop", &drop, {"name"})});
  EXPECT_EQ(json::dump_compact(command_manifest(table)),
            R"({"commands":[{"name":"alpha_drop","keys":["name"],"keyRecords":[""],"keyTypes":["string"],)"
            R"("optionalKeys":[],"reply":null,"replyType":"null"},)"
            R"({"name":"zeta_list","keys":["limit","filter"],"keyRecords":["","Inner"],)"
            R"("keyTypes":["number | null","Inner"],"optionalKeys":["limit"],"reply":"Outer","replyType":"Outer[]"}],)"
            R"("records":{"Inner":[{"name":"id","type":"number","optional":false,"record":""}],)"
            R"("Outer":[{"name":"name","type":"string","optional":false,"record":""},)"
            R"({"name":"parts","type":"Inner[]","optional":false,"record":"Inner"},)"
            R"({"name":"main","type":"Inner | null","optional":true,"record":"Inner"},)"
            R"({"name":"tags","type":"Record<string, (string | null)[]>","optional":false,"record":""},)"
            R"({"name":"pair","type":"[number, boolean]","optional":false,"record":""}]}})");
}

struct Filter {
  std::string text;
  std::optional<int64_t> limit;
};
QM_RECORD(Filter, text, limit)
Result<void> apply_filter(Filter) { return {}; }

// Filter is just an argument, so its optional limit becomes `limit?: number | null`. Outer comes
// back in a reply, so its optional main stays a required key, `main: Inner | null`. Both commands
// must be in the table for the two cases to show side by side.
TEST(CommandManifest, OnlyARecordNoReplyCarriesMayLeaveFieldsOut) {
  CommandTable table(
      {command("filter", &apply_filter, {"filter"}), command("zeta_list", &list_outer, {"limit", "filter"})});
  const std::string ts = command_typescript(command_manifest(table));
  EXPECT_NE(ts.find("export type CommandName =\n  | 'filter'\n  | 'zeta_list';\n"), std::string::npos) << ts;
  EXPECT_NE(ts.find("export interface Filter {\n  text: string;\n  limit?: number | null;\n}\n"), std::string::npos)
      << ts;
  EXPECT_NE(ts.find("export interface Outer {\n  name: string;\n  parts: Inner[];\n  main: Inner | null;\n"),
            std::string::npos)
      << ts;
}

// A file that can't be opened gives an empty string, which then shows up as a mismatch with the
// table and not as an error of its own.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream copy;
  copy << in.rdbuf();
  return copy.str();
}

TEST(CommandManifest, TheInterfaceCopiesMatchTheTable) {
  const std::string dir = std::string(QM_SOURCE_DIR) + "/ui/src/lib/";
  const json::Json manifest = command_manifest(app_command_table());
  const std::pair<std::string, std::string> files[] = {
      {dir + "commandTable.json", json::dump_pretty(manifest) + "\n"},
      {dir + "commands.gen.ts", command_typescript(manifest)},
  };
  const char* write = std::getenv("QM_WRITE_COMMAND_TABLE");
  for (const auto& [path, written] : files) {
    // The temporary stream is closed at the end of this statement, so the comparison below reads
    // back what was just written. Binary mode here and in read_file keeps line endings unchanged,
    // which a byte for byte comparison needs.
    if (write && std::string(write) == "1") std::ofstream(path, std::ios::binary) << written;
    EXPECT_TRUE(read_file(path) == written) << path << " differs from the command table; run `make command-table`";
  }
}

}  // namespace
}  // namespace qm::commands
