// Zip archives of an export, read in-process with libzip.
//
// Entry names are looked up exactly as listed or given, and every entry's size is checked against
// a cap before anything is inflated (and again while inflating, in case the archive lies), so a
// small archive cannot make the import allocate without bound. Error texts keep the prefixes
// "Failed to list zip entries: " and "Failed to read {entry} from zip: ".
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ai_import/json_text.h"
#include "core/result.h"

struct zip;

namespace qm::ai_import {

struct ZipLimits {
  // The most one entry may inflate to.
  uint64_t max_entry_bytes = uint64_t{4} << 30;
};

class ZipArchive {
 public:
  // Errors: "Failed to list zip entries: {}".
  static Result<ZipArchive> open(const std::filesystem::path& path, ZipLimits limits = {});
  // The same, failing with "Failed to read {entry} from zip: {}" for a caller that reads one entry.
  static Result<ZipArchive> open_for(const std::filesystem::path& path, std::string_view entry, ZipLimits limits = {});

  ZipArchive(ZipArchive&&) noexcept = default;
  ZipArchive& operator=(ZipArchive&&) noexcept = default;
  ~ZipArchive();

  // Entry names in archive order, directory entries ("name/") included.
  const std::vector<std::string>& entry_names() const { return names_; }

  // The size the entry declares it inflates to (reading it checks that it keeps to it), and the
  // bytes it takes in the archive.
  struct EntrySizes {
    uint64_t size = 0, compressed = 0;
  };
  Result<EntrySizes> entry_sizes(std::string_view entry);
  Result<std::string> read_bytes(std::string_view entry);
  // The entry as UTF-8 text, padded for the JSON reader; "Zip entry is not UTF-8 JSON: {}".
  Result<JsonText> read_text(std::string_view entry);

 private:
  friend class InflatingEntry;
  struct Closer {
    void operator()(zip* archive) const;
  };
  // Errors are libzip's text alone, for the caller to prefix.
  static Result<ZipArchive> open_unprefixed(const std::filesystem::path& path, ZipLimits limits);
  ZipArchive(std::unique_ptr<zip, Closer> archive, std::vector<std::string> names, ZipLimits limits)
      : archive_(std::move(archive)), names_(std::move(names)), limits_(limits) {}
  std::unique_ptr<zip, Closer> archive_;
  std::vector<std::string> names_;
  ZipLimits limits_;
};

// One entry inflated on a thread of its own a few steps ahead of its reader, into a few buffers
// that are used again and again, so inflating overlaps reading and memory stays small however
// large the entry. The archive must not be used otherwise while it lives.
class InflatingEntry {
 public:
  static Result<std::unique_ptr<InflatingEntry>> start(ZipArchive& archive, std::string_view entry);
  ~InflatingEntry();

  // What the entry says it inflates to.
  uint64_t size() const;

  // The next inflated bytes, at most `size` of them, at `out`: how many, 0 at the end, or the
  // entry's read error ("Failed to read {entry} from zip: {}"). A TextWindow source.
  Result<size_t> read(char* out, size_t size);

 private:
  InflatingEntry() = default;
  void run();

  struct State;
  std::unique_ptr<State> state_;
};

Result<std::vector<std::string>> list_zip_entries(const std::filesystem::path& archive, ZipLimits limits = {});
Result<std::string> read_zip_entry_bytes(const std::filesystem::path& archive, std::string_view entry,
                                         ZipLimits limits = {});

}  // namespace qm::ai_import
