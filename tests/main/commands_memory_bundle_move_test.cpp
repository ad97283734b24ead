// An export killed while the four bundle files move in once left one new file beside three old
// ones until the next export. The moves it had still to make are listed before the first one, so
// the cut is visible, and opening the capsule finishes them, wherever the export wrote: the folder
// then holds the new bundle whole.
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "core/json.h"
#include "support/invoke_child.h"
#include "support/test_support.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using json::Json;

constexpr const char* kBundleNames[] = {"quillmere-current-truth.md", "quillmere-memory-bundle.json",
                                        "quillmere-provenance.json", "quillmere-conflicts.json"};

// The export time each file of the bundle states.
std::map<std::string, std::string> bundle_times(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (const char* name : kBundleNames) {
    const std::string text = testing::read_file(folder / name);
    if (text.starts_with("#")) {
      const size_t at = text.find("Exported: ") + 10;
      out[name] = text.substr(at, text.find('\n', at) - at);
    } else {
      out[name] = json::parse(text).value()["exported_at"].get<std::string>();
    }
  }
  return out;
}

// In the capsule's own export folder and in one the user chose, which only the export knew of.
TEST(BundleMoves, AnExportKilledWhileItsFilesMoveInIsFinishedWhenTheCapsuleOpens) {
  testing::TempDir data;
  testing::TempDir chosen;
  const std::map<std::string, std::string> env{{"XDG_DATA_HOME", data.path().string()}};
  const std::string open = testing::request("open_capsule", {{"path", "c.db"}, {"passphrase", "pw"}});
  auto created =
      testing::run_invoke({testing::request("create_capsule", {{"path", "c.db"}, {"passphrase", "pw"}})}, env);
  ASSERT_TRUE(created.at(0).contains("ok")) << created.at(0);
  struct Case {
    fs::path folder;
    Json request;
  };
  const fs::path picked = chosen / "picked folder";
  for (const Case& c : {Case{data / "org.quillmere.app" / "exports" / "quillmere", Json::object()},
                        Case{picked, Json::object({{"export_dir", picked.string()}})}}) {
    SCOPED_TRACE(c.folder.string());
    const std::string do_export = testing::request("export_memory_bundle", {{"req", c.request}});
    auto first = testing::run_invoke({open, do_export}, env);
    ASSERT_TRUE(first.at(1).contains("ok")) << first.at(1);
    const std::string earlier = bundle_times(c.folder).begin()->second;

    {
      auto killed_env = testing::driver_env(env);
      killed_env["QM_FAULT_STEP"] = "export_memory_bundle: first file moved in";
      testing::InvokeChild child(killed_env);
      ASSERT_TRUE(child.call(open).contains("ok"));
      child.send(do_export);
      EXPECT_THROW(child.reply(), std::runtime_error);
    }
    auto cut = bundle_times(c.folder);
    const std::string newer = cut["quillmere-current-truth.md"];
    ASSERT_NE(newer, earlier);
    EXPECT_EQ(cut["quillmere-memory-bundle.json"], earlier) << "the kill came after the first move only";
    EXPECT_TRUE(fs::exists(c.folder / ".quillmere-bundle-moves")) << "the cut is visible";

    auto reopened = testing::run_invoke({open}, env);
    ASSERT_TRUE(reopened.at(0).contains("ok")) << reopened.at(0);
    for (const auto& [name, time] : bundle_times(c.folder)) EXPECT_EQ(time, newer) << name;
    EXPECT_FALSE(fs::exists(c.folder / ".quillmere-bundle-moves"));
    for (const auto& entry : fs::directory_iterator(c.folder))
      EXPECT_TRUE(entry.path().filename().string().starts_with("quillmere-")) << entry.path();
    EXPECT_FALSE(fs::exists(data / "org.quillmere.app" / "c.db.export-folders")) << "nothing left to finish";
  }
}

}  // namespace
}  // namespace qm
