// Decoding of command arguments and request records through test-only rows of the command table.
#include <gtest/gtest.h>

#include "main/command_table.h"
#include "main/dispatch.h"

namespace qm::commands {
namespace {

// Field order matters here, because the array form of the request is read by position: in
// [3,"ok",null,5,true,"n",[1,2]] the 5 lands in tokens and the list in ids. The two plain fields
// must be given, while an optional one left out of the object form comes back as null.
struct FinishRunRequest {
  int64_t run_id = 0;
  std::string status;
  std::optional<std::string> output_text;
  std::optional<int64_t> tokens;
  std::optional<bool> cached;
  // The outer optional says whether the key was given and the inner one whether its value was
  // null. The echoed reply prints null for both, so the cases below do not tell the two apart.
  std::optional<std::optional<std::string>> note;
  std::optional<std::vector<int64_t>> ids;
};
// Adding or removing a name changes the expected texts below: "with 7 elements" counts these
// names, and the array of eight values is refused because it has one too many.
QM_RECORD(FinishRunRequest, run_id, status, output_text, tokens, cached, note, ids)

Result<json::Json> echo_record(FinishRunRequest req) { return to_json(req); }

// Each parameter type brings its own decoding rule: a signed 64-bit range, a string, a 16-bit
// range that may be absent, and a number that may be absent or null. The reply spells out null for
// whatever was not given, so one fixed set of keys can be compared as text.
Result<json::Json> echo_scalars(int64_t id, std::string name, std::optional<uint16_t> port,
                                std::optional<std::optional<int64_t>> limit) {
  json::Json out = json::Json::object();
  out["id"] = id;
  out["name"] = name;
  out["port"] = port ? json::Json(*port) : json::Json(nullptr);
  // Both levels must hold a value before the double dereference. A limit of 7 passes both tests
  // and prints 7, while a missing limit stops at the first.
  out["limit"] = limit && *limit ? json::Json(**limit) : json::Json(nullptr);
  return out;
}

// The number is decoded but not used, which lets a bad argument and a closed capsule compete for
// the error. The state comes from the command context, so only "id" is named in the table.
Result<void> needs_capsule(capsule::SharedCapsuleState& state, int64_t) {
  // On failure this returns the error to the dispatcher unchanged, which is how "No open capsule"
  // reaches the reply.
  QM_TRY(auto path, capsule::current_db_path(state));
  (void)path;
  return {};
}

// Each tuple travels as a JSON array of exactly three elements. The middle one is a 32-bit float,
// so 0.1 must be written back as 0.1 and not with the extra digits it would show when widened to a
// double.
Result<std::vector<std::tuple<int64_t, std::optional<float>, std::optional<int64_t>>>> echo_triples(
    std::vector<std::tuple<int64_t, std::optional<float>, std::optional<int64_t>>> items) {
  return items;
}

Result<int64_t> always_fails() { return err("ERR_NOT_FOUND: nothing here"); }

// The names are matched by position to the parameters that come from JSON, so their order must
// follow the function signature. A swapped pair would decode each value under the wrong key.
CommandTable test_table() {
  return CommandTable({
      command("echo_record", &echo_record, {"req"}),
      command("echo_scalars", &echo_scalars, {"id", "name", "port", "limit"}),
      command("needs_capsule", &needs_capsule, {"id"}),
      command("echo_triples", &echo_triples, {"items"}),
      command("always_fails", &always_fails, {}),
  });
}

// Sends raw JSON text through the whole dispatch and returns the reply as text. The arguments stay
// unparsed up to the dispatcher, so a repeated key or the difference between 1 and 1.0 is still
// there to be judged. The state is new for each call and no path is set on it, so no capsule is
// open.
std::string run(const std::string& name, const std::string& args) {
  // Built on the first call and shared by the later ones, since the cases only read it.
  static const CommandTable table = test_table();
  capsule::SharedCapsuleState state;
  AppHandle app{"/nonexistent"};
  CommandContext ctx{state, app};
  return reply_envelope(dispatch_command(table, name, args, ctx));
}

// Arguments are decoded in parameter order and the first failure is the reply: {} lacks both id
// and name, yet only id is reported. Unknown keys such as extra are ignored. The range cases sit
// on the edges: 9223372036854775807 is accepted and one more is an invalid value, and likewise
// 65535 and 65536 for port.
TEST(ArgumentDecoding, ScalarArgumentsAndTheirTexts) {
  struct Case {
    const char* args;
    const char* reply;
  } cases[] = {
      {R"({"id":1,"name":"a"})", R"({"ok":{"id":1,"name":"a","port":null,"limit":null}})"},
      {R"({"id":9223372036854775807,"name":"a","extra":true})",
       R"({"ok":{"id":9223372036854775807,"name":"a","port":null,"limit":null}})"},
      {R"({"name":"a"})",
       R"({"error":"invalid args `id` for command `echo_scalars`: command echo_scalars missing required key id"})"},
      {R"({})",
       R"({"error":"invalid args `id` for command `echo_scalars`: command echo_scalars missing required key id"})"},
      {R"({"id":null,"name":"a"})",
       R"({"error":"invalid args `id` for command `echo_scalars`: invalid type: null, expected i64"})"},
      {R"({"id":1.0,"name":"a"})",
       R"({"error":"invalid args `id` for command `echo_scalars`: invalid type: floating point `1.0`, expected i64"})"},
      {R"({"id":9223372036854775808,"name":"a"})",
       R"({"error":"invalid args `id` for command `echo_scalars`: invalid value: integer `9223372036854775808`, expected i64"})"},
      {R"({"id":"1","name":"a"})",
       R"({"error":"invalid args `id` for command `echo_scalars`: invalid type: string \"1\", expected i64"})"},
      {R"({"id":1,"name":5})",
       R"({"error":"invalid args `name` for command `echo_scalars`: invalid type: integer `5`, expected a string"})"},
      {R"({"id":1,"name":[]})",
       R"({"error":"invalid args `name` for command `echo_scalars`: invalid type: a sequence, expected a string"})"},
      {R"({"id":1,"name":{}})",
       R"({"error":"invalid args `name` for command `echo_scalars`: invalid type: a map, expected a string"})"},
      {R"({"id":1,"name":true})",
       R"({"error":"invalid args `name` for command `echo_scalars`: invalid type: boolean `true`, expected a string"})"},
      {R"({"id":1,"name":"a","port":65535})", R"({"ok":{"id":1,"name":"a","port":65535,"limit":null}})"},
      {R"({"id":1,"name":"a","port":65536})",
       R"({"error":"invalid args `port` for command `echo_scalars`: invalid value: integer `65536`, expected u16"})"},
      {R"({"id":1,"name":"a","port":-1})",
       R"({"error":"invalid args `port` for command `echo_scalars`: invalid value: integer `-1`, expected u16"})"},
      {R"({"id":1,"name":"a","port":null,"limit":null})", R"({"ok":{"id":1,"name":"a","port":null,"limit":null}})"},
      {R"({"id":1,"name":"a","limit":7})", R"({"ok":{"id":1,"name":"a","port":null,"limit":7}})"},
      {R"({"id":1,"id":2,"name":"a"})",
       R"({"error":"invalid args `id` for command `echo_scalars`: duplicate field `id`"})"},
  };
  // The arguments are printed with a mismatch to identify the row, and the remaining rows still
  // run.
  for (const auto& c : cases) EXPECT_EQ(run("echo_scalars", c.args), c.reply) << c.args;
}

// The object form may leave out optional fields, but the array form may not: [3,"ok"] fails with
// length 2 although the five missing fields are optional. Errors inside the record carry the name
// of the argument, req, and not the path to the field, as the ids case shows.
TEST(ArgumentDecoding, RequestRecordsInObjectAndArrayForm) {
  const std::string prefix = "invalid args `req` for command `echo_record`: ";
  struct Case {
    const char* args;
    // An owning string, unlike in the scalar table, because the expected errors are joined from
    // the shared prefix at run time.
    std::string reply;
  } cases[] = {
      {R"({"req":{"run_id":3,"status":"ok","unknown":1}})",
       R"({"ok":{"run_id":3,"status":"ok","output_text":null,"tokens":null,"cached":null,"note":null,"ids":null}})"},
      {R"({"req":[3,"ok",null,5,true,"n",[1,2]]})",
       R"({"ok":{"run_id":3,"status":"ok","output_text":null,"tokens":5,"cached":true,"note":"n","ids":[1,2]}})"},
      {R"({"req":{"run_id":3,"status":"ok","note":null}})",
       R"({"ok":{"run_id":3,"status":"ok","output_text":null,"tokens":null,"cached":null,"note":null,"ids":null}})"},
      {R"({"req":{"status":"ok"}})", R"({"error":")" + prefix + R"(missing field `run_id`"})"},
      {R"({"req":[3,"ok"]})",
       R"({"error":")" + prefix + R"(invalid length 2, expected struct FinishRunRequest with 7 elements"})"},
      {R"({"req":[3,"ok",null,null,null,null,null,null]})",
       R"({"error":")" + prefix + R"(invalid length 8, expected fewer elements in array"})"},
      {R"({"req":"x"})",
       R"({"error":")" + prefix + R"(invalid type: string \"x\", expected struct FinishRunRequest"})"},
      {R"({"req":null})", R"({"error":")" + prefix + R"(invalid type: null, expected struct FinishRunRequest"})"},
      {R"({})", R"({"error":")" + prefix + R"(command echo_record missing required key req"})"},
      {R"({"req":{"run_id":3,"run_id":4,"status":"ok"}})", R"({"error":")" + prefix + R"(duplicate field `run_id`"})"},
      {R"({"req":{"run_id":3,"status":"ok","tokens":2.5}})",
       R"({"error":")" + prefix + R"(invalid type: floating point `2.5`, expected i64"})"},
      {R"({"req":{"run_id":3,"status":"ok","ids":[1,"x"]}})",
       R"({"error":")" + prefix + R"(invalid type: string \"x\", expected i64"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(run("echo_record", c.args), c.reply) << c.args;
}

TEST(ArgumentDecoding, FixedLengthTriplesAndFloats) {
  // The whole number 1 in the float position comes back as 1.0, which shows that it was decoded as
  // a float and not passed through.
  EXPECT_EQ(run("echo_triples", R"({"items":[[1,0.1,2],[2,null,null],[3,1,4]]})"),
            R"({"ok":[[1,0.1,2],[2,null,null],[3,1.0,4]]})");
  // An optional element may be null but may not be left out, so a pair is refused even though its
  // missing third element is optional.
  EXPECT_EQ(
      run("echo_triples", R"({"items":[[1,0.1]]})"),
      R"({"error":"invalid args `items` for command `echo_triples`: invalid length 2, expected a tuple of size 3"})");
  EXPECT_EQ(run("echo_triples", R"({"items":[[1,"a",2]]})"),
            R"({"error":"invalid args `items` for command `echo_triples`: invalid type: string \"a\", expected f32"})");
}

// No capsule is open in any of these calls, so the reply shows which check came first: without id
// the argument error wins, and with id the command runs and reports the capsule.
TEST(ArgumentDecoding, DecodingWinsOverCapsuleStateAndErrorsAreStrings) {
  EXPECT_EQ(
      run("needs_capsule", R"({})"),
      R"({"error":"invalid args `id` for command `needs_capsule`: command needs_capsule missing required key id"})");
  EXPECT_EQ(run("needs_capsule", R"({"id":1})"), R"({"error":"No open capsule"})");
  EXPECT_EQ(run("always_fails", R"({})"), R"({"error":"ERR_NOT_FOUND: nothing here"})");
  // Command names are matched with their case, so the capital A makes this an unknown command.
  EXPECT_EQ(run("Always_fails", R"({})"), R"({"error":"Command Always_fails not found"})");
}

// A bytes payload has no keys to look up, so the first parameter already fails. The table is
// called directly because the run helper accepts only JSON text.
TEST(ArgumentDecoding, BytesPayloadIsRefused) {
  static const CommandTable table = test_table();
  capsule::SharedCapsuleState state;
  AppHandle app{"/nonexistent"};
  CommandContext ctx{state, app};
  auto reply = table.dispatch("echo_scalars", Payload::bytes(), ctx);
  // Stops the test here if there is no reply, since the next check dereferences it.
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(
      reply->error,
      "invalid args `id` for command `echo_scalars`: command echo_scalars expected a value for key id but the IPC "
      "call used a bytes payload");
}

// An exception that leaves the scope while the lock is held marks the state for good: later
// readers get the poisoned error instead of a state that may be half changed.
TEST(CapsuleState, PoisonedAfterAHolderFails) {
  capsule::SharedCapsuleState state;
  EXPECT_EQ(capsule::current_db_path(state).error(), "No open capsule");
  try {
    // The guard must be a named local so that it is still held at the throw and is released by the
    // unwinding.
    auto held = state.lock();
    ASSERT_TRUE(held.ok());
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  // The same call answered "No open capsule" before the throw, so the poisoned check takes
  // precedence over the missing path.
  EXPECT_EQ(capsule::current_db_path(state).error(), "Capsule state poisoned");
  EXPECT_EQ(capsule::get_capsule_status(state).error(), "Capsule state poisoned");
}

// The byte 0xff cannot occur in UTF-8, so the path is reported with the replacement character, EF
// BF BD, in its place. The time is 1767225600 seconds, the start of 2026 in UTC, plus 120 ms,
// hence .120.
TEST(CapsuleState, StatusReportsPathLossilyAndTimeWithZ) {
  capsule::CapsuleRuntimeState raw;
  raw.path = std::filesystem::path("/data/caps\xff.db");
  raw.opened_at = Timestamp{std::chrono::seconds(1767225600)} + std::chrono::milliseconds(120);
  auto status = capsule::cmd_get_capsule_status(raw);
  EXPECT_EQ(json::dump_compact(to_json(status)),
            "{\"is_open\":true,\"path\":\"/data/caps\xEF\xBF\xBD.db\",\"opened_at\":\"2026-01-01T00:00:00.120Z\"}");
}

// The fraction is left out when it is zero and otherwise has three, six or nine digits, the fewest
// that lose nothing. 1500 microseconds is 1.5 ms, which three digits cannot hold, so it prints as
// .001500, and 7 ns needs all nine.
TEST(Timestamps, FractionInGroupsOfThree) {
  Timestamp base{std::chrono::seconds(1767225600)};
  EXPECT_EQ(format_rfc3339(base), "2026-01-01T00:00:00+00:00");
  EXPECT_EQ(format_rfc3339(base + std::chrono::microseconds(1500)), "2026-01-01T00:00:00.001500+00:00");
  EXPECT_EQ(format_rfc3339(base + std::chrono::nanoseconds(7), UtcSuffix::z), "2026-01-01T00:00:00.000000007Z");
}

}  // namespace
}  // namespace qm::commands
