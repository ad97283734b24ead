// What an import stores, pinned row by row: every table of the capsule (ids, order, texts, times,
// summaries) and the asset folder, after importing the sample exports and generated exports that
// reach every reading rule, and after imports that fail part way. The digests in
// stored_rows.golden were taken from the import as it first stood; a change to how the import
// reads or writes must leave them as they are. QM_WRITE_STORED_ROWS=1 rewrites the file.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <sstream>

#include "ai_import/import_capsule.h"
#include "core/crypto.h"
#include "support/export_fixtures.h"

namespace qm::ai_import {
namespace {

namespace fs = std::filesystem;

// Pins the result of an import by turning the whole capsule into digests. write_cases puts sample
// and generated exports on disk, and the test imports each into its own ImportCapsule.
// stored_digests then dumps the tables and the asset folder, with Normaliser replacing values that
// change between runs, and the lines are compared with those read_golden loaded. The generated
// inputs come from one random stream, so the order of calls to ExportWriter is part of the
// expected result.
fs::path golden_path() { return testing::source_dir() / "tests/ai_import/stored_rows.golden"; }
fs::path sample_exports() { return testing::source_dir() / ".." / "shared" / "testdata" / "exports"; }

// Exports built from a seed, so that the same bytes come out on every run.
class ExportWriter {
 public:
  // The C++ standard fixes the sequence mt19937_64 gives for a seed. It does not fix the output of
  // the library's distributions, which is why the numbers are reduced by hand in pick.
  explicit ExportWriter(uint64_t seed) : rng_(seed) {}

  // Gives 0 to n - 1. n must not be 0, as the remainder would be undefined.
  size_t pick(size_t n) { return static_cast<size_t>(rng_() % n); }
  // True about once in `in` calls, so chance(4) holds for a quarter of them. Each call uses up a
  // draw, whatever the answer.
  bool chance(size_t in) { return pick(in) == 0; }

  // A JSON string token whose text mixes escapes, multi-byte text and blanks.
  std::string text_token(size_t words) {
    static const char* const kPieces[] = {"deploy",
                                          "the",
                                          "cluster",
                                          "caf\\u00e9",
                                          "na\xc3\xafve",
                                          "\\\"quoted\\\"",
                                          "back\\\\slash",
                                          "a\\/b",
                                          "\\n",
                                          "\\t",
                                          "\\n\\n",
                                          "\\ud83d\\ude00",
                                          "\xe6\x97\xa5\xe6\x9c\xac",
                                          "\\u3000",
                                          "tab\t",
                                          "line\\r\\n",
                                          "100%",
                                          "_under_",
                                          "\\u0000",
                                          "x"};
    std::string out = "\"";
    // With 0 words the loop does not run and the result is the empty JSON string "".
    for (size_t i = 0; i < words; ++i) {
      if (i) out += pick(5) == 0 ? ", " : " ";
      out += kPieces[pick(sizeof kPieces / sizeof kPieces[0])];
    }
    // Raw tab above is not valid JSON inside a string: replace it with its escape.
    for (size_t at; (at = out.find('\t')) != std::string::npos;) out.replace(at, 1, "\\t");
    return out + "\"";
  }

  // Five of the nine draws give a date string, null, a huge number, a negative fraction or an
  // object. The other four give Unix seconds from 1600000000 to 1659999999, half of them with a
  // fraction.
  std::string time_value() {
    switch (pick(9)) {
      case 0: return "\"2024-01-01\"";
      case 1: return "null";
      case 2: return "1e20";
      case 3: return "-86400.75";
      case 4: return "{\"$date\": 5}";
      // 2020 to 2022: never the day the test runs, whose times count as the clock's.
      default: return std::to_string(1600000000 + pick(60000000)) + (chance(2) ? ".25" : "");
    }
  }

  std::string role() {
    static const char* const kRoles[] = {"user", "assistant", "system", "System", "tool", "", "USER", "Human"};
    return kRoles[pick(sizeof kRoles / sizeof kRoles[0])];
  }

  // Besides ordinary text of 2 to 41 words, this gives lists that are empty, hold blank text, hold
  // no strings, or have an object between two strings.
  std::string parts() {
    switch (pick(8)) {
      case 0: return "[]";
      case 1: return "[" + text_token(3) + ", {\"content_type\": \"image_asset_pointer\"}, " + text_token(2) + "]";
      case 2: return "[\"\"]";
      case 3: return "[\" \\n\\u3000 \"]";
      case 4: return "[7, null]";
      default: return "[" + text_token(2 + pick(40)) + "]";
    }
  }

  // One node; its message may lack any of its keys.
  std::string node(const std::string& id, const std::string& parent, bool has_parent) {
    std::string out = "\"" + id + "\": {\"id\": \"" + id + "\"";
    switch (pick(12)) {
      case 0: break;  // no message
      case 1: out += ", \"message\": null"; break;
      default: {
        out += ", \"message\": {";
        // The keys are collected first so that commas fall only between those present; if all
        // three are left out the message is {}.
        std::vector<std::string> keys;
        if (!chance(10)) keys.push_back(chance(10) ? "\"author\": {}" : "\"author\": {\"role\": \"" + role() + "\"}");
        if (!chance(10)) keys.push_back("\"content\": {\"content_type\": \"text\", \"parts\": " + parts() + "}");
        if (!chance(6)) keys.push_back("\"create_time\": " + time_value());
        for (size_t i = 0; i < keys.size(); ++i) out += (i ? ", " : "") + keys[i];
        out += "}";
      }
    }
    // A root either has a null parent or lacks the key. The children list stays empty even for
    // nodes that have children, so the tree can be followed only through the parent links.
    if (has_parent) out += ", \"parent\": \"" + parent + "\"";
    else if (chance(2)) out += ", \"parent\": null";
    return out + ", \"children\": []}";
  }

  // One conversation: a tree with side branches, sometimes a loop, a dangling start or no mapping.
  std::string chatgpt_conversation(size_t index) {
    // Each optional key below writes its own trailing comma. That works because the fixed keys at
    // the end are always written, so the object never closes on a comma.
    std::string out = "{";
    switch (pick(8)) {
      case 0: break;
      case 1: out += "\"title\": 12, "; break;
      case 2: out += "\"title\": \"\", "; break;
      default: out += "\"title\": " + text_token(1 + pick(4)) + ", ";
    }
    if (!chance(8)) out += "\"create_time\": " + time_value() + ", ";
    std::string prefix = "c" + std::to_string(index) + "-";
    // Gives 0 to 13 nodes. With 0 the mapping can be an empty object, and the starting node is
    // then normally "none", which does not exist.
    size_t nodes = pick(14);
    if (chance(12)) {
      out += "\"mapping\": [], ";
    } else if (!chance(12)) {
      out += "\"mapping\": {";
      for (size_t i = 0; i < nodes; ++i) {
        if (i) out += ", ";
        // Each node hangs below an earlier one, so there are side branches.
        size_t parent = i ? pick(i) : 0;
        // The root is passed its own id as parent, but has_parent is false for it, so that id is
        // not written.
        out += node(prefix + std::to_string(i), prefix + std::to_string(parent), i > 0);
      }
      // A node that is its own parent.
      if (nodes > 2 && chance(6)) out += ", \"" + prefix + "loop\": {\"parent\": \"" + prefix + "loop\"}";
      out += "}, ";
    }
    // Starts at one of the last three nodes: with 10 nodes that is number 9, 8 or 7. The min keeps
    // the subtraction from wrapping below zero when there are fewer than three. Nodes off the path
    // from there to the root are the side branches.
    std::string current = nodes ? prefix + std::to_string(nodes - 1 - pick(std::min<size_t>(nodes, 3))) : "none";
    // This draw is independent of the one that adds the loop node, so the start may lie in a loop
    // or point at a node that is not there.
    if (chance(10)) current = prefix + "loop";
    if (!chance(12)) out += "\"current_node\": \"" + current + "\", ";
    out += "\"safe_urls\": [], \"is_archived\": false}";
    return out;
  }

  // first_index goes into the node ids. The callers use separate ranges, such as 1000 to 5999 and
  // 20000 to 20029 for two files of one archive, so ids do not repeat between those files.
  std::string chatgpt_export(size_t conversations, size_t first_index = 0) {
    std::string out = "[\n";
    for (size_t i = 0; i < conversations; ++i) out += (i ? ",\n" : "") + chatgpt_conversation(first_index + i);
    return out + "\n]";
  }

  std::string claude_export(size_t conversations) {
    std::string out = "[";
    for (size_t c = 0; c < conversations; ++c) {
      if (c) out += ",";
      out += "{";
      if (!chance(6)) out += "\"name\": " + (chance(4) ? std::string("\"\"") : text_token(2)) + ", ";
      // The day is a single digit after a fixed 0, so pick(9) gives the valid days 01 to 09.
      if (!chance(6))
        out += chance(5) ? "\"created_at\": \"\", "
                         : "\"created_at\": \"2024-03-0" + std::to_string(1 + pick(9)) + "T10:00:00Z\", ";
      if (!chance(8)) {
        out += "\"chat_messages\": [";
        size_t messages = pick(6);
        for (size_t m = 0; m < messages; ++m) {
          if (m) out += ", ";
          out += "{";
          // A quarter of the messages have an empty text field and carry their words in content
          // blocks, between a thinking block and a blank text block.
          if (chance(4)) {
            out +=
                "\"text\": \"\", \"content\": [{\"type\": \"thinking\", \"thinking\": \"hm\"}, {\"type\": \"text\", "
                "\"text\": " +
                text_token(3) + "}, {\"type\": \"text\", \"text\": \"  \"}]";
          } else {
            out += "\"text\": " + text_token(pick(5));
          }
          // Of the messages that have a sender, about half are human, a quarter assistant and a
          // quarter have an empty name.
          if (!chance(5))
            out += std::string(", \"sender\": \"") + (chance(2) ? "human" : chance(2) ? "assistant" : "") + "\"";
          if (!chance(4))
            out += chance(5) ? ", \"created_at\": \"\""
                             : ", \"created_at\": \"2024-03-0" + std::to_string(1 + pick(9)) + "T11:00:00Z\"";
          out += "}";
        }
        out += "], ";
      }
      out += "\"uuid\": \"u" + std::to_string(c) + "\"}";
    }
    return out + "]";
  }

  // The default form has just three possible values, one second apart, so equal times within a
  // conversation are common. The other forms include a number that cannot be parsed, a plain date
  // and a bare 7.
  std::string grok_time() {
    switch (pick(6)) {
      case 0: return "{\"$date\": {\"$numberLong\": \"" + std::to_string(1700000000000 + pick(1000000)) + "\"}}";
      case 1: return "{\"$date\": {\"$numberLong\": \"x\"}}";
      case 2: return "{\"$date\": \"2024-05-0" + std::to_string(1 + pick(9)) + "\"}";
      case 3: return "\"2024-01-0" + std::to_string(1 + pick(3)) + "T00:00:00Z\"";
      case 4: return "7";
      default: return "{\"$date\": {\"$numberLong\": \"" + std::to_string(1700000000000 + pick(3) * 1000) + "\"}}";
    }
  }

  std::string grok_export(size_t conversations) {
    // The key "conversations" is written twice, first with a number and then with the array, so
    // the reader has to cope with a repeated key whose first value has the wrong type.
    std::string out = "{\"conversations\": 3, \"account\": {\"id\": 1}, \"conversations\": [";
    for (size_t c = 0; c < conversations; ++c) {
      if (c) out += ", ";
      out += "{";
      // A conversation may lack its header object altogether; its responses are still written.
      if (!chance(6)) {
        out += "\"conversation\": {";
        if (!chance(4)) out += "\"title\": " + text_token(2) + ", ";
        if (!chance(4)) out += "\"create_time\": " + grok_time() + ", ";
        out += "\"id\": \"g" + std::to_string(c) + "\"}, ";
      }
      out += "\"responses\": [";
      size_t responses = pick(7);
      for (size_t r = 0; r < responses; ++r) {
        std::string message = "{";
        if (!chance(6)) message += "\"message\": " + text_token(pick(4)) + ", ";
        if (!chance(5)) message += std::string("\"sender\": \"") + (chance(2) ? "human" : "ASSISTANT") + "\", ";
        if (!chance(5)) message += "\"create_time\": " + grok_time() + ", ";
        message += "\"n\": " + std::to_string(r) + "}";
        // About half of the messages are wrapped in a "response" object and the rest stand bare in
        // the array, mixed within one conversation.
        out += (r ? ", " : "") + (chance(2) ? "{\"response\": " + message + "}" : message);
      }
      out += "]}";
    }
    return out + "]}";
  }

 private:
  // Shared by all the methods, so one extra draw anywhere changes whatever is generated after it.
  std::mt19937_64 rng_;
};

// The name is also the heading of the case in the golden file, so it must be unique, and renaming
// it loses the recorded lines.
struct Case {
  std::string name;
  std::string provider;
  fs::path input;
};

// One cell as text that keeps its type: NULL, i:1, r:0.95, t:text (with \, | and line breaks
// escaped), b:hex.
std::string cell(sqlite3_stmt* stmt, int column) {
  switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_NULL: return "NULL";
    case SQLITE_INTEGER: return "i:" + std::to_string(sqlite3_column_int64(stmt, column));
    case SQLITE_FLOAT: {
      char buf[32];
      // 17 significant digits are enough to tell any two different doubles apart, so even a change
      // in the last bit alters the digest.
      std::snprintf(buf, sizeof buf, "r:%.17g", sqlite3_column_double(stmt, column));
      return buf;
    }
    case SQLITE_BLOB: {
      auto bytes = std::string(static_cast<const char*>(sqlite3_column_blob(stmt, column)),
                               static_cast<size_t>(sqlite3_column_bytes(stmt, column)));
      return "b:" + crypto::hex_lower(bytes);
    }
    default: {
      // The length comes from SQLite and not from a terminator, so text after an embedded NUL is
      // kept.
      std::string text(reinterpret_cast<const char*>(sqlite3_column_text(stmt, column)),
                       static_cast<size_t>(sqlite3_column_bytes(stmt, column)));
      std::string out = "t:";
      for (char c : text) {
        // Doubling the backslash keeps the escapes unambiguous: a line break becomes \n, while a
        // stored backslash followed by n becomes \\n. An escaped | cannot be mistaken for the
        // separator between cells.
        if (c == '\\' || c == '|') out += '\\';
        if (c == '\n') out += "\\n";
        else if (c == '\0') out += "\\0";
        else out += c;
      }
      return out;
    }
  }
}

// Times that the import took from the clock (they fall on the day it ran) become "<now>", the
// capsule's folder "<dir>", and the digest in the name of a nested archive's copy (its bytes hold
// the time it was zipped) "<digest>".
class Normaliser {
 public:
  // Takes several days because an import may run across midnight UTC. `dir` must not be empty: the
  // replacement loop would then find a match without end.
  Normaliser(std::string dir, std::vector<std::string> days) : dir_(std::move(dir)), days_(std::move(days)) {}
  std::string operator()(std::string text) const {
    for (size_t at; (at = text.find(dir_)) != std::string::npos;) text.replace(at, dir_.size(), "<dir>");
    static const std::regex kNestedCopy("(quillmere-chatgpt-conversations-)[0-9a-f]{16}");
    text = std::regex_replace(text, kNestedCopy, "$1<digest>");
    static const std::regex kTime(R"(\d{4}-\d\d-\d\d[T ]\d\d:\d\d:\d\d(\.\d+)?(Z|\+00:00)?)");
    std::string out;
    // The iterators point into `text`, so it must not change from here on; the result is built in
    // `out`.
    auto begin = std::sregex_iterator(text.begin(), text.end(), kTime);
    size_t last = 0;
    for (auto it = begin; it != std::sregex_iterator(); ++it) {
      const std::string found = it->str();
      // A time on another day belongs to the export and stays in the digest. Skipping it leaves
      // `last` where it was, so the next copy, or the one at the end, takes it along unchanged.
      if (std::find(days_.begin(), days_.end(), found.substr(0, 10)) == days_.end()) continue;
      out += text.substr(last, static_cast<size_t>(it->position()) - last) + "<now>";
      last = static_cast<size_t>(it->position()) + found.size();
    }
    return out + text.substr(last);
  }

 private:
  std::string dir_;
  std::vector<std::string> days_;
};

// The day is in UTC to match the times the pattern accepts, whose first ten characters are
// compared with it.
std::string utc_day() {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &utc);
  return buf;
}

// "name rows digest" for every table of the capsule that holds rows, and for its asset folder.
std::vector<std::string> stored_digests(const fs::path& db, const fs::path& assets, const Normaliser& normalise,
                                        std::string* dump_out) {
  std::vector<std::string> lines;
  sqlite3* raw = nullptr;
  EXPECT_EQ(sqlite3_open_v2(db.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  // SQLite usually hands out a connection even when opening fails, and that needs closing too.
  // Closing succeeds only once the statements are finalized, which each_row does before it
  // returns.
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> conn(raw, sqlite3_close);
  auto each_row = [&](const std::string& sql, auto&& row) {
    sqlite3_stmt* stmt = nullptr;
    // If the SQL does not compile, the test is marked as failed and stmt stays null; the loop is
    // then skipped and finalizing null does nothing.
    EXPECT_EQ(sqlite3_prepare_v2(raw, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sql;
    while (stmt && sqlite3_step(stmt) == SQLITE_ROW) row(stmt);
    sqlite3_finalize(stmt);
  };
  std::vector<std::string> tables;
  each_row("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name",
           [&](sqlite3_stmt* s) { tables.push_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0))); });
  for (const auto& table : tables) {
    std::string dump;
    size_t rows = 0;
    // Without an explicit order SQLite may return rows in any sequence, and the digest depends on
    // it. A table declared WITHOUT ROWID would fail to prepare here.
    each_row("SELECT * FROM \"" + table + "\" ORDER BY rowid", [&](sqlite3_stmt* s) {
      std::string line;
      for (int i = 0; i < sqlite3_column_count(s); ++i) line += (i ? "|" : "") + cell(s, i);
      // The digest is taken over normalised text; hashing first would fix the clock times and
      // folder names into it.
      dump += normalise(line) + "\n";
      ++rows;
    });
    // The readable dump lists empty tables as well, though they get no digest line.
    if (dump_out) *dump_out += "== " + table + "\n" + dump;
    // An empty table is left out: rows where there were none show as a line too many.
    if (rows) lines.push_back(table + " " + std::to_string(rows) + " " + crypto::sha256_hex(dump));
  }
  std::vector<std::string> files;
  if (fs::is_directory(assets)) {
    for (const auto& entry : fs::directory_iterator(assets)) {
      files.push_back(entry.path().filename().string() + " " + crypto::sha256_hex(testing::read_file(entry.path())));
    }
  }
  // directory_iterator promises no order, so the listing is sorted before it is hashed.
  std::sort(files.begin(), files.end());
  std::string listing;
  for (const auto& f : files) listing += f + "\n";
  if (dump_out) *dump_out += "== assets\n" + listing;
  // Written even when there is no asset folder, as a count of 0 and the digest of an empty text,
  // so an asset that appears or disappears changes this line.
  lines.push_back("assets " + std::to_string(files.size()) + " " + crypto::sha256_hex(listing));
  return lines;
}

// The inputs, written into `dir`: the sample exports as they are, and generated ones in every form
// the import takes (file, folder, archive with several conversation files and media, nested
// archive), large enough that the archive's text arrives in several steps while it is parsed.
std::vector<Case> write_cases(const fs::path& dir) {
  std::vector<Case> cases;
  // The samples are beside the repository in a full checkout only.
  const bool have_samples = fs::is_directory(sample_exports());
  for (const auto& [provider, file] : std::vector<std::pair<std::string, std::string>>{
           {"chatgpt", "chatgpt/librechat-chatgpt-tree.json"},
           {"chatgpt", "chatgpt/librechat-chatgpt-modern-export.json"},
           {"chatgpt", "chatgpt/owi-importer-gpt_example.json"},
           {"chatgpt", "chatgpt/owi-importer-invalid_unicode.json"},
           {"chatgpt", "chatgpt/polylogue-native-conversation-v1.json"},
           {"claude", "claude/owi-importer-claude_example.json"},
           {"claude", "claude/owi-importer-claude_thinking_example.json"},
           {"claude", "claude/polylogue-real-claude-with-attachments.json"},
           {"grok", "grok/owi-importer-grok_example.json"},
           {"grok", "grok/polylogue-origin-grok-export.json"},
       }) {
    // Without the samples these cases are dropped and the generated ones still run; their golden
    // entries are then simply not looked up.
    if (have_samples) cases.push_back({"sample " + file, provider, sample_exports() / file});
  }
  // One generator serves all the inputs below. Adding, removing or reordering a call to it changes
  // the later files and so their digests; a new case that needs generated data disturbs nothing if
  // it draws last.
  ExportWriter gen(20240501);
  const std::string small = gen.chatgpt_export(60);
  testing::write_file(dir / "chatgpt.json", small);
  cases.push_back({"chatgpt file", "chatgpt", dir / "chatgpt.json"});
  testing::write_file(dir / "folder" / "conversations.json", gen.chatgpt_export(40, 100));
  cases.push_back({"chatgpt folder", "chatgpt", dir / "folder"});

  // Above the reader's inflation step of 4 MiB, so parsing catches up with the arriving text.
  std::string large = gen.chatgpt_export(5000, 1000);
  // Covers a folder entry, an upper-case extension, the same bytes under two names, an image and a
  // text without extension, and an empty file. The mp4 text is given its length of 17 because it
  // starts with NUL bytes, and it is split after \x18 because the f that follows would be read as
  // another hex digit.
  std::vector<testing::ZipEntry> media = {
      {"dalle/", ""},
      {"file-1.png", testing::png_bytes(1)},
      {"photo.JPG", testing::png_bytes(2)},
      {"again/file-1-copy.png", testing::png_bytes(1)},
      {"prod-mc-asset-server/123/content", testing::jpeg_bytes(3)},
      {"prod-mc-asset-server/124/content", "just text"},
      {"empty.png", ""},
      {"clip.mp4", std::string("\0\0\0\x18"
                               "ftypmp42-clip",
                               17)},
      {"notes.txt", "not media"},
      {"odd.name.longext", testing::jpeg_bytes(4)},
  };
  // Three names of the conversations pattern in one archive: the plain one, a numbered one, and
  // one with an empty number that holds an empty array.
  std::vector<testing::ZipEntry> archive = {{"conversations.json", large},
                                            {"conversations-001.json", gen.chatgpt_export(30, 20000)},
                                            {"conversations-.json", "[]"}};
  archive.insert(archive.end(), media.begin(), media.end());
  testing::write_zip(dir / "chatgpt-export.zip", archive);
  cases.push_back({"chatgpt archive", "chatgpt", dir / "chatgpt-export.zip"});
  testing::write_zip(dir / "nested.zip",
                     {{"README.txt", "x"},
                      {"Conversations__abc.zip",
                       testing::zip_bytes({{"conversations.json", small}, {"nested.png", testing::png_bytes(9)}})}});
  cases.push_back({"chatgpt nested archive", "chatgpt", dir / "nested.zip"});

  // The keys are out of alphabetical order, and among the values are a number, a blank string and
  // an array entry that is no object.
  const std::string memories =
      R"([{"conversations_memory": "  Works on \"Quill\".\n", "project_memories": {"b": "second", "a": " first ",
      "c": 3, "d": "  "}}, 5, {"conversations_memory": "", "project_memories": {"z": "last"}}])";
  testing::write_zip(dir / "claude.zip", {{"conversations.json", gen.claude_export(300)},
                                          {"memories.json", memories},
                                          {"files/pic.gif", "GIF89a-pic"}});
  cases.push_back({"claude archive", "claude", dir / "claude.zip"});
  testing::write_file(dir / "claude.json", gen.claude_export(50));
  cases.push_back({"claude file", "claude", dir / "claude.json"});
  testing::write_zip(dir / "grok.zip", {{"export/ttl/30d/prod-grok-backend.json", gen.grok_export(300)},
                                        {"export/media/a.webp", std::string("RIFF\0\0\0\0WEBPVP8 x", 17)}});
  cases.push_back({"grok archive", "grok", dir / "grok.zip"});

  // Failures after many conversations were read: nothing of them may stay.
  testing::write_file(dir / "cut.json", large.substr(0, large.size() - 40));
  // Losing 40 bytes removes the closing bracket, so the error comes only after thousands of
  // complete conversations.
  cases.push_back({"chatgpt file cut short", "chatgpt", dir / "cut.json"});
  std::string bad_late = large;
  // The byte 0xFF cannot occur in UTF-8. It replaces one byte, so the length stays the same and
  // the fault lies 200 bytes before the end.
  bad_late.replace(bad_late.size() - 200, 1, "\xff");
  testing::write_zip(dir / "bad-utf8.zip", {{"conversations.json", bad_late}, {"a.png", testing::png_bytes(5)}});
  cases.push_back({"chatgpt archive with bad UTF-8 near its end", "chatgpt", dir / "bad-utf8.zip"});
  testing::write_zip(dir / "bad-second.zip", {{"conversations-001.json", small}, {"conversations.json", "[{]"}});
  cases.push_back({"chatgpt archive whose second file is not JSON", "chatgpt", dir / "bad-second.zip"});
  testing::write_zip(dir / "claude-bad-memories.zip",
                     {{"conversations.json", gen.claude_export(20)}, {"memories.json", "{not json"}});
  cases.push_back({"claude archive with bad memories", "claude", dir / "claude-bad-memories.zip"});
  // The export is complete before the extra bracket, so the error comes after the whole document
  // has been read.
  testing::write_file(dir / "grok-cut.json", gen.grok_export(20) + "]");
  cases.push_back({"grok file with trailing bracket", "grok", dir / "grok-cut.json"});
  return cases;
}

std::map<std::string, std::vector<std::string>> read_golden() {
  std::map<std::string, std::vector<std::string>> out;
  std::ifstream in(golden_path());
  std::string line, current;
  while (std::getline(in, line)) {
    if (line.starts_with("# ")) {
      current = line.substr(2);
      // Creates the entry even if no lines follow, so the case counts as recorded. If the file
      // cannot be opened the map stays empty, and the test reports the first case as not recorded.
      out[current];
    } else if (!line.empty()) {
      out[current].push_back(line);
    }
  }
  return out;
}

TEST(StoredRows, EveryImportStoresExactlyWhatItAlwaysHas) {
  testing::TempDir inputs;
  const std::vector<Case> cases = write_cases(inputs.path());
  // Only the presence of the variable counts; setting it to 0 rewrites the file too.
  const bool rewrite = std::getenv("QM_WRITE_STORED_ROWS") != nullptr;
  if (rewrite) {
    // The file is replaced as a whole, so a rewrite without the samples would drop their entries.
    ASSERT_TRUE(fs::is_directory(sample_exports())) << "the sample exports are needed at " << sample_exports().string();
  }
  auto golden = read_golden();
  std::string written;
  for (const auto& c : cases) {
    ImportCapsule capsule;
    // Taken before the import, and again after it for the Normaliser, so clock times on either
    // side of midnight are recognised.
    const std::string before = utc_day();
    auto summary = capsule.import(c.provider, c.input);
    Normaliser normalise(capsule.dir.path().string(), {before, utc_day()});
    // A failed import is pinned as well: its error text here, and whatever rows and assets it left
    // in the lines that follow.
    std::vector<std::string> lines = {"reply " + (summary.ok() ? "ok " + *summary : "error " + summary.error())};
    std::string dump;
    for (auto& l : stored_digests(capsule.db, capsule.assets, normalise, &dump)) lines.push_back(std::move(l));
    // Needed for the reply line, which may name the capsule's folder; the dumps were normalised
    // before they were hashed.
    for (auto& l : lines) l = normalise(l);
    if (rewrite) {
      written += "# " + c.name + "\n";
      for (const auto& l : lines) written += l + "\n";
      continue;
    }
    // Checked first because operator[] would add an empty entry for an unknown name and report a
    // confusing difference.
    ASSERT_TRUE(golden.count(c.name)) << "no stored rows recorded for " << c.name;
    // A digest tells which table differs but not how, so the start of the dump is printed with it.
    EXPECT_EQ(lines, golden[c.name]) << c.name << "; what it stored now:\n" << dump.substr(0, 4000);
  }
  if (rewrite) {
    // The temporary stream is flushed and closed at the end of this statement. The skip then keeps
    // a run that compared nothing from counting as a pass.
    std::ofstream(golden_path()) << written;
    GTEST_SKIP() << "wrote " << golden_path().string();
  }
}

}  // namespace
}  // namespace qm::ai_import
