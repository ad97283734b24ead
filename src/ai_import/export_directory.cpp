/*
 * Searches a chosen export folder for a nested conversations archive without following links that
 * lead out of it. Folders wait on a stack and are known by device and inode, so each is searched
 * once whatever path leads to it. The check that a path stays inside compares resolved paths, so
 * both sides must be canonical before they are compared.
 */
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "ai_import/entry_names.h"
#include "ai_import/export_reader.h"
#include "core/unicode.h"

namespace qm::ai_import {
namespace {

using FileId = std::pair<dev_t, ino_t>;

// The folder's identity when the path (following links) is a folder.
std::optional<FileId> folder_id(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return FileId{st.st_dev, st.st_ino};
}

bool is_within(const std::filesystem::path& root, const std::filesystem::path& path) {
  // Compares whole components, not characters: "/a/bc" is not within "/a/b". The root counts as
  // within itself.
  auto [r, p] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  return r == root.end();
}

// An entry that is a link counts only when where it leads stays inside the chosen folder: a link
// to "/" once had the search walk the whole file system and take an archive found elsewhere.
bool stays_inside(const std::filesystem::path& root, const std::filesystem::directory_entry& entry) {
  std::error_code ec;
  // An entry that is not a link passes; one whose type cannot be read does not.
  if (!entry.is_symlink(ec) || ec) return !ec;
  const std::filesystem::path target = std::filesystem::canonical(entry.path(), ec);
  return !ec && is_within(root, target);
}

std::string export_folder_text(const std::filesystem::path& folder) { return unicode::lossy_utf8(folder.native()); }

}  // namespace

bool lies_inside(const std::filesystem::path& folder, const std::filesystem::path& path) {
  std::error_code ec;
  const std::filesystem::path root = std::filesystem::canonical(folder, ec);
  if (ec) return false;
  const std::filesystem::path target = std::filesystem::canonical(path, ec);
  return !ec && is_within(root, target);
}

Result<std::filesystem::path> find_nested_conversations_zip(const std::filesystem::path& folder) {
  std::error_code root_ec;
  const std::filesystem::path root = std::filesystem::canonical(folder, root_ec);
  if (root_ec) return err("Failed to read export directory " + export_folder_text(folder) + ": " + root_ec.message());
  // Starts from the folder as it was given, not from `root`, so the path returned keeps the
  // caller's spelling.
  std::vector<std::filesystem::path> stack{folder};
  std::set<FileId> seen;
  // The start folder is marked too, so a link back to it does not have it searched again.
  if (auto id = folder_id(folder)) seen.insert(*id);
  while (!stack.empty()) {
    std::filesystem::path current = std::move(stack.back());
    stack.pop_back();
    std::error_code ec;
    std::filesystem::directory_iterator it(current, ec);
    if (ec) return err("Failed to read export directory " + export_folder_text(current) + ": " + ec.message());
    // A failed increment sets `ec` and makes the iterator equal to the end, so the error is looked
    // at after the loop.
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
      const std::filesystem::path& path = it->path();
      if (!stays_inside(root, *it)) continue;
      // Tested before the name, so a folder called "chatgpt.zip" is searched and not taken for an
      // archive. Subfolders wait until all entries of this folder have been looked at.
      if (auto id = folder_id(path)) {
        if (seen.insert(*id).second) stack.push_back(path);
        continue;
      }
      // The whole path is tested, so "/x/chatgpt/a.zip" fits through its folder. The first match
      // wins, in the order the directory lists its entries.
      if (is_zip_path(path) && is_chatgpt_conversation_zip_entry(unicode::lossy_utf8(path.native()))) return path;
    }
    if (ec) return err(ec.message());
  }
  return err("Could not find a ChatGPT Conversations__*.zip file in export directory: " + export_folder_text(folder));
}

}  // namespace qm::ai_import
