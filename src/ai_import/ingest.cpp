#include "ai_import/ingest.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

#include "ai_import/claude_memories.h"
#include "ai_import/conversation_pipe.h"
#include "ai_import/export_reader.h"
#include "ai_import/import_writer.h"
#include "ai_import/media_assets.h"
#include "ai_import/staged_files.h"
#include "ai_import/temp_archive.h"
#include "core/unicode.h"

namespace qm::ai_import {
namespace {

struct ProviderNames {
  Provider provider;
  std::string_view name;
  std::string_view label;
};
// In the order of the enumeration.
constexpr ProviderNames kProviders[] = {
    {Provider::chatgpt, "chatgpt", "ChatGPT"},
    {Provider::claude, "claude", "Claude"},
    {Provider::grok, "grok", "Grok"},
};

class Stopwatch {
 public:
  // Seconds since the last lap, or since the watch was made.
  double lap() {
    auto now = std::chrono::steady_clock::now();
    double seconds = std::chrono::duration<double>(now - last_).count();
    last_ = now;
    return seconds;
  }

 private:
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

// What the reading thread may be ahead of the writing one, in bytes of text.
constexpr size_t kReadAheadBytes = size_t{8} << 20;

// Reads the export on a thread of its own while this thread writes each conversation read.
Result<ExportRead> read_while_writing(Provider provider, const std::filesystem::path& input, ZipLimits limits,
                                      const MediaArchiveFound& media_found,
                                      const std::function<Status(const ImportedConversation&)>& write) {
  ConversationPipe pipe(kReadAheadBytes);
  std::optional<Result<ExportRead>> read;
  std::thread reader([&] {
    read.emplace(read_export(
        provider, input, limits, [&pipe](ImportedConversation& c) { return pipe.push(c); }, media_found));
    pipe.close();
  });
  Status written;
  while (auto conversation = pipe.pop()) {
    written = write(*conversation);
    if (!written.ok()) {
      pipe.give_up();
      break;
    }
    pipe.recycle(std::move(*conversation));
  }
  reader.join();
  // The writing went in export order, so its error came before anything the reader met later.
  if (!written.ok()) return std::move(written).take_error();
  return std::move(*read);
}

// Reads and writes out an archive's media on a thread of its own, while the conversations are
// read and written; only their rows wait for the end.
class BackgroundMedia {
 public:
  BackgroundMedia(const std::filesystem::path& db_path, std::string_view provider, const ImportOptions& options)
      : db_path_(db_path), provider_(provider), options_(options) {}
  BackgroundMedia(const BackgroundMedia&) = delete;
  BackgroundMedia& operator=(const BackgroundMedia&) = delete;
  ~BackgroundMedia() {
    if (thread_.joinable()) thread_.join();
  }

  // As soon as the archive is known (only the first archive counts).
  void start(const std::filesystem::path& archive) {
    if (thread_.joinable() || staged_) return;
    thread_ = std::thread([this, archive] {
      staged_.emplace(stage_zip_media(db_path_, provider_, archive, options_.zip_limits, options_.media_limits));
    });
  }

  // Waits for it; the rows are recorded on `conn`. No archive: no media.
  Result<MediaImport> record(sqlite::Connection& conn) {
    if (thread_.joinable()) thread_.join();
    if (!staged_) return MediaImport{};
    if (!staged_->ok()) return err(staged_->error());
    return record_staged_media(conn, staged_->value());
  }

 private:
  std::filesystem::path db_path_;
  std::string_view provider_;
  const ImportOptions& options_;
  std::optional<Result<StagedMedia>> staged_;
  std::thread thread_;
};

std::string project_name(Provider provider) {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &utc);
  return std::string(provider_label(provider)) + " import " + stamp;
}

// The first refused media entries are named; a bomb of thousands is counted, not listed.
constexpr size_t kRefusalsNamed = 5;

std::string refusals(const std::vector<std::string>& refused) {
  if (refused.empty()) return "";
  std::string out = " Media entries not imported: ";
  for (size_t i = 0; i < refused.size() && i < kRefusalsNamed; ++i) out += (i ? "; " : "") + refused[i];
  if (refused.size() > kRefusalsNamed) out += "; and " + std::to_string(refused.size() - kRefusalsNamed) + " more";
  return out + ".";
}

std::string summary(Provider provider, size_t conversations, int64_t memories, const MediaImport& media) {
  std::string n = std::to_string(conversations);
  std::string m = std::to_string(media.recorded);
  if (provider == Provider::claude) {
    return "Imported " + n + " Claude conversations, " + std::to_string(memories) + " memory records, and " + m +
           " media assets." + refusals(media.refused);
  }
  return "Imported " + n + " " + std::string(provider_label(provider)) + " conversations and " + m + " media assets." +
         refusals(media.refused);
}

}  // namespace

Result<Provider> parse_provider(std::string_view text) {
  std::string lower = unicode::ascii_lower(text);
  for (const auto& p : kProviders) {
    if (lower == p.name) return p.provider;
  }
  return err("Provider must be chatgpt, claude, or grok.");
}

std::string_view provider_name(Provider provider) { return kProviders[static_cast<size_t>(provider)].name; }

std::string_view provider_label(Provider provider) { return kProviders[static_cast<size_t>(provider)].label; }

Result<std::string> ingest_ai_export(sqlite::Connection& conn, const std::filesystem::path& db_path,
                                     std::string_view provider_text, const std::filesystem::path& input,
                                     const ImportOptions& options) {
  QM_TRY(Provider provider, parse_provider(provider_text));
  clear_abandoned_temp_archives();
  clear_abandoned_staged_files(capsule_asset_dir(db_path));
  std::string_view name = provider_name(provider);
  std::string label(provider_label(provider));
  size_t conversation_count = 0;
  int64_t memories = 0;
  MediaImport media;
  ImportProfile profile;
  Stopwatch watch;
  QM_CHECK(sqlite::with_transaction(conn, [&](sqlite::Connection& tx) -> Status {
    // Each conversation is written as soon as it is read, so the export is never held whole as
    // records; a reading error further on rolls back what was written.
    ImportWriter writer(tx, name, project_name(provider), "Imported from " + label + " account export", &options.hooks);
    Stopwatch writing;
    // The temporary archive inside `read` is removed when it goes out of scope, whatever happens
    // below, after the media thread that may read it has ended.
    std::optional<ExportRead> read;
    BackgroundMedia background_media(db_path, name, options);
    QM_TRY(read, read_while_writing(
                     provider, input, options.zip_limits,
                     [&](const std::filesystem::path& archive) { background_media.start(archive); },
                     [&](const ImportedConversation& c) -> Status {
                       writing.lap();
                       Status added = writer.add(c);
                       profile.insert_seconds += writing.lap();
                       return added;
                     }));
    QM_CHECK(writer.finish());
    // The summary counts what the Library will show: the conversations stored.
    conversation_count = writer.threads_written();
    profile.read_seconds = watch.lap() - profile.insert_seconds;
    if (options.hooks.all_written) QM_CHECK(options.hooks.all_written(tx));
    if (read->memories_text) {
      QM_TRY(memories, import_claude_memories(tx, *read->memories_text));
    }
    profile.insert_seconds += watch.lap();
    QM_TRY(media, background_media.record(tx));
    profile.media_seconds = watch.lap();
    return {};
  }));
  profile.commit_seconds = watch.lap();
  if (options.profile) *options.profile = profile;
  return summary(provider, conversation_count, memories, media);
}

}  // namespace qm::ai_import
