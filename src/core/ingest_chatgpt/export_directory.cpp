/*
 * Searches an export folder and its subfolders for a zip file whose name marks it as a ChatGPT
 * conversations archive. Folders still to visit wait on a stack, and a set of device and inode
 * pairs keeps a folder reached again through a link from being entered twice, so link cycles end.
 * A folder that cannot be read fails the whole search.
 */
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "core/ingest_chatgpt/entry_names.h"
#include "core/ingest_chatgpt/export_reader.h"
#include "core/unicode.h"

namespace qm::core::ingest_chatgpt {
namespace {

using FileId = std::pair<dev_t, ino_t>;

// The folder's identity when the path (following links) is a folder.
std::optional<FileId> folder_id(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return FileId{st.st_dev, st.st_ino};
}

}  // namespace

Result<std::filesystem::path> find_nested_conversations_zip(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> stack{folder};
  std::set<FileId> seen;
  if (auto id = folder_id(folder)) seen.insert(*id);
  while (!stack.empty()) {
    std::filesystem::path current = std::move(stack.back());
    stack.pop_back();
    std::error_code ec;
    std::filesystem::directory_iterator it(current, ec);
    if (ec) {
      return err("Failed to read export directory " + unicode::lossy_utf8(current.native()) + ": " + ec.message());
    }
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
      const std::filesystem::path& path = it->path();
      if (auto id = folder_id(path)) {
        if (seen.insert(*id).second) stack.push_back(path);
        continue;
      }
      // Returned at once, so a match in this folder wins over those in subfolders still on the
      // stack.
      if (is_zip_path(path) && is_chatgpt_conversation_zip_entry(unicode::lossy_utf8(path.native()))) return path;
    }
    // A failed increment leaves the iterator at the end, so only ec tells an error from a finished
    // listing.
    if (ec) return err(ec.message());
  }
  return err("Could not find a ChatGPT Conversations__*.zip file in export directory");
}

}  // namespace qm::core::ingest_chatgpt
