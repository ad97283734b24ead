/*
 * Exercises the commands for projects, threads, messages, annotations, fragments and curations
 * through their JSON requests and replies. A table of requests sent with no capsule open pins the
 * decoding errors. The other tests run on an open capsule, where ids from one reply feed the next
 * request, so the steps within a test depend on their order. SQL run directly on the database
 * seeds rows with known ids, makes changes outside the commands and reads back what the commands
 * should have kept in step.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "support/command_fixture.h"
#include "support/export_fixtures.h"
#include "support/test_support.h"

namespace qm {
namespace {

using json::Json;

// What the interface sees before any capsule is open: decoding errors first, then "No open capsule".
TEST(LibraryCommandsDecoding, DecodingErrorsComeBeforeTheCapsuleCheck) {
  testing::TempDir data;
  // Keys must match exactly, so `thread_id` in place of `threadId` counts as missing.
  // 9223372036854775808 is one more than the largest i64: it is valid JSON but does not fit an id.
  struct Case {
    std::string name;
    // A filter may be an object or an array of exactly 8 positions. Three elements are too few and
    // nine too many, each with its own message, while an unknown key in the object form, such as
    // `other`, is passed over.
    Json args;
    std::string error;
  } cases[] = {
      {"list_projects", Json::object(), "No open capsule"},
      {"list_curations", Json::object(), "No open capsule"},
      {"list_memory_fragments", {{"projectId", nullptr}}, "No open capsule"},
      {"update_curation", {{"id", 1}, {"description", nullptr}}, "No open capsule"},
      {"rename_project",
       {{"projectId", 1}},
       "invalid args `newName` for command `rename_project`: command rename_project missing required key newName"},
      {"get_thread_messages",
       {{"thread_id", 1}},
       "invalid args `threadId` for command `get_thread_messages`: command get_thread_messages missing required key "
       "threadId"},
      {"add_curation_item", Json::object(),
       "invalid args `curationId` for command `add_curation_item`: command add_curation_item missing required key "
       "curationId"},
      {"create_annotation",
       {{"targetType", "thread"}, {"targetId", 1.5}, {"title", "t"}},
       "invalid args `targetId` for command `create_annotation`: invalid type: floating point `1.5`, expected i64"},
      {"delete_project",
       {{"projectId", 9223372036854775808ull}},
       "invalid args `projectId` for command `delete_project`: invalid value: integer `9223372036854775808`, "
       "expected i64"},
      {"reorder_curation_items",
       {{"curationId", 1}, {"orderedItemIds", {1, "2"}}},
       "invalid args `orderedItemIds` for command `reorder_curation_items`: invalid type: string \"2\", expected i64"},
      {"list_annotations_global", Json::object(),
       "invalid args `filter` for command `list_annotations_global`: command list_annotations_global missing required "
       "key filter"},
      {"list_annotations_global",
       {{"filter", {nullptr, "thread", 1}}},
       "invalid args `filter` for command `list_annotations_global`: invalid length 3, expected struct "
       "ListAnnotationsFilter with 8 elements"},
      {"list_annotations_global",
       {{"filter", Json::array({nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr})}},
       "invalid args `filter` for command `list_annotations_global`: invalid length 9, expected fewer elements in "
       "array"},
      {"list_annotations_global",
       {{"filter", "thread"}},
       "invalid args `filter` for command `list_annotations_global`: invalid type: string \"thread\", expected struct "
       "ListAnnotationsFilter"},
      {"list_annotations_global",
       {{"filter", {{"limit", 2.0}}}},
       "invalid args `filter` for command `list_annotations_global`: invalid type: floating point `2.0`, expected i64"},
      {"list_annotations_global",
       {{"filter", Json::array({nullptr, nullptr, "1", nullptr, nullptr, nullptr, nullptr, nullptr})}},
       "invalid args `filter` for command `list_annotations_global`: invalid type: string \"1\", expected i64"},
      // Well-formed filters reach the capsule check.
      {"list_annotations_global", {{"filter", {{"kind", "fragment"}, {"other", 1}}}}, "No open capsule"},
      {"list_annotations_global",
       {{"filter", Json::array({nullptr, nullptr, nullptr, nullptr, "q", nullptr, 5, 0})}},
       "No open capsule"},
  };
  std::vector<std::string> lines;
  for (const auto& c : cases) lines.push_back(testing::request(c.name, c.args));
  // Written as raw text because a Json object holds one value per key, so a request with `kind`
  // twice cannot be built as a value.
  lines.push_back(R"({"cmd":"list_annotations_global","args":{"filter":{"kind":"a","kind":"b"}}})");
  auto replies = testing::run_invoke(lines, {{"XDG_DATA_HOME", data.path().string()}});
  // Stops the test on a wrong count, since the loop below indexes replies by case number.
  ASSERT_EQ(replies.size(), lines.size());
  // Covers only the table; the raw line was added after it and is therefore the last reply.
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(replies[i], Json({{"error", cases[i].error}})) << cases[i].name << " " << cases[i].args.dump();
  }
  EXPECT_EQ(replies.back(),
            Json({{"error", "invalid args `filter` for command `list_annotations_global`: duplicate field `kind`"}}));
}

class LibraryCommands : public testing::OpenCapsuleTest {
 protected:
  // at() throws when the row has no id, so a malformed reply ends the test instead of passing a
  // wrong id on to later commands.
  int64_t id_of(const Json& row) { return row.at("id").get<int64_t>(); }
};

// Follows one manual project from creation to removal, deleting from the inside out: a message,
// then its thread, then the project.
TEST_F(LibraryCommands, ManualWorkspaceRoundTrip) {
  Json project = ok("create_project", {{"name", "Work"}});
  EXPECT_EQ(project.at("origin"), "manual");
  EXPECT_EQ(project.at("message_count"), 0);
  int64_t p = id_of(project);
  Json thread = ok("create_manual_thread", {{"projectId", p}, {"title", "Draft"}});
  int64_t t = id_of(thread);
  Json message = ok("append_message_to_thread", {{"threadId", t}, {"role", "user"}, {"content", "first"}});
  // Comparing the keys as a vector pins their order too, which works because Json keeps the order
  // of insertion.
  std::vector<std::string> keys;
  for (const auto& [key, value] : message.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "role", "content", "created_at"}));
  int64_t m = id_of(message);

  EXPECT_EQ(ok("get_message_thread_id", {{"messageId", m}}), Json(t));
  // A thread made by hand has no source, which is answered with null and not with an error.
  EXPECT_EQ(ok("get_thread_source_info", {{"threadId", t}}), Json(nullptr));
  EXPECT_EQ(ok("update_message_content", {{"messageId", m}, {"newContent", "edited"}}), Json(nullptr));
  EXPECT_EQ(ok("get_thread_messages", {{"threadId", t}})[0].at("content"), "edited");
  // The test never asks for a session, yet after the first append the thread has exactly one, and
  // its kind is null.
  Json sessions = ok("list_sessions_for_thread", {{"threadId", t}});
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0].at("kind"), nullptr);
  int64_t s = id_of(sessions[0]);
  ok("append_message_to_session", {{"sessionId", s}, {"role", "assistant"}, {"content", "second"}});
  EXPECT_EQ(ok("list_messages_for_session", {{"sessionId", s}}).size(), 2u);
  // A page names its bounds; left out, they read the whole thread.
  Json after = ok("get_thread_messages", {{"threadId", t}, {"afterId", m}, {"limit", 5}});
  // afterId leaves out the message it names: of the two messages only "second" comes back,
  // although the limit would allow five.
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].at("content"), "second");
  // A null beforeId sets no bound. A limit of 1 then keeps the earlier of the two messages, here
  // the edited one.
  EXPECT_EQ(ok("get_thread_messages", {{"threadId", t}, {"beforeId", nullptr}, {"limit", 1}})[0].at("content"),
            "edited");
  EXPECT_EQ(error("get_thread_messages", {{"threadId", t}, {"limit", 0}}), "limit must be at least 1");
  EXPECT_EQ(ok("add_message_to_project", {{"projectId", p}, {"messageId", m}, {"note", nullptr}}), Json(nullptr));
  ok("rename_thread", {{"threadId", t}, {"newTitle", "Final"}});
  // One message came in through the thread and one through its session, and both count. Adding a
  // message to the project with a note does not raise the number.
  EXPECT_EQ(ok("list_threads", {{"projectId", p}})[0].at("message_count"), 2);
  // The spaces around the new name are trimmed, so the list shows "Renamed".
  ok("rename_project", {{"projectId", p}, {"newName", " Renamed "}});
  EXPECT_EQ(ok("list_projects")[0].at("name"), "Renamed");
  EXPECT_EQ(ok("get_project_workspace_overview", {{"projectId", p}}).at("message_count"), 2);
  // The proposal dialog takes any text as a payload; the project's counters still come back.
  ok("create_memory_proposal",
     {{"req", {{"proposal_type", "summary"}, {"target_scope", "project"}, {"payload_json", "not json at all"}}}});
  // This payload yields no project id, so the proposal is not counted for p, and the overview
  // still answers.
  EXPECT_EQ(ok("get_project_workspace_overview", {{"projectId", p}}).at("pending_memory_proposal_count"), 0);

  EXPECT_EQ(ok("delete_message", {{"messageId", m}}), Json(nullptr));
  EXPECT_EQ(ok("delete_thread", {{"threadId", t}}), Json(nullptr));
  EXPECT_EQ(ok("delete_project", {{"projectId", p}}), Json(nullptr));
  // Looks at the table itself, so a project that was merely left out of the list would still be
  // noticed.
  EXPECT_EQ(count("projects"), 0);
}

// The counts that the thread and project lists show are kept as messages come and go; after every
// kind of write they equal a count made afresh from the rows.
TEST_F(LibraryCommands, MessageCountsEqualAFreshCountAfterEveryKindOfWrite) {
  // Gives one "id:count" text per thread, such as "3:2" for two messages in thread 3. The number
  // comes from the joined rows and not from a count kept elsewhere.
  auto fresh_threads = [&] {
    return column(
        "SELECT t.id || ':' || (SELECT COUNT(*) FROM messages m JOIN sessions s ON s.id = m.session_id "
        "WHERE s.thread_id = t.id) FROM threads t ORDER BY t.id");
  };
  // Builds the same "id:count" texts from what the commands reply. Threads are gathered project by
  // project, so they have to be sorted before they can be compared with the query's order.
  auto listed_threads = [&] {
    Json out = Json::array();
    for (const auto& p : ok("list_projects"))
      for (const auto& t : ok("list_threads", {{"projectId", id_of(p)}}))
        out.push_back(std::to_string(id_of(t)) + ":" + std::to_string(t.at("message_count").get<int64_t>()));
    // stoll stops at the colon, so this sorts by the numeric id. As plain text "10:1" would come
    // before "9:1", unlike in the query.
    std::sort(out.begin(), out.end(), [](const Json& a, const Json& b) {
      return std::stoll(a.get<std::string>()) < std::stoll(b.get<std::string>());
    });
    return out;
  };
  // Keyed by project id, so the order in which projects are listed has no effect on the
  // comparison.
  auto project_counts = [&] {
    std::map<int64_t, int64_t> out;
    for (const auto& p : ok("list_projects")) out[id_of(p)] = p.at("message_count").get<int64_t>();
    return out;
  };
  auto fresh_projects = [&] {
    std::map<int64_t, int64_t> out;
    for (const auto& row : column("SELECT p.id || ':' || (SELECT COUNT(*) FROM messages m JOIN sessions s ON "
                                  "s.id = m.session_id JOIN threads t ON t.id = s.thread_id WHERE t.project_id = "
                                  "p.id) FROM projects p")) {
      // Splits at the first colon: "5:12" becomes key 5 with value 12.
      const std::string text = row.get<std::string>();
      out[std::stoll(text.substr(0, text.find(':')))] = std::stoll(text.substr(text.find(':') + 1));
    }
    return out;
  };

  // Ids handed from one case to the later ones. The lambdas capture them by reference, so each
  // sees the value set when an earlier case ran, not the initial zero.
  int64_t library = 0, source = 0, work = 0, draft = 0, message = 0, copy = 0;
  // The cases form one sequence and do not stand alone: each works on the rows that the earlier
  // ones left. Moving or removing one can leave later cases with a zero id or a row that is
  // already gone.
  const struct Case {
    const char* write;
    std::function<void()> run;
  } cases[] = {
      {"import",
       [&] {
         // The first conversation includes a system message and a blank reply. The test does not
         // fix how many of its four messages are stored, only that the listed counts agree with
         // the rows.
         auto file = dir_ / "export.json";
         testing::write_file(
             file, testing::chatgpt_export(
                       {testing::chatgpt_conversation(
                            "Trip", 1700000000,
                            {{"system", "hidden"}, {"user", "where to"}, {"assistant", "   "}, {"assistant", "Oslo"}}),
                        testing::chatgpt_conversation("Food", 1700000100, {{"user", "soup"}})}));
         ok("import_ai_export", {{"provider", "chatgpt"}, {"path", file.string()}});
         // The import has made the only project so far, so the first one listed is the library.
         library = id_of(ok("list_projects")[0]);
         source = id_of(ok("list_threads", {{"projectId", library}})[1]);
       }},
      {"append to a thread",
       [&] {
         work = id_of(ok("create_project", {{"name", "Work"}}));
         draft = id_of(ok("create_manual_thread", {{"projectId", work}, {"title", "Draft"}}));
         message = id_of(ok("append_message_to_thread", {{"threadId", draft}, {"role", "user"}, {"content", "a"}}));
       }},
      {"append to a session",
       [&] {
         // The draft received its first message in the previous case, so a session exists to
         // append to.
         int64_t session = id_of(ok("list_sessions_for_thread", {{"threadId", draft}})[0]);
         ok("append_message_to_session", {{"sessionId", session}, {"role", "assistant"}, {"content", "b"}});
       }},
      {"log a chat turn", [&] { ok("send_message_and_log_run", testing::chat_turn_args(draft, work, "a turn")); }},
      {"edit a message",
       [&] {
         // An edit changes no number of messages, so the counts must come out as they were.
         ok("update_message_content", {{"messageId", message}, {"newContent", "edited"}});
       }},
      {"copy a thread",
       [&] {
         copy = id_of(ok("copy_library_thread_to_project",
                         {{"sourceThreadId", source}, {"targetProjectId", work}, {"title", "Copy"}}));
       }},
      {"delete a message",
       [&] {
         ok("delete_message", {{"messageId", message}});
       }},
      {"move a message and a session",
       [&] {
         // No command makes this change, so the counts can only hold if their upkeep also follows
         // writes made directly to the tables. The draft's newest message goes to the copy's first
         // session, which lowers one thread and raises the other.
         exec("UPDATE messages SET session_id = (SELECT MIN(id) FROM sessions WHERE thread_id = " +
              std::to_string(copy) +
              ") WHERE id = (SELECT MAX(m.id) FROM messages m JOIN sessions s ON s.id = m.session_id WHERE "
              "s.thread_id = " +
              std::to_string(draft) + ")");
         // Has to come after the message move, which finds its row through the draft's sessions.
         // Once this has run the draft has no sessions, and its remaining messages count for the
         // copy.
         exec("UPDATE sessions SET thread_id = " + std::to_string(copy) +
              " WHERE thread_id = " + std::to_string(draft));
       }},
      {"delete a session", [&] { exec("DELETE FROM sessions WHERE thread_id = " + std::to_string(source)); }},
      {"delete a thread",
       [&] {
         // By now the copy also owns the sessions moved from the draft, so this removes messages
         // that came from both threads.
         ok("delete_thread", {{"threadId", copy}});
       }},
      {"delete a project",
       [&] {
         // The project still holds both imported threads, one of them with no sessions left after
         // the earlier delete.
         ok("delete_project", {{"projectId", library}});
       }},
  };
  // Comparing after each write, not just at the end, names the write that broke a count and keeps
  // two errors from cancelling out.
  for (const auto& c : cases) {
    c.run();
    EXPECT_EQ(listed_threads(), fresh_threads()) << "after: " << c.write;
    EXPECT_EQ(project_counts(), fresh_projects()) << "after: " << c.write;
  }
  // Four threads were made: two imported, the draft and the copy. The copy was deleted and the
  // imported two went with their project, which leaves the draft.
  EXPECT_EQ(count("threads"), 1);
}

TEST_F(LibraryCommands, OperationErrorsReachTheInterfaceUnchanged) {
  // The ids are fixed so that the cases can name them: project 1 is imported and holds thread 2,
  // session 3 and message 4, while project 5 is manual and can receive copies.
  exec("INSERT INTO projects (id, name, created_at, origin) VALUES (1, 'Export', 't', 'grok')");
  // Parents are inserted before their children because foreign keys are enforced, as two of the
  // cases below show.
  exec("INSERT INTO threads (id, project_id, title, created_at) VALUES (2, 1, 'Imported', 't')");
  exec("INSERT INTO sessions (id, thread_id, started_at, kind) VALUES (3, 2, 't', 'chat')");
  exec("INSERT INTO messages (id, session_id, role, content, created_at) VALUES (4, 3, 'user', 'hi', 't')");
  exec("INSERT INTO projects (id, name, created_at, origin) VALUES (5, 'Work', 't', 'manual')");

  // A missing row is not reported in one uniform way. Renaming project 99 gives a message of its
  // own, while creating a thread in it passes on the database's foreign key failure, so a change
  // in either layer can alter these texts.
  struct Case {
    std::string name;
    Json args;
    std::string error;
  } cases[] = {
      {"rename_project", {{"projectId", 99}, {"newName", "x"}}, "Project not found"},
      {"rename_project", {{"projectId", 1}, {"newName", "   "}}, "Project name cannot be empty"},
      {"delete_project", {{"projectId", 99}}, "Project not found"},
      {"update_message_content", {{"messageId", 4}, {"newContent", "x"}}, "Only manual messages can be edited."},
      {"delete_message", {{"messageId", 4}}, "Only manual messages can be deleted."},
      {"get_message_thread_id", {{"messageId", 99}}, "Failed to get thread ID for message: Query returned no rows"},
      {"create_manual_thread", {{"projectId", 99}, {"title", "x"}}, "FOREIGN KEY constraint failed"},
      {"copy_library_thread_to_project",
       {{"sourceThreadId", 2}, {"targetProjectId", 1}},
       "Target project must be an editable manual project."},
      {"copy_library_thread_to_project", {{"sourceThreadId", 99}, {"targetProjectId", 5}}, "Query returned no rows"},
      {"create_annotation",
       {{"targetType", "Thread"}, {"targetId", 2}, {"title", "t"}},
       "Unsupported target_type: Thread"},
      {"create_annotation",
       {{"targetType", "thread"}, {"targetId", 99}, {"title", "t"}},
       "Thread with id 99 not found"},
      {"create_memory_fragment",
       {{"projectId", 1}, {"threadId", 2}, {"messageId", 99}, {"title", "t"}},
       "Message with id 99 not found"},
      {"update_curation", {{"id", 99}, {"name", "x"}}, "Curation not found"},
      {"add_curation_item", {{"curationId", 99}, {"sourceMessageId", 4}}, "FOREIGN KEY constraint failed"},
  };
  // The arguments are printed as well because several cases share a command name.
  for (const auto& c : cases) EXPECT_EQ(error(c.name, c.args), c.error) << c.name << " " << c.args.dump();

  // The refused changes left the thread and its message in place.
  EXPECT_EQ(ok("get_thread_messages", {{"threadId", 2}})[0].at("content"), "hi");

  // A null title counts as no title, so the copy is named after its source.
  Json copy = ok("copy_library_thread_to_project", {{"sourceThreadId", 2}, {"targetProjectId", 5}, {"title", nullptr}});
  EXPECT_EQ(copy.at("title"), "Copy of Imported");
  // Project 5 is a valid target, as the copy above showed, so the refusal is about the source
  // being a copy itself.
  EXPECT_EQ(error("copy_library_thread_to_project", {{"sourceThreadId", id_of(copy)}, {"targetProjectId", 5}}),
            "Only Library/source threads can be copied into Projects.");
  Json source = ok("get_thread_source_info", {{"threadId", id_of(copy)}});
  EXPECT_EQ(source.at("source_project_name"), "Export");
  // The provider equals the origin given to project 1, the project of the copied thread.
  EXPECT_EQ(source.at("source_provider"), "grok");
}

TEST_F(LibraryCommands, AnnotationsFragmentsAndCurations) {
  exec("INSERT INTO projects (id, name, created_at) VALUES (1, 'Work', 't')");
  exec("INSERT INTO threads (id, project_id, title, created_at, origin) VALUES (2, 1, 'Thread', 't', 'manual')");
  exec("INSERT INTO sessions (id, thread_id, started_at) VALUES (3, 2, 't')");
  exec("INSERT INTO messages (id, session_id, role, content, created_at) VALUES (4, 3, 'user', 'hi', 't')");

  // Only the message is named; the thread is found from it: message 4 belongs to session 3, which
  // belongs to thread 2.
  Json note = ok("create_annotation", {{"targetType", "message"}, {"targetId", 4}, {"title", "Key"}, {"tags", "a,b"}});
  EXPECT_EQ(note.at("thread_id"), 2);
  EXPECT_EQ(note.at("kind"), "annotation");
  // Without a messageId the fragment stands for the whole thread, so its message_id is null.
  Json fragment = ok("create_memory_fragment", {{"projectId", 1}, {"threadId", 2}, {"title", "Whole thread"}});
  EXPECT_EQ(fragment.at("message_id"), nullptr);
  EXPECT_EQ(fragment.at("thread_title"), "Thread");
  // A null projectId sets no project filter. The annotation made above is not a fragment and stays
  // out of this list.
  EXPECT_EQ(ok("list_memory_fragments", {{"projectId", nullptr}}).size(), 1u);
  // The global list holds both kinds, the annotation and the fragment.
  EXPECT_EQ(ok("list_annotations_global", {{"filter", Json::object()}}).size(), 2u);
  // Tags match regardless of case: "B" finds the annotation tagged "a,b", while the fragment was
  // given no tags.
  EXPECT_EQ(ok("list_annotations_global", {{"filter", {{"tags", "B"}}}}).size(), 1u);
  EXPECT_EQ(ok("list_annotations_for_target", {{"targetType", "thread"}, {"targetId", 2}, {"kind", "fragment"}}).size(),
            1u);
  // Fragments are deleted through the annotation command and live in the same table, where only
  // the note on the message remains.
  ok("delete_annotation", {{"id", id_of(fragment)}});
  EXPECT_EQ(count("annotations"), 1);

  Json curation = ok("create_curation", {{"name", "Evidence"}, {"description", "why"}});
  int64_t c = id_of(curation);
  ok("add_curation_item", {{"curationId", c}, {"sourceMessageId", 4}, {"note", "n"}});
  // The same message may be added to a curation twice; this makes a second item and not an error.
  ok("add_curation_item", {{"curationId", c}, {"sourceMessageId", 4}, {"sortOrder", 7}});
  Json items = ok("list_curation_items", {{"curationId", c}});
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].at("project_name"), "Work");
  // Sends the two ids in reverse. Items are renumbered by their place in this list, starting from
  // 0, whatever sortOrder they were added with.
  ok("reorder_curation_items", {{"curationId", c}, {"orderedItemIds", {id_of(items[1]), id_of(items[0])}}});
  EXPECT_EQ(ok("list_curation_items", {{"curationId", c}})[0].at("sort_order"), 0);
  // A null description means no change, so "why" survives the rename.
  ok("update_curation", {{"id", c}, {"name", "Renamed"}, {"description", nullptr}});
  EXPECT_EQ(ok("list_curations")[0].at("description"), "why");
  // Leaves one of the two items in place, so the final count reaches zero only if deleting the
  // curation removes its items too.
  ok("remove_curation_item", {{"itemId", id_of(items[0])}});
  ok("delete_curation", {{"id", c}});
  EXPECT_EQ(count("curation_items"), 0);
}

// Every committed change to messages rebuilds the index, so search sees it at once.
TEST_F(LibraryCommands, MessageChangesReachTheIndexAtOnce) {
  int64_t p = id_of(ok("create_project", {{"name", "Work"}}));
  int64_t t = id_of(ok("create_manual_thread", {{"projectId", p}, {"title", "Draft"}}));
  // This message is never touched again. It shows that later changes leave other entries in the
  // index, where it is the one document left at the end.
  ok("append_message_to_thread", {{"threadId", t}, {"role", "user"}, {"content", "an ordinary line"}});
  int64_t m =
      id_of(ok("append_message_to_thread", {{"threadId", t}, {"role", "user"}, {"content", "the zanzibarish plan"}}));

  auto hits_for = [&](const std::string& query) {
    return ok("retrieve", {{"request", {{"query", query}}}}).at("hits");
  };
  // The invented word occurs in one message only, so a hit can come from no other row.
  Json hits = hits_for("zanzibarish");
  ASSERT_EQ(hits.size(), 1u) << hits;
  EXPECT_EQ(hits[0].at("message_id"), m);
  Json status = ok("get_index_status");
  EXPECT_EQ(status.at("needs_rebuild"), false);
  EXPECT_EQ(status.at("indexed_docs"), 2);

  ok("update_message_content", {{"messageId", m}, {"newContent", "the quokkaesque plan"}});
  // Checking the old word shows that the edit replaced the indexed text and did not just add the
  // new text beside it.
  EXPECT_TRUE(hits_for("zanzibarish").empty());
  EXPECT_EQ(hits_for("quokkaesque").size(), 1u);

  ok("delete_message", {{"messageId", m}});
  EXPECT_TRUE(hits_for("quokkaesque").empty());
  status = ok("get_index_status");
  EXPECT_EQ(status.at("needs_rebuild"), false);
  // Two documents were indexed before the deletion, so one must remain.
  EXPECT_EQ(status.at("indexed_docs"), 1);
}

}  // namespace
}  // namespace qm
