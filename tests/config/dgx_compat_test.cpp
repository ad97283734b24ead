/*
 * Runs apply on invented machines and checks its answer, the notice it prints and the variables it
 * leaves behind. run turns a Machine into an Outcome by way of a temporary directory and an
 * in-memory environment, so the variables and hardware of the computer running the tests play no
 * part. The decision table shows the order of precedence: the off switch, then the on switch, then
 * the variable, and last the hardware files.
 */
#include "config/dgx_compat.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "support/test_support.h"

namespace qm::config::dgx_compat {
namespace {

// Keeps the variables in a map that a test can fill beforehand and inspect afterwards. A missing
// name gives nullopt but an empty value gives an empty string, and the test on preset variables
// depends on that difference.
class FakeEnvironment final : public Environment {
 public:
  std::map<std::string, std::string> values;
  std::optional<std::string> get(const char* name) const override {
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  }
  // Overwrites without asking, so when a preset value survives a test it is because apply did not
  // call set for it.
  void set(const char* name, const char* value) override { values[name] = value; }
};

// Filled by position in the cases below: arguments, variables, tegra_release, product_name. A case
// that gives only a product name therefore has to write std::nullopt in the third place.
struct Machine {
  std::vector<std::string> arguments{"quillmere"};
  std::map<std::string, std::string> env;
  std::optional<std::string> tegra_release;  // nothing: the file is missing
  std::optional<std::string> product_name;
};

// `env` is the whole map after the call, presets included, not just what apply added.
struct Outcome {
  bool on = false;
  std::string stderr_text;
  std::map<std::string, std::string> env;
};

Outcome run(const Machine& machine) {
  testing::TempDir dir;
  // These are only paths. A file is created just for the optionals that hold text, so an empty
  // optional tests the case of a missing file.
  HardwareFiles files{dir / "nv_tegra_release", dir / "product_name"};
  if (machine.tegra_release) testing::write_file(files.tegra_release, *machine.tegra_release);
  if (machine.product_name) testing::write_file(files.product_name, *machine.product_name);
  FakeEnvironment env;
  // Works on a copy, so the machine keeps its original variables and the caller can compare them
  // with the outcome.
  env.values = machine.env;
  std::ostringstream err;
  Outcome outcome;
  outcome.on = apply(machine.arguments, env, files, err);
  outcome.stderr_text = err.str();
  outcome.env = env.values;
  return outcome;
}

// What a machine with none of these variables preset must end up with once the mode is on.
const std::map<std::string, std::string> kAllSet{{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
                                                 {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"},
                                                 {"LIBGL_ALWAYS_SOFTWARE", "1"},
                                                 {"GDK_BACKEND", "x11"}};

// The tests compare the complete stderr text with this line, so a second message or a missing
// newline would fail.
std::string notice(const std::string& reason) { return "Quillmere: DGX compatibility mode enabled (" + reason + ")\n"; }

// `reason` serves twice: whether it is null gives the expected answer, and its text is the one
// expected in the notice.
struct Case {
  const char* name;
  Machine machine;
  const char* reason;  // nullptr: off
};

TEST(DgxCompat, DecisionTable) {
  // The two hardware files are matched differently. The product name must be the whole content
  // apart from the line end, so "MS-C931\n" counts and "MS-C931 rev 2\n" does not; the tegra text
  // may stand anywhere in any case, but with exactly one blank. For the variable, "off" stops the
  // search, whereas "2" or blanks decide nothing and let the hardware files answer.
  const std::vector<Case> cases = {
      {"nothing given, no files", {}, nullptr},
      {"switch on", {{"quillmere", "--dgx-compat"}}, "command-line override"},
      {"off switch wins over on switch", {{"quillmere", "--dgx-compat", "--no-dgx-compat"}}, nullptr},
      {"off switch wins over hardware", {{"quillmere", "--no-dgx-compat"}, {}, "NVIDIA GB10", "MS-C931"}, nullptr},
      {"switch beats variable off",
       {{"quillmere", "--dgx-compat"}, {{kEnvironmentSwitch, "0"}}},
       "command-line override"},
      {"switch in capitals is not the switch", {{"quillmere", "--DGX-COMPAT"}}, nullptr},
      {"switch that is not UTF-8", {{"quillmere", "--dgx-compat\xff"}}, nullptr},
      {"variable yes with capitals and blanks",
       {{"quillmere"}, {{kEnvironmentSwitch, "  YeS \t"}}},
       "environment override"},
      {"variable 1", {{"quillmere"}, {{kEnvironmentSwitch, "1"}}}, "environment override"},
      {"variable true", {{"quillmere"}, {{kEnvironmentSwitch, "TRUE"}}}, "environment override"},
      {"variable off beats hardware",
       {{"quillmere"}, {{kEnvironmentSwitch, "off"}}, std::nullopt, "MS-C931\n"},
       nullptr},
      {"variable false beats hardware", {{"quillmere"}, {{kEnvironmentSwitch, " False"}}, "nvidia gb10"}, nullptr},
      {"variable 2 leaves it to hardware",
       {{"quillmere"}, {{kEnvironmentSwitch, "2"}}, std::nullopt, "MS-C931\n"},
       "DGX Spark hardware detected"},
      {"empty variable leaves it to hardware",
       {{"quillmere"}, {{kEnvironmentSwitch, "  "}}, "nvidia gb10"},
       "DGX Spark hardware detected"},
      {"variable that is not UTF-8 counts as unset", {{"quillmere"}, {{kEnvironmentSwitch, "on\xff"}}}, nullptr},
      {"product name in capitals with newline",
       {{"quillmere"}, {}, std::nullopt, "MS-C931\n"},
       "DGX Spark hardware detected"},
      {"product name with more text", {{"quillmere"}, {}, std::nullopt, "MS-C931 rev 2\n"}, nullptr},
      {"tegra text anywhere in any case",
       {{"quillmere"}, {}, "# R36 (release)\nBoard: NviDIA Gb10 devkit\n"},
       "DGX Spark hardware detected"},
      {"tegra text with two blanks", {{"quillmere"}, {}, "nvidia  gb10"}, nullptr},
      {"tegra file that is not UTF-8", {{"quillmere"}, {}, "nvidia gb10 \xff"}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome outcome = run(c.machine);
    EXPECT_EQ(outcome.on, c.reason != nullptr);
    if (c.reason) {
      EXPECT_EQ(outcome.stderr_text, notice(c.reason));
      // Checks the four names one by one instead of comparing maps, because cases with the
      // environment switch carry that entry too. Indexing a name that was not set yields an empty
      // string, which then fails the comparison.
      for (const auto& [name, value] : kAllSet) EXPECT_EQ(outcome.env[name], value) << name;
    } else {
      EXPECT_EQ(outcome.stderr_text, "");
      // When the mode stays off the variables must be exactly those given at the start.
      EXPECT_EQ(outcome.env, c.machine.env);
    }
  }
}

TEST(DgxCompat, VariablesThatArePresentKeepTheirValue) {
  // The empty string is the telling case: a variable that exists but is empty counts as present
  // and must not be replaced by "x11".
  for (const char* preset : {"wayland", ""}) {
    SCOPED_TRACE(std::string("GDK_BACKEND=") + preset);
    // "\xff" is not valid UTF-8. A variable with such a value still counts as present and keeps
    // its byte.
    Machine machine{{"quillmere", "--dgx-compat"}, {{"GDK_BACKEND", preset}, {"LIBGL_ALWAYS_SOFTWARE", "\xff"}}};
    Outcome outcome = run(machine);
    EXPECT_TRUE(outcome.on);
    EXPECT_EQ(outcome.env["GDK_BACKEND"], preset);
    EXPECT_EQ(outcome.env["LIBGL_ALWAYS_SOFTWARE"], "\xff");
    // Each variable is decided separately, so the two that were absent are still set beside the
    // two that were kept.
    EXPECT_EQ(outcome.env["WEBKIT_DISABLE_DMABUF_RENDERER"], "1");
    EXPECT_EQ(outcome.env["WEBKIT_DISABLE_COMPOSITING_MODE"], "1");
    EXPECT_EQ(outcome.stderr_text, notice("command-line override"));
  }
}

TEST(DgxCompat, UnreadableHardwareFileCountsAsEmpty) {
  testing::TempDir dir;
  // A directory where the file should be cannot be read as text.
  std::filesystem::create_directory(dir / "product_name");
  // One path does not exist and the other is a directory. With no switch and no variable given,
  // only these files could turn the mode on, and both kinds of failure must leave it off without a
  // message.
  HardwareFiles files{dir / "missing", dir / "product_name"};
  FakeEnvironment env;
  std::ostringstream err;
  EXPECT_FALSE(apply({"quillmere"}, env, files, err));
  EXPECT_EQ(err.str(), "");
  EXPECT_TRUE(env.values.empty());
}

TEST(DgxCompat, ReadsThisProcessCommandLine) {
  auto arguments = process_arguments();
  // Must stop the test here, since the next line reads the first element.
  ASSERT_FALSE(arguments.empty());
  // Searches within the argument because the program may be started with a directory in front of
  // its name. The test binary's name has to contain this text.
  EXPECT_NE(arguments[0].find("quillmere_tests"), std::string::npos);
}

}  // namespace
}  // namespace qm::config::dgx_compat
