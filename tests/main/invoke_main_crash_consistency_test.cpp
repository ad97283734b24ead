// Crash consistency: the command driver is killed at random moments (and at named steps) of
// capsule creation, an import, an index rebuild, a message change and an export; then the next
// operation of the same kind runs, and the capsule must open, pass SQLite's integrity check, have
// an index that is current only when it answers like the database, and hold no temporary file.
//
// QM_CRASH_TRIALS sets the random trials per operation (20 here, 5 in a sanitizer build, where each
// costs several times as much; more in scripts/crash-trials.sh) and QM_CRASH_SEED their seed; a
// failure names the seed, the trial and the delay.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "core/file_io.h"
#include "storage/index/file/index_file.h"
#include "storage/index/index.h"
#include "storage/sqlite.h"
#include "support/crash_world.h"
#include "support/invoke_child.h"
#include "support/test_support.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using json::Json;
using testing::CrashWorld;
using testing::InvokeChild;
using testing::request;
using Clock = std::chrono::steady_clock;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kDefaultTrials = 5;
#else
constexpr int kDefaultTrials = 20;
#endif

int trial_count() {
  const char* text = std::getenv("QM_CRASH_TRIALS");
  return text && *text ? std::max(1, std::atoi(text)) : kDefaultTrials;
}

uint64_t seed() {
  const char* text = std::getenv("QM_CRASH_SEED");
  return text && *text ? std::strtoull(text, nullptr, 10) : 20240522;
}

std::string open_request() {
  return request("open_capsule", {{"path", testing::kCrashCapsule}, {"passphrase", testing::kCrashPassphrase}});
}

struct Operation {
  std::string name;
  bool opens_first = true;
  std::function<std::string(const CrashWorld&)> command;
  std::vector<std::string> steps;  // named fault steps of the operation
  // Checks of the state the kill left (at a random moment, or at the named step), before anything
  // else runs.
  std::function<void(const CrashWorld&, const std::string& step)> check_killed = [](const CrashWorld&,
                                                                                    const std::string&) {};
  // The next operation of the same kind; it must succeed.
  std::function<void(const CrashWorld&, InvokeChild&)> recover;
  // What a kill left, in a word or two, for the summary of where the random kills landed.
  std::function<std::string(const CrashWorld&)> outcome;
};

void expect_ok(const Json& reply, const std::string& what) {
  EXPECT_TRUE(reply.contains("ok")) << what << ": " << json::dump_compact(reply);
}

int64_t scalar(const CrashWorld& world, const std::string& sql) {
  auto conn = sqlite::Connection::open(world.db());
  EXPECT_TRUE(conn.ok());
  auto n = conn->query_one(sql, [](const sqlite::Statement& s) { return s.get_int64(0); });
  EXPECT_TRUE(n.ok()) << n.error();
  return n.ok() ? *n : -1;
}

class CrashTrials {
 public:
  explicit CrashTrials(Operation op) : op_(std::move(op)) {}

  void run() {
    const auto full = measure();
    std::mt19937_64 random(seed());
    std::uniform_int_distribution<int64_t> delay_us(
        0, std::chrono::duration_cast<std::chrono::microseconds>(full).count() * 11 / 10);
    for (int trial = 0; trial < trial_count(); ++trial) {
      const auto delay = std::chrono::microseconds(delay_us(random));
      SCOPED_TRACE(op_.name + ": seed " + std::to_string(seed()) + ", trial " + std::to_string(trial) +
                   ", killed after " + std::to_string(delay.count()) + " us of " +
                   std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(full).count()));
      one_trial("", delay);
      if (::testing::Test::HasFatalFailure()) return;
    }
    std::string summary;
    for (const auto& [outcome, n] : outcomes_)
      summary += (summary.empty() ? "" : ", ") + std::to_string(n) + " " + outcome;
    outcomes_.clear();
    for (const auto& step : op_.steps) {
      SCOPED_TRACE(op_.name + ": killed at the step " + step);
      one_trial(step, std::chrono::hours(1));
    }
    const double ms = std::chrono::duration<double, std::milli>(full).count();
    std::printf("%s: %d random kills in the first %.0f ms (the operation takes %.0f ms): %s; %zu named steps\n",
                op_.name.c_str(), trial_count(), ms * 1.1, ms, summary.c_str(), op_.steps.size());
  }

 private:
  // How long the whole operation takes here, uninterrupted (it must succeed).
  Clock::duration measure() {
    const CrashWorld& world = testing::fresh_crash_world();
    InvokeChild child(world.env());
    if (op_.opens_first) expect_ok(child.call(open_request()), "open");
    const auto start = Clock::now();
    expect_ok(child.call(op_.command(world)), op_.name);
    return Clock::now() - start;
  }

  void one_trial(const std::string& step, Clock::duration delay) {
    const CrashWorld& world = testing::fresh_crash_world();
    expect_index_by_the_rules(world, "before the trial");
    EXPECT_TRUE(testing::index_reports_current(world)) << "the trial starts from a current index";
    {
      InvokeChild child(world.env(step));
      if (op_.opens_first) expect_ok(child.call(open_request()), "open");
      child.send(op_.command(world));
      if (step.empty()) {
        std::this_thread::sleep_for(delay);
        child.kill();
      } else {
        // The step kills it; a reply means the step was never reached.
        try {
          ADD_FAILURE() << "the step was not reached: " << json::dump_compact(child.reply());
        } catch (const std::runtime_error&) {
        }
        const int status = child.wait();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "ended by the step itself: " << status;
      }
    }
    op_.check_killed(world, step);
    ++outcomes_[op_.outcome(world) + (testing::index_reports_current(world) ? " (index current)" : " (index stale)")];
    EXPECT_EQ(testing::integrity_problems(world), std::vector<std::string>{}) << "as the kill left it";
    expect_index_by_the_rules(world, "as the kill left it");
    {
      InvokeChild next(world.env());
      op_.recover(world, next);
    }
    EXPECT_EQ(testing::integrity_problems(world), std::vector<std::string>{});
    expect_index_by_the_rules(world, "after the next operation");
    EXPECT_EQ(testing::leftover_temporaries(world), std::vector<std::string>{});
  }

  void expect_index_by_the_rules(const CrashWorld& world, const char* when) {
    EXPECT_EQ(testing::wrongly_current_index(world), std::vector<std::string>{}) << when;
  }

  Operation op_;
  std::map<std::string, int> outcomes_;
};

TEST(CrashConsistency, CreatingACapsule) {
  Operation op;
  op.name = "create";
  op.opens_first = false;
  op.command = [](const CrashWorld&) {
    return request("create_capsule", {{"path", "fresh.db"}, {"passphrase", "pw"}});
  };
  op.steps = {"create_capsule: database built", "create_capsule: verifier written", "create_capsule: verifier in place",
              "create_capsule: database in place"};
  op.outcome = [](const CrashWorld& w) {
    return fs::exists(w.data() / "fresh.db") ? "capsule in place" : "no capsule";
  };
  op.recover = [](const CrashWorld&, InvokeChild& child) {
    // Either the create finished, or a new one succeeds over what the killed one left.
    Json opened = child.call(request("open_capsule", {{"path", "fresh.db"}, {"passphrase", "pw"}}));
    if (!opened.contains("ok"))
      expect_ok(child.call(request("create_capsule", {{"path", "fresh.db"}, {"passphrase", "pw"}})), "create again");
    expect_ok(child.call(open_request()), "open the other capsule");
  };
  CrashTrials(op).run();
}

TEST(CrashConsistency, ImportingANestedArchive) {
  Operation op;
  op.name = "import";
  op.command = [](const CrashWorld& w) {
    return request("import_ai_export", {{"provider", "chatgpt"}, {"path", w.big_export().string()}});
  };
  op.steps = {"import_ai_export: nested archive copied"};
  op.outcome = [](const CrashWorld& w) {
    return scalar(w, "SELECT COUNT(*) FROM projects") == 2 ? "imported" : "nothing imported";
  };
  op.check_killed = [](const CrashWorld& w, const std::string&) {
    // All or nothing: the base project alone, or it and the whole import.
    const int64_t projects = scalar(w, "SELECT COUNT(*) FROM projects");
    const int64_t messages = scalar(w, "SELECT COUNT(*) FROM messages");
    EXPECT_TRUE((projects == 1 && messages == 20001) || (projects == 2 && messages == 20001 + 1500 * 4))
        << projects << " projects, " << messages << " messages";
  };
  op.recover = [](const CrashWorld& w, InvokeChild& child) {
    expect_ok(child.call(open_request()), "open");
    expect_ok(child.call(request("import_ai_export", {{"provider", "chatgpt"}, {"path", w.small_export().string()}})),
              "the next import");
  };
  CrashTrials(op).run();
}

TEST(CrashConsistency, RebuildingTheIndex) {
  Operation op;
  op.name = "rebuild";
  op.command = [](const CrashWorld&) { return request("rebuild_fulltext_index"); };
  op.outcome = [](const CrashWorld& w) {
    const fs::path index = storage::index::index_dir_for(w.db());
    return fs::exists(index / storage::index::kIndexFileName)      ? "index in place"
           : fs::exists(index / storage::index::kBuildingFileName) ? "index half built"
                                                                   : "no index";
  };
  op.recover = [](const CrashWorld&, InvokeChild& child) {
    expect_ok(child.call(open_request()), "open");
    expect_ok(child.call(request("retrieve", {{"request", {{"query", "markerbase"}}}})), "a search");
  };
  CrashTrials(op).run();
}

TEST(CrashConsistency, ChangingAMessage) {
  Operation op;
  op.name = "message change";
  op.command = [](const CrashWorld& w) {
    return request("update_message_content",
                   {{"messageId", w.edited_message_id}, {"newContent", "the edited message markernew"}});
  };
  op.steps = {"change_messages: change stored"};
  op.outcome = [](const CrashWorld& w) {
    return scalar(w, "SELECT COUNT(*) FROM messages WHERE content LIKE '%markernew'") == 1 ? "change stored"
                                                                                           : "old text";
  };
  op.check_killed = [](const CrashWorld& w, const std::string&) {
    const int64_t old_text = scalar(w, "SELECT COUNT(*) FROM messages WHERE content = 'the edited message markerold'");
    const int64_t new_text = scalar(w, "SELECT COUNT(*) FROM messages WHERE content = 'the edited message markernew'");
    EXPECT_EQ(old_text + new_text, 1);
  };
  op.recover = [](const CrashWorld&, InvokeChild& child) {
    expect_ok(child.call(open_request()), "open");
    expect_ok(child.call(request("retrieve", {{"request", {{"query", "markernew"}}}})), "a search");
  };
  CrashTrials(op).run();
}

// The four files of a bundle and the export time each one states.
std::map<std::string, std::string> bundle_times(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (const char* name : {"quillmere-memory-bundle.json", "quillmere-provenance.json", "quillmere-conflicts.json"}) {
    auto parsed = json::parse(testing::read_file(folder / name));
    out[name] = parsed.ok() ? (*parsed)["exported_at"].get<std::string>() : "unreadable";
  }
  const std::string truth = testing::read_file(folder / "quillmere-current-truth.md");
  const size_t at = truth.find("Exported: ");
  out["quillmere-current-truth.md"] =
      at == std::string::npos ? "unreadable" : truth.substr(at + 10, truth.find('\n', at) - at - 10);
  return out;
}

// Whether temporary files of a bundle wait to be moved in.
bool bundle_files_waiting(const fs::path& folder) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    auto target = temp_file_target(name);
    if (target && target->starts_with("quillmere-")) return true;
  }
  return false;
}

TEST(CrashConsistency, ExportingTheMemoryBundle) {
  Operation op;
  op.name = "export";
  op.command = [](const CrashWorld& w) {
    return request("export_memory_bundle", {{"req", {{"export_dir", w.exports().string()}}}});
  };
  op.steps = {"export_memory_bundle: first file written", "export_memory_bundle: first file moved in"};
  const std::string earlier = bundle_times(testing::fresh_crash_world().exports()).begin()->second;
  op.outcome = [earlier](const CrashWorld& w) {
    std::set<std::string> times;
    for (const auto& [file, time] : bundle_times(w.exports())) times.insert(time);
    return times.size() > 1 ? "files of both bundles" : *times.begin() == earlier ? "earlier bundle" : "new bundle";
  };
  op.check_killed = [](const CrashWorld& w, const std::string&) {
    // The earlier bundle or this one, whole. Four fixed names cannot change at one instant: killed
    // while they move in (microseconds), the folder holds files of both, with the list of the moves
    // still to make, which the next export or opening of the capsule finishes.
    auto times = bundle_times(w.exports());
    const bool mixed =
        std::any_of(times.begin(), times.end(), [&](const auto& t) { return t.second != times.begin()->second; });
    if (mixed) {
      EXPECT_TRUE(bundle_files_waiting(w.exports())) << "a mixed bundle with no export in progress";
      EXPECT_TRUE(fs::exists(w.exports() / ".quillmere-bundle-moves")) << "a mixed bundle without its list of moves";
    }
  };
  op.recover = [](const CrashWorld& w, InvokeChild& child) {
    expect_ok(child.call(open_request()), "open");
    Json next = child.call(request("export_memory_bundle", {{"req", {{"export_dir", w.exports().string()}}}}));
    expect_ok(next, "the next export");
    const std::string at = next["ok"]["exported_at"];
    for (const auto& [file, time] : bundle_times(w.exports())) EXPECT_EQ(time, at) << file;
  };
  CrashTrials(op).run();
}

}  // namespace
}  // namespace qm
