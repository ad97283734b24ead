/*
 * Exercises the storing of one chat turn against a SQLite database in a temporary directory: a
 * message, a run, its sources and an optional log line go in together or not at all. The tests
 * start from the request built by turn(), change a few fields, send it, and read the rows back
 * through the storage functions or plain SQL. The fixture's conversation brings one session and
 * three messages, so expected ids and row counts are measured against that start.
 */
#include "services/model_runs.h"

#include <gtest/gtest.h>

#include "storage/runs/run_logs.h"
#include "storage/runs/run_sources.h"
#include "storage/runs/runs.h"
#include "storage/sqlite.h"
#include "support/capsule_db.h"
#include "support/memory_proposal_fixture.h"
#include "support/run_fixture.h"
#include "support/test_support.h"

namespace qm::services::model_runs {
namespace {

struct SessionFacts {
  int64_t thread_id;
  std::optional<std::string> title;
  std::optional<std::string> kind;
  std::string started_at;
};

class ChatTurn : public ::testing::Test {
 protected:
  // The order of these members matters: db is created inside dir, and chat is written into db, so
  // each initialiser needs the member before it.
  testing::TempDir dir;
  std::filesystem::path db = testing::make_capsule_db(dir.path());
  testing::Conversation chat = testing::add_conversation(db, 3);

  // Leaves out session, kind, title, model, status and log fields, so a test that adds nothing
  // sees the defaults.
  SendMessageAndLogRunRequest turn() {
    SendMessageAndLogRunRequest req;
    req.thread_id = chat.thread_id;
    req.project_id = chat.project_id;
    req.role = "user";
    req.content = "What did we decide about the cache?";
    req.mode = "local";
    return req;
  }

  // A failed send marks the test as failed but does not stop it; the caller then goes on with a
  // default result.
  SendMessageAndLogRunResult send(const SendMessageAndLogRunRequest& req) {
    auto r = send_message_and_log(db, req);
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? *r : SendMessageAndLogRunResult{};
  }

  // Opens its own connection for the lookup, so it sees what the service has committed.
  SessionFacts session(int64_t id) {
    auto conn = sqlite::Connection::open(db);
    return conn
        ->query_one(
            "SELECT thread_id, title, kind, started_at FROM sessions WHERE id = ?1",
            [](const sqlite::Statement& s) {
              return SessionFacts{s.get_int64(0), s.get_optional_text(1), s.get_optional_text(2), s.get_text(3)};
            },
            id)
        .value();
  }
};

TEST_F(ChatTurn, ChoosesTheSessionByTheRule) {
  int64_t untyped = testing::add_session(db, chat.thread_id, std::nullopt);  // counts as "chat", newer
  int64_t promptlab = testing::add_session(db, chat.thread_id, "promptlab");
  int64_t other_thread = testing::add_conversation(db).session_id;
  // Counted after the extra sessions are in place, so the equal count further down proves that the
  // first four sends reused existing sessions.
  int64_t sessions_before = testing::count_rows(db, "sessions");

  auto with = [&](auto change) {
    auto req = turn();
    change(req);
    return send(req).session_id;
  };
  // The promptlab session has a higher id but another kind, so it is passed over; among the
  // sessions that count as "chat" the newest wins.
  EXPECT_EQ(with([](auto&) {}), untyped);
  EXPECT_EQ(with([](auto& r) { r.session_kind = "promptlab"; }), promptlab);
  // An explicit session id outranks force_new_session: no session is added.
  EXPECT_EQ(with([&](auto& r) {
              r.session_id = promptlab;
              r.force_new_session = true;
            }),
            promptlab);
  // A given session is used as it is, even one of another thread.
  EXPECT_EQ(with([&](auto& r) { r.session_id = other_thread; }), other_thread);
  EXPECT_EQ(testing::count_rows(db, "sessions"), sessions_before);

  int64_t review = with([](auto& r) {
    r.session_kind = "review";
    r.session_title = "Review pass";
  });
  // No session of this kind existed in the thread, so one was inserted, and its id is above the
  // earlier ones.
  EXPECT_GT(review, promptlab);
  SessionFacts facts = session(review);
  EXPECT_EQ(facts.thread_id, chat.thread_id);
  EXPECT_EQ(facts.kind, "review");
  EXPECT_EQ(facts.title, "Review pass");
  EXPECT_TRUE(facts.started_at.ends_with("+00:00")) << facts.started_at;
  // The title is left out here and the session is still found, so matching goes by thread and kind
  // and not by title.
  EXPECT_EQ(with([](auto& r) { r.session_kind = "review"; }), review);

  // Forces a new session although chat sessions exist. The kind is then stored as an explicit
  // "chat", while the title stays null.
  int64_t forced = with([](auto& r) { r.force_new_session = true; });
  EXPECT_GT(forced, review);
  EXPECT_EQ(session(forced).kind, "chat");
  EXPECT_EQ(session(forced).title, std::nullopt);
  // The forced session is now the newest of kind "chat", so the next plain turn lands in it.
  EXPECT_EQ(with([](auto&) {}), forced);

  // The empty kind is a kind of its own.
  int64_t empty_kind = with([](auto& r) { r.session_kind = ""; });
  EXPECT_EQ(session(empty_kind).kind, "");
  EXPECT_EQ(with([](auto& r) { r.session_kind = ""; }), empty_kind);
}

TEST_F(ChatTurn, StoresMessageRunSourcesAndLogLine) {
  auto req = turn();
  req.provider = "ollama";
  req.model = "llama3";
  // The uneven spacing and the key order would be lost if the JSON were parsed and written again;
  // the check below expects the same text back.
  req.request_json = R"({"b":1, "a":2})";
  req.output_text = "answer";
  req.tokens_in = 12;
  // The three sources cover both values missing, only a rank, and only a score.
  req.sources = std::vector<storage::runs::RunSourceInput>{
      {chat.message_ids[0], std::nullopt, std::nullopt},
      {chat.message_ids[1], std::nullopt, 9},
      {chat.message_ids[2], 0.5f, std::nullopt},
  };
  req.log_message = "retrieved 3 hits";
  req.log_data_json = R"({"hits":3})";
  auto ids = send(req);
  EXPECT_EQ(ids.session_id, chat.session_id);

  auto conn = sqlite::Connection::open(db);
  auto message = conn->query_one(
      "SELECT session_id, role, content, created_at FROM messages WHERE id = ?1",
      [](const sqlite::Statement& s) {
        return std::tuple{s.get_int64(0), s.get_text(1), s.get_text(2), s.get_text(3)};
      },
      ids.message_id);
  ASSERT_TRUE(message.ok()) << message.error();
  EXPECT_EQ(std::get<0>(*message), chat.session_id);
  EXPECT_EQ(std::get<2>(*message), req.content);
  EXPECT_TRUE(std::get<3>(*message).ends_with("+00:00"));

  auto run = storage::runs::get_run(db, ids.run_id).value().value();
  EXPECT_EQ(run.status, "succeeded");
  // One timestamp serves both columns of a freshly stored run.
  EXPECT_EQ(run.updated_at, run.created_at);
  EXPECT_EQ(run.session_id, chat.session_id);
  EXPECT_EQ(run.thread_id, chat.thread_id);
  EXPECT_EQ(run.request_json, req.request_json);
  EXPECT_EQ(run.output_text, "answer");
  EXPECT_EQ(run.tokens_in, 12);
  // A token count that was not given stays null and does not become zero.
  EXPECT_EQ(run.tokens_out, std::nullopt);

  auto sources = storage::runs::list_run_sources(db, ids.run_id).value();
  std::vector<std::tuple<int64_t, std::optional<float>, std::optional<int64_t>>> got;
  for (const auto& s : sources) got.emplace_back(s.message_id, s.score, s.rank);
  // A missing score becomes 0 and a missing rank becomes the 1-based position in the request. The
  // first source gets rank 1, the third gets 3, and the second keeps its given 9, so the list,
  // ordered by rank, puts the second source last.
  EXPECT_EQ(got, (decltype(got){{chat.message_ids[0], 0.0f, 1},
                                {chat.message_ids[2], 0.5f, 3},
                                {chat.message_ids[1], 0.0f, 9}}));

  auto lines = storage::runs::list_run_logs(db, ids.run_id).value();
  ASSERT_EQ(lines.size(), 1u);
  // The request named no level, so "info" is the default.
  EXPECT_EQ(lines[0].level, "info");
  EXPECT_EQ(lines[0].message, "retrieved 3 hits");
  EXPECT_EQ(lines[0].data_json, R"({"hits":3})");
}

TEST_F(ChatTurn, StatusAndLogFollowWhatIsGiven) {
  auto req = turn();
  // An empty status is still a given one and is stored as it is; only an absent status turns into
  // "succeeded".
  req.finish_status = "";
  req.log_level = "error";
  req.log_data_json = "{}";
  auto ids = send(req);
  EXPECT_EQ(storage::runs::get_run(db, ids.run_id).value()->status, "");
  // A level and data alone write no log line; a message is what makes one.
  EXPECT_TRUE(storage::runs::list_run_logs(db, ids.run_id).value().empty());

  req.finish_status = "queued";
  req.log_message = "route failed";
  ids = send(req);
  EXPECT_EQ(storage::runs::get_run(db, ids.run_id).value()->status, "queued");
  auto lines = storage::runs::list_run_logs(db, ids.run_id).value();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, "error");
}

// Each case breaks one foreign key, and the counts afterwards must equal the fixture's own: one
// session, three messages and nothing in the run tables.
TEST_F(ChatTurn, AFailingStepLeavesNothingOfTheTurn) {
  struct Case {
    const char* name;
    std::function<void(SendMessageAndLogRunRequest&)> change;
  };
  const std::vector<Case> cases = {
      {"missing thread",
       [](auto& r) {
         // The project is cleared too, which leaves the thread as the only broken reference.
         r.thread_id = 999999;
         r.project_id = std::nullopt;
       }},
      {"missing given session", [](auto& r) { r.session_id = 999999; }},
      {"missing project", [](auto& r) { r.project_id = 999999; }},
      {"missing source message",
       [&](auto& r) {
         // Asks for a new session, a log line and one valid source ahead of the broken one, so
         // that there is more to undo when the last reference fails.
         r.force_new_session = true;
         r.log_message = "line";
         r.sources = std::vector<storage::runs::RunSourceInput>{{chat.message_ids[0], 0.3f, 1}, {999999, 0.2f, 2}};
       }},
  };
  for (const auto& c : cases) {
    auto req = turn();
    c.change(req);
    auto r = send_message_and_log(db, req);
    ASSERT_FALSE(r.ok()) << c.name;
    // The text comes from SQLite and is passed on unchanged.
    EXPECT_EQ(r.error(), "FOREIGN KEY constraint failed") << c.name;
    EXPECT_EQ(testing::count_rows(db, "sessions"), 1) << c.name;
    EXPECT_EQ(testing::count_rows(db, "messages"), 3) << c.name;
    for (const char* table : {"runs", "run_sources", "run_logs"})
      EXPECT_EQ(testing::count_rows(db, table), 0) << c.name << table;
  }
}

}  // namespace
}  // namespace qm::services::model_runs
