/*
 * Builds export data in memory: message lists become JSON in a provider's shape, the export
 * functions print conversations as whole files, and bytes like these can be packed into zip
 * archives. write_zip takes an archive from open to close, and zip_bytes goes through it by way of
 * a temporary directory. The conversation builders share no state, so equal arguments give equal
 * JSON.
 */
#include "support/export_fixtures.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "support/test_support.h"

namespace qm::testing {
namespace {

using json::Json;

void add_entries(zip_t* archive, const std::vector<ZipEntry>& entries) {
  for (const auto& entry : entries) {
    // libzip frees the copy once the archive is written.
    void* copy = nullptr;
    // An empty entry keeps a null buffer with length 0 and a free flag of 0, so libzip has nothing
    // to release for it.
    if (!entry.bytes.empty()) {
      copy = std::malloc(entry.bytes.size());
      std::memcpy(copy, entry.bytes.data(), entry.bytes.size());
    }
    zip_source_t* source = zip_source_buffer(archive, copy, entry.bytes.size(), copy ? 1 : 0);
    // After a successful zip_file_add the archive owns the source. After a failed one it still
    // belongs to this function, and freeing it releases the copy as well.
    if (!source || zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
      if (source) zip_source_free(source);
      throw std::runtime_error("zip_file_add " + entry.name + ": " + zip_strerror(archive));
    }
  }
}

}  // namespace

void write_zip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries) {
  std::filesystem::create_directories(path.parent_path());
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!archive) throw std::runtime_error("zip_open " + path.string());
  add_entries(archive, entries);
  // libzip reads the entry buffers only at this point, which is why they must outlive add_entries.
  // A failed close leaves the handle open, and its message has to be copied before zip_discard
  // frees it.
  if (zip_close(archive) != 0) {
    std::string message = zip_strerror(archive);
    zip_discard(archive);
    throw std::runtime_error("zip_close: " + message);
  }
}

std::string zip_bytes(const std::vector<ZipEntry>& entries) {
  TempDir dir;
  write_zip(dir / "archive.zip", entries);
  return read_file(dir / "archive.zip");
}

std::string png_bytes(int seed) {
  // The explicit length of 16 keeps the zero bytes: 8 of signature, 4 of chunk length and the 4
  // letters IHDR. Without it the string would stop at the first zero.
  return std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + "png-payload-" + std::to_string(seed);
}

std::string jpeg_bytes(int seed) { return std::string("\xFF\xD8\xFF\xE0") + "jpeg-payload-" + std::to_string(seed); }

Json chatgpt_conversation(const std::string& title, const Json& create_time,
                          const std::vector<ExportMessage>& messages) {
  Json mapping = Json::object();
  mapping["root"] = Json{{"id", "root"}, {"message", nullptr}, {"parent", nullptr}};
  std::string parent = "root";
  // Nodes are linked both ways: each names the one before it as parent and is added to that node's
  // children. Two messages give root -> node-0 -> node-1 with current_node "node-1"; with no
  // messages current_node stays "root".
  for (size_t i = 0; i < messages.size(); ++i) {
    std::string id = "node-" + std::to_string(i);
    Json message = {{"id", id},
                    {"author", {{"role", messages[i].role}, {"name", nullptr}, {"metadata", Json::object()}}},
                    {"content", {{"content_type", "text"}, {"parts", Json::array({messages[i].text})}}}};
    // A message without a time lacks the key altogether, which differs from a null create_time.
    if (messages[i].time) message["create_time"] = *messages[i].time;
    mapping[id] = Json{{"id", id}, {"message", message}, {"parent", parent}, {"children", Json::array()}};
    // The root is built without a children key, so its list first appears here, with node-0.
    mapping[parent]["children"].push_back(id);
    parent = id;
  }
  return Json{{"title", title}, {"create_time", create_time}, {"mapping", mapping}, {"current_node", parent}};
}

Json claude_conversation(const std::string& name, const std::string& created_at,
                         const std::vector<ExportMessage>& messages) {
  Json list = Json::array();
  for (const auto& m : messages) {
    // The list size is read before the push, so the ids run m-0, m-1, m-2 within a conversation.
    Json message = {{"uuid", "m-" + std::to_string(list.size())}, {"text", m.text}, {"sender", m.role}};
    if (m.time) message["created_at"] = *m.time;
    list.push_back(message);
  }
  return Json{{"uuid", "c-" + name}, {"name", name}, {"created_at", created_at}, {"chat_messages", list}};
}

Json grok_conversation(const std::string& title, const Json& create_time, const std::vector<ExportMessage>& messages) {
  Json responses = Json::array();
  for (const auto& m : messages) {
    Json response = {{"message", m.text}, {"sender", m.role}};
    if (m.time) response["create_time"] = *m.time;
    responses.push_back(Json{{"response", response}});
  }
  return Json{{"conversation", {{"title", title}, {"create_time", create_time}}}, {"responses", responses}};
}

std::string chatgpt_export(const std::vector<Json>& conversations) { return json::dump_pretty(Json(conversations)); }
std::string claude_export(const std::vector<Json>& conversations) { return json::dump_pretty(Json(conversations)); }
std::string grok_export(const std::vector<Json>& conversations) {
  return json::dump_pretty(Json{{"conversations", Json(conversations)}});
}

void expect_error_text(const std::string& actual, const std::string& expected, const std::string& context) {
  // The prefix alone is not enough, as the actual text must be strictly longer. With "open: "
  // expected, "open: denied" passes and "open: " fails.
  if (expected.ends_with(": ")) {
    EXPECT_TRUE(actual.starts_with(expected)) << context << " -> " << actual;
    EXPECT_GT(actual.size(), expected.size()) << context << " -> " << actual;
  } else {
    EXPECT_EQ(actual, expected) << context;
  }
}

}  // namespace qm::testing
