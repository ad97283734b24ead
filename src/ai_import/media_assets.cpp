/*
 * Moves media from an export archive into the capsule's asset folder in two phases.
 * stage_zip_media() picks entries by name, checks their declared sizes, reads them, settles their
 * type and stages each under a name made from its hash, without touching the database.
 * record_staged_media() then writes the rows and publishes the files. StagedMedia's state links
 * the two, and its destructor undoes the staging unless publishing succeeded. An entry that breaks
 * a size limit is skipped and reported, whereas a read, disk space or write error ends the
 * staging.
 */
#include "ai_import/media_assets.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>

#include "ai_import/entry_names.h"
#include "ai_import/staged_files.h"
#include "core/file_io.h"
#include "core/unicode.h"

namespace qm::ai_import {
namespace {

// OR IGNORE skips a row that would break a uniqueness constraint instead of failing the statement.
constexpr std::string_view kInsertAsset =
    "INSERT OR IGNORE INTO source_assets (source_provider, source_export, source_path, file_name, mime_type, sha256, "
    "size_bytes, stored_path) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";

bool starts_with_bytes(std::string_view bytes, std::string_view prefix, size_t at = 0) {
  // The length is tested first because substr() throws when its start lies past the end.
  return bytes.size() >= at + prefix.size() && bytes.substr(at, prefix.size()) == prefix;
}

// The stored file's extension: the entry's own when it is short and UTF-8, else the type's.
std::string extension_for(std::string_view entry, const std::string& mime) {
  auto name = final_component(entry).value_or(entry);
  auto dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    std::string_view ext = name.substr(dot + 1);
    // The entry's own extension wins even over a type found from the bytes: photo.JPEG is stored
    // as jpeg, while a six-letter extension such as .backup falls through to the table.
    if (!ext.empty() && ext.size() <= 5 && unicode::is_valid_utf8(ext)) return unicode::ascii_lower(ext);
  }
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kByType{{
      {"image/png", "png"},
      {"image/jpeg", "jpg"},
      {"image/webp", "webp"},
      {"image/gif", "gif"},
      {"image/bmp", "bmp"},
      {"image/svg+xml", "svg"},
      {"video/mp4", "mp4"},
      {"video/webm", "webm"},
      {"video/quicktime", "mov"},
      {"video/ogg", "ogv"},
      {"video/x-matroska", "mkv"},
      {"video/x-msvideo", "avi"},
  }};
  for (const auto& [type, ext] : kByType) {
    if (type == mime) return std::string(ext);
  }
  return "bin";
}

// The folder 0700 like the capsule, also when an earlier version made it wider.
Status create_folder(const std::filesystem::path& dir) {
  QM_CHECK(create_private_dirs(dir));
  if (::chmod(dir.c_str(), 0700) != 0) return err(os_error_text(errno));
  return {};
}

// A cheap test on the name that decides what is worth inflating; the real type is settled once the
// bytes are read.
bool is_candidate(const std::string& entry) {
  std::string lower = unicode::ascii_lower(entry);
  return mime_for_path(lower) || lower.find("asset-server") != std::string::npos;
}

Result<uint64_t> statvfs_free_bytes(const std::filesystem::path& path) {
  struct statvfs st {};
  if (::statvfs(path.c_str(), &st) != 0) return err(os_error_text(errno));
  // f_bavail counts the blocks open to unprivileged users, in units of f_frsize. The cast makes
  // the product 64-bit.
  return static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
}

// The free space where the folder is, or will be once it is made.
Result<uint64_t> free_bytes_at(std::filesystem::path path, const MediaLimits& limits) {
  std::error_code ec;
  // statvfs() needs an existing path, so this climbs to the nearest existing ancestor. It stops at
  // the root, which is its own parent, or when a relative path has no parent left.
  while (!std::filesystem::exists(path, ec) && path.has_parent_path() && path.parent_path() != path) {
    path = path.parent_path();
  }
  return limits.free_bytes ? limits.free_bytes(path) : statvfs_free_bytes(path);
}

// Why an entry of `sizes` may not be read, or nothing; `budget` is what the import's media may
// still inflate to.
std::optional<std::string> refusal(const std::string& entry, ZipArchive::EntrySizes sizes, uint64_t budget,
                                   uint64_t archive_bytes, const MediaLimits& limits) {
  const std::string name = "\"" + unicode::lossy_utf8(entry) + "\"";
  // An entry may declare zero compressed bytes; counting at least one avoids a division by zero.
  const uint64_t compressed = std::max<uint64_t>(sizes.compressed, 1);
  // The quotient rounds down, and reaching entry_ratio is enough to refuse. With a ratio of 200
  // and 10 compressed bytes, 1999 bytes give 199 and pass, while 2000 are refused if that is above
  // small_entry_bytes. Entries up to that size are exempt from the ratio.
  if (sizes.size > limits.small_entry_bytes && sizes.size / compressed >= limits.entry_ratio) {
    return name + " inflates to " + std::to_string(sizes.size) + " bytes from " + std::to_string(sizes.compressed) +
           ", more than " + std::to_string(limits.entry_ratio) + " times its size in the archive";
  }
  if (sizes.size > budget) {
    return name + " inflates to " + std::to_string(sizes.size) + " bytes, past what the media of an archive of " +
           std::to_string(archive_bytes) + " bytes may inflate to";
  }
  return std::nullopt;
}

uint64_t media_budget(uint64_t archive_bytes, const MediaLimits& limits) {
  const uint64_t ratio = std::max<uint64_t>(limits.archive_ratio, 1);
  const uint64_t most = limits.max_total_bytes;
  // Comparing by division keeps the product below from overflowing. With a ratio of 10 and a
  // maximum of 1000, an archive of 100 bytes gets the full 1000; one of 50 gets 500 plus
  // small_entry_bytes, capped at 1000.
  if (archive_bytes >= most / ratio) return most;
  return std::min(most, archive_bytes * ratio + limits.small_entry_bytes);
}

Status check_free_space(const std::filesystem::path& folder, uint64_t size, const MediaLimits& limits) {
  QM_TRY(uint64_t free, free_bytes_at(folder, limits));
  // The first comparison keeps the unsigned subtraction from wrapping. With 100 bytes free, 30 to
  // write and 80 to keep, 70 would remain, so the write is refused.
  if (free >= size && free - size >= limits.keep_free_bytes) return {};
  return err("Not enough free space for the media of this export in " + unicode::lossy_utf8(folder.native()) + ": " +
             std::to_string(size) + " bytes to write with " + std::to_string(free) + " bytes free, and " +
             std::to_string(limits.keep_free_bytes) + " bytes must stay free");
}

// One row to be written for one archive entry. Entries with the same bytes and extension share a
// digest and a stored_path.
struct Asset {
  std::string source_path, file_name, mime, digest, stored_path;
  int64_t size = 0;
};

}  // namespace

struct StagedMedia::State {
  explicit State(const std::filesystem::path& dir) : files(dir), folder(dir) {}
  StagedFiles files;
  std::filesystem::path folder;
  bool folder_existed = false;
  // Tells the destructor that there is nothing to undo: set before staging begins and again once
  // the files are in place.
  bool published = false;
  std::string provider, source_export;
  std::vector<Asset> assets;  // in the archive's order
  std::vector<std::string> refused;
};

StagedMedia::StagedMedia(std::unique_ptr<State> state) : state_(std::move(state)) {}
StagedMedia::StagedMedia(StagedMedia&&) noexcept = default;

StagedMedia::~StagedMedia() {
  // A moved-from object has no state and must not undo what its successor now owns.
  if (!state_ || state_->published) return;
  // The staged files have to go first, because rmdir() only removes an empty folder.
  state_->files.drop();
  // A failed import keeps nothing: not even the folder it made (rmdir leaves a folder with files).
  if (!state_->folder_existed) ::rmdir(state_->folder.c_str());
}

namespace {

Status stage_entries(ZipArchive& zip, StagedMedia::State& st, uint64_t archive_bytes, const MediaLimits& limits) {
  uint64_t budget = media_budget(archive_bytes, limits);
  for (const auto& entry : zip.entry_names()) {
    if (!is_candidate(entry)) continue;
    QM_TRY(ZipArchive::EntrySizes sizes, zip.entry_sizes(entry));
    if (auto why = refusal(entry, sizes, budget, archive_bytes, limits)) {
      // A refused entry takes nothing from the budget, so later, smaller ones may still fit.
      st.refused.push_back(std::move(*why));
      continue;
    }
    // Charged before reading and kept even if the entry proves not to be media, since it is
    // inflated either way. refusal() has ensured that the size fits, so this cannot wrap.
    budget -= sizes.size;
    QM_TRY(std::string bytes, zip.read_bytes(entry));
    // The bytes decide first and the name is only a fallback, which SVG needs as it has no
    // signature here. The prefix test drops the generic type of names ending in /content, so such
    // entries count only when their bytes are recognised.
    std::optional<std::string> mime = sniff_media_mime(bytes);
    if (!mime) {
      auto by_name = mime_for_path(entry);
      if (by_name && (by_name->starts_with("image/") || by_name->starts_with("video/"))) mime = by_name;
    }
    if (!mime || bytes.empty()) continue;
    std::string digest = hex_hash(bytes);
    std::string stored_name = digest + "." + extension_for(entry, *mime);
    // Content already held under this name is not written again, but the entry still gets its own
    // asset below.
    if (!st.files.has(stored_name)) {
      // Checked before each write because earlier ones used up space. The folder is made only now,
      // so an archive without usable media creates none.
      QM_CHECK(check_free_space(st.folder, bytes.size(), limits));
      QM_CHECK(create_folder(st.folder));
      QM_CHECK(st.files.stage(stored_name, bytes));
    }
    auto file_name = final_component(entry);
    st.assets.push_back({entry, file_name && unicode::is_valid_utf8(*file_name) ? std::string(*file_name) : "asset",
                         *mime, std::move(digest), unicode::lossy_utf8((st.folder / stored_name).native()),
                         static_cast<int64_t>(bytes.size())});
  }
  // The files are on disk before any row that names them can commit.
  return st.files.flush();
}

}  // namespace

std::optional<std::string> mime_for_path(std::string_view name) {
  std::string lower = unicode::ascii_lower(name);
  // The shortest suffix in the table has four characters, so shorter names cannot match.
  if (lower.size() < 4) return std::nullopt;
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kBySuffix{{
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".webp", "image/webp"},
      {".gif", "image/gif"},
      {".bmp", "image/bmp"},
      {".svg", "image/svg+xml"},
      {"/content", "application/octet-stream"},
      {".mp4", "video/mp4"},
      {".m4v", "video/mp4"},
      {".webm", "video/webm"},
      {".mov", "video/quicktime"},
      {".ogv", "video/ogg"},
      {".ogg", "video/ogg"},
      {".mkv", "video/x-matroska"},
      {".avi", "video/x-msvideo"},
  }};
  for (const auto& [suffix, type] : kBySuffix) {
    if (lower.ends_with(suffix)) return std::string(type);
  }
  return std::nullopt;
}

std::optional<std::string> sniff_media_mime(std::string_view b) {
  if (starts_with_bytes(b, "\x89PNG\r\n\x1a\n")) return "image/png";
  if (starts_with_bytes(b, "\xFF\xD8\xFF")) return "image/jpeg";
  if (starts_with_bytes(b, "GIF87a") || starts_with_bytes(b, "GIF89a")) return "image/gif";
  // RIFF also wraps other formats such as WAV and AVI, so the form type at byte 8 has to match
  // too.
  if (b.size() >= 13 && starts_with_bytes(b, "RIFF") && starts_with_bytes(b, "WEBP", 8)) return "image/webp";
  // ISO media files open with a four-byte box size, so the marker sits at byte 4. The brand after
  // it is not read: a .mov file that starts this way is reported as video/mp4.
  if (b.size() >= 13 && starts_with_bytes(b, "ftyp", 4)) return "video/mp4";
  // This is the EBML header that WebM shares with Matroska, so an .mkv file is reported as
  // video/webm too.
  if (starts_with_bytes(b, "\x1A\x45\xDF\xA3")) return "video/webm";
  if (starts_with_bytes(b, "OggS")) return "video/ogg";
  return std::nullopt;
}

std::filesystem::path capsule_asset_dir(const std::filesystem::path& db_path) {
  std::filesystem::path parent = db_path.parent_path();
  // A bare file name has no parent: capsule.db gives ./capsule.assets.
  if (parent.empty()) parent = ".";
  std::string stem = db_path.stem().string();
  if (!unicode::is_valid_utf8(stem)) stem = "capsule";
  return parent / (stem + ".assets");
}

Result<StagedMedia> stage_zip_media(const std::filesystem::path& db_path, std::string_view provider,
                                    const std::optional<std::filesystem::path>& media_archive, ZipLimits limits,
                                    const MediaLimits& media_limits) {
  auto state = std::make_unique<StagedMedia::State>(capsule_asset_dir(db_path));
  state->published = true;  // nothing to undo until a file is staged
  StagedMedia staged(std::move(state));
  // Refers to the heap object, so it stays valid when the StagedMedia around it is moved.
  StagedMedia::State& st = *staged.state_;
  if (!media_archive || !is_zip_path(*media_archive)) return staged;
  QM_TRY(ZipArchive zip, ZipArchive::open(*media_archive, limits));
  std::error_code size_ec;
  const uint64_t archive_bytes = std::filesystem::file_size(*media_archive, size_ec);
  if (size_ec) return err("Failed to list zip entries: " + size_ec.message());
  std::string archive_text = unicode::lossy_utf8(media_archive->native());
  auto archive_name = final_component(media_archive->native());
  st.provider = std::string(provider);
  st.source_export = archive_name && unicode::is_valid_utf8(*archive_name) ? std::string(*archive_name) : archive_text;
  std::error_code ec;
  // Noted before staging, which may create the folder; the destructor removes only a folder that
  // was not there before.
  st.folder_existed = std::filesystem::exists(st.folder, ec);
  // Cleared before staging starts, so that an error return on the next line makes the destructor
  // clean up what was already written.
  st.published = false;
  QM_CHECK(stage_entries(zip, st, archive_bytes, media_limits));
  return staged;
}

Result<MediaImport> record_staged_media(sqlite::Connection& conn, StagedMedia& staged) {
  // The object must not have been moved from, as its state is used unchecked.
  StagedMedia::State& st = *staged.state_;
  MediaImport out;
  out.refused = st.refused;
  if (!st.assets.empty()) {
    QM_TRY(sqlite::Statement insert, conn.prepare(kInsertAsset));
    for (const auto& a : st.assets) {
      QM_CHECK(insert.reset());
      insert.bind_all(st.provider, st.source_export, a.source_path, a.file_name, a.mime, a.digest, a.size,
                      a.stored_path);
      QM_TRY(bool row, insert.step());
      (void)row;
      // Counts the entries handled, including those whose row was ignored as already present.
      ++out.recorded;
    }
  }
  // Publishing comes after every row has been written, so a failed insert leaves the files merely
  // staged and the destructor discards them. Once the flag is set the files stay, whatever becomes
  // of the caller's transaction.
  QM_CHECK(st.files.publish());
  st.published = true;
  return out;
}

}  // namespace qm::ai_import
