// Driver processes on one capsule that change it in every way at once: an import beside writers,
// and writers that append, edit, delete, rename, move and rebuild side by side. The capsule must
// stay sound, every change must be answered as stored when it was, and the index must then find
// each stored change by its words and nothing that was taken away.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "core/json.h"
#include "storage/sqlite.h"
#include "support/export_fixtures.h"
#include "support/invoke_child.h"
#include "support/test_support.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using json::Json;

// What the processes stored, and what each of their words must find afterwards.
struct Ledger {
  std::mutex mutex;
  std::vector<std::string> failures;          // replies that were no success, with the request
  std::map<std::string, int64_t> message_of;  // a word of one live message -> that message
  // A word of a thread title or project name -> the key of its hits and their owner.
  std::map<std::string, std::pair<std::string, int64_t>> scoped;
  std::vector<std::string> gone;        // words that nothing may find any more
  std::map<std::string, int> imported;  // an imported word -> messages holding it

  void fail(const std::string& what, const Json& reply) {
    std::lock_guard guard(mutex);
    failures.push_back(what + ": " + json::dump_compact(reply));
  }
};

class Process {
 public:
  Process(const std::map<std::string, std::string>& env, Ledger& ledger)
      : child_(testing::driver_env(env)), ledger_(ledger) {
    ok("open", testing::request("open_capsule", {{"path", "mixed.db"}, {"passphrase", "pw"}}));
  }

  // The reply's value; a failure is noted and gives nothing.
  std::optional<Json> ok(const std::string& what, const std::string& line) {
    Json reply = child_.call(line);
    if (reply.contains("ok")) return reply["ok"];
    ledger_.fail(what, reply);
    return std::nullopt;
  }
  bool done(const std::string& what, const std::string& line) { return ok(what, line).has_value(); }

  // The new row's id, 0 on failure.
  int64_t id(const std::string& what, const std::string& line) {
    auto value = ok(what, line);
    return value && value->is_object() && value->contains("id") ? (*value)["id"].get<int64_t>() : 0;
  }

  Json hits(const std::string& query) {
    auto value = ok("search " + query, testing::request("retrieve", {{"request", {{"query", query}, {"top_k", 50}}}}));
    return value && value->is_object() ? (*value)["hits"] : Json::array();
  }

 private:
  testing::InvokeChild child_;
  Ledger& ledger_;
};

class MixedChanges : public ::testing::Test {
 protected:
  testing::TempDir data;
  std::map<std::string, std::string> env{{"XDG_DATA_HOME", data.path().string()}};
  Ledger ledger;

  fs::path db() const { return data / "org.quillmere.app" / "mixed.db"; }

  // A capsule with one project, one thread and one message, so the index exists.
  std::pair<int64_t, int64_t> create() {
    auto replies =
        testing::run_invoke({testing::request("create_capsule", {{"path", "mixed.db"}, {"passphrase", "pw"}})}, env);
    EXPECT_TRUE(replies.at(0).contains("ok")) << replies.at(0);
    Process setup(env, ledger);
    const int64_t project = setup.id("project", testing::request("create_project", {{"name", "Desk"}}));
    const int64_t thread =
        setup.id("thread", testing::request("create_manual_thread", {{"projectId", project}, {"title", "Notes"}}));
    setup.done("first", testing::request("append_message_to_thread",
                                         {{"threadId", thread}, {"role", "user"}, {"content", "first"}}));
    return {project, thread};
  }

  void append(Process& p, int64_t thread, const std::string& word) {
    const int64_t id =
        p.id("append " + word, testing::request("append_message_to_thread",
                                                {{"threadId", thread}, {"role", "user"}, {"content", "note " + word}}));
    std::lock_guard guard(ledger.mutex);
    if (id) ledger.message_of[word] = id;
  }

  // The capsule is sound, and a fresh process finds every stored word where it was stored.
  void check_outcome() {
    for (const auto& f : ledger.failures) ADD_FAILURE() << f;
    auto conn = sqlite::Connection::open(db());
    ASSERT_TRUE(conn.ok()) << conn.error();
    auto integrity =
        conn->query_one("PRAGMA integrity_check", [](const sqlite::Statement& s) { return s.get_text(0); });
    ASSERT_TRUE(integrity.ok()) << integrity.error();
    EXPECT_EQ(*integrity, "ok");

    Process reader(env, ledger);
    for (const auto& [word, id] : ledger.message_of) {
      Json hits = reader.hits(word);
      ASSERT_EQ(hits.size(), 1u) << word << " " << hits;
      EXPECT_EQ(hits[0]["message_id"], id) << word;
    }
    for (const auto& [word, owner] : ledger.scoped) {
      Json hits = reader.hits(word);
      EXPECT_FALSE(hits.empty()) << word;
      for (const auto& hit : hits) EXPECT_EQ(hit[owner.first], owner.second) << word;
    }
    for (const auto& word : ledger.gone) EXPECT_EQ(reader.hits(word).size(), 0u) << word;
    for (const auto& [word, count] : ledger.imported) {
      EXPECT_EQ(reader.hits(word).size(), static_cast<size_t>(count)) << word;
    }
    for (const auto& f : ledger.failures) ADD_FAILURE() << f;
  }
};

// An export of `conversations` conversations of four messages, each with words of its own.
fs::path write_export(const fs::path& folder, int round, int conversations, Ledger& ledger) {
  std::vector<Json> all;
  for (int c = 0; c < conversations; ++c) {
    const std::string word = "imp" + std::to_string(round) + "c" + std::to_string(c);
    all.push_back(testing::chatgpt_conversation("Talk " + word, 1700000000 + c,
                                                {{"user", "asking " + word + " first"},
                                                 {"assistant", "answer " + word + " second"},
                                                 {"user", "again " + word},
                                                 {"assistant", "done " + word}}));
    ledger.imported[word] = 4;
  }
  const fs::path file = folder / ("export" + std::to_string(round) + ".zip");
  testing::write_zip(file, {{"conversations.json", testing::chatgpt_export(all)}});
  return file;
}

TEST_F(MixedChanges, ImportBesideTwoWriters) {
  const auto [project, thread] = create();
  (void)project;
  constexpr int kImports = 3, kAppends = 40;
  std::vector<fs::path> exports;
  for (int i = 0; i < kImports; ++i) exports.push_back(write_export(data.path(), i, 60, ledger));

  std::vector<std::thread> workers;
  workers.emplace_back([&] {
    Process p(env, ledger);
    for (const auto& file : exports) {
      p.done("import " + file.filename().string(),
             testing::request("import_ai_export", {{"provider", "chatgpt"}, {"path", file.string()}}));
    }
  });
  for (int w = 0; w < 2; ++w) {
    workers.emplace_back([&, w] {
      Process p(env, ledger);
      for (int i = 0; i < kAppends; ++i) {
        append(p, thread, "w" + std::to_string(w) + "n" + std::to_string(i));
        if (i % 8 == 7) p.hits("note");
      }
    });
  }
  for (auto& t : workers) t.join();
  check_outcome();
}

// Each process works in a project and thread of its own: appends, edits and deletes messages,
// appends to a thread it then deletes, renames its thread and project, writes into a thread they
// all share, and two of them rebuild the index now and then; all of them search.
void mix_changes(Process& p, int w, int rounds, int64_t shared_thread, Ledger& ledger) {
  const std::string me = "p" + std::to_string(w);
  const int64_t project = p.id(me + " project", testing::request("create_project", {{"name", "Proj " + me}}));
  const int64_t thread = p.id(me + " thread", testing::request("create_manual_thread",
                                                               {{"projectId", project}, {"title", "Thread " + me}}));
  auto append = [&](int64_t into, const std::string& word) {
    return p.id("append " + word,
                testing::request("append_message_to_thread",
                                 {{"threadId", into}, {"role", "user"}, {"content", "note " + word}}));
  };
  auto note = [&](auto&& change) {
    std::lock_guard guard(ledger.mutex);
    change();
  };
  // The newest name's word finds every message under it; the names before it find nothing.
  std::string title_word, name_word;
  auto renamed = [&](std::string& last, const std::string& now, const char* key, int64_t owner) {
    note([&] {
      if (!last.empty()) {
        ledger.scoped.erase(last);
        ledger.gone.push_back(last);
      }
      ledger.scoped[now] = {key, owner};
    });
    last = now;
  };
  for (int r = 0; r < rounds; ++r) {
    const std::string word = me + "r" + std::to_string(r);
    const int64_t id = append(thread, word);
    bool kept = true;
    switch (r % 6) {
      case 1: {  // an edit: the old words go, the new ones come
        const std::string edited = word + "edited";
        if (p.done("edit " + word, testing::request("update_message_content",
                                                    {{"messageId", id}, {"newContent", "changed " + edited}}))) {
          kept = false;
          note([&] {
            ledger.message_of[edited] = id;
            ledger.gone.push_back(word);
          });
        }
        break;
      }
      case 2:
        if (p.done("delete " + word, testing::request("delete_message", {{"messageId", id}}))) {
          kept = false;
          note([&] { ledger.gone.push_back(word); });
        }
        break;
      case 3: {  // a thread that goes with its messages
        const int64_t passing = p.id(me + " passing", testing::request("create_manual_thread",
                                                                       {{"projectId", project}, {"title", "Passing"}}));
        const std::string lost = word + "lost";
        append(passing, lost);
        if (p.done("delete thread " + word, testing::request("delete_thread", {{"threadId", passing}}))) {
          note([&] { ledger.gone.push_back(lost); });
        }
        break;
      }
      case 4: {
        const std::string titled = word + "title", named = word + "name";
        if (p.done("rename thread " + word,
                   testing::request("rename_thread", {{"threadId", thread}, {"newTitle", "Thread " + titled}}))) {
          renamed(title_word, titled, "thread_id", thread);
        }
        if (p.done("rename project " + word,
                   testing::request("rename_project", {{"projectId", project}, {"newName", "Proj " + named}}))) {
          renamed(name_word, named, "project_id", project);
        }
        break;
      }
      case 5: {
        const std::string shared = word + "shared";
        const int64_t in_shared = append(shared_thread, shared);
        if (in_shared) note([&] { ledger.message_of[shared] = in_shared; });
        if (w < 2) p.done("rebuild " + word, testing::request("rebuild_fulltext_index"));
        break;
      }
      default: break;
    }
    if (kept && id) note([&] { ledger.message_of[word] = id; });
    p.hits(word);
  }
}

TEST_F(MixedChanges, FourProcessesMixingEveryChangeAndRebuilds) {
  const auto [project, thread] = create();
  (void)project;
  constexpr int kProcesses = 4, kRounds = 18;
  std::vector<std::thread> workers;
  for (int w = 0; w < kProcesses; ++w) {
    workers.emplace_back([&, w] {
      Process p(env, ledger);
      mix_changes(p, w, kRounds, thread, ledger);
    });
  }
  for (auto& t : workers) t.join();
  check_outcome();
}

}  // namespace
}  // namespace qm
