/*
 * Looks up, size-checks and inflates zip entries through libzip, either whole into memory or step
 * by step on a second thread. Opening an archive copies its entry names, and each later read goes
 * through declared_entry, open_entry and read_exact, so the cap is tested on the declared size
 * before memory is taken and the real length is tested at the end. InflatingEntry passes buffers
 * in a circle: its thread takes a spare one, fills it and queues it, and the reader drains it and
 * gives it back. One mutex and one condition variable guard that exchange.
 */
#include "ai_import/zip_archive.h"

#include <sys/stat.h>
#include <zip.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace qm::ai_import {
namespace {

// The text belongs to the error object, so it is copied before zip_error_fini releases it.
std::string zip_error_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

Error read_error(std::string_view entry, std::string_view detail) {
  return err("Failed to read " + std::string(entry) + " from zip: " + std::string(detail));
}

Error too_large(std::string_view entry, uint64_t cap) {
  return read_error(entry, "the entry inflates to more than the limit of " + std::to_string(cap) + " bytes");
}

// Lets unique_ptr close the entry on every return path; the result of zip_fclose is dropped, since
// read errors are reported by read_exact.
struct FileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// Keeps the index from the name lookup, so that opening uses the very entry whose size was
// checked.
struct DeclaredEntry {
  zip_uint64_t index;
  uint64_t size;
  uint64_t compressed;
};

// Copies the name because libzip needs a terminated string, which a string_view does not promise.
// An entry without a declared size fails, as the cap could not be checked; a missing compressed
// size falls back to the inflated one.
Result<DeclaredEntry> declared_entry(zip_t* archive, std::string_view entry) {
  std::string name(entry);
  zip_int64_t index = zip_name_locate(archive, name.c_str(), 0);
  if (index < 0) return read_error(entry, zip_error_strerror(zip_get_error(archive)));
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &st) != 0) {
    return read_error(entry, zip_error_strerror(zip_get_error(archive)));
  }
  if (!(st.valid & ZIP_STAT_SIZE)) return read_error(entry, "the archive does not give the entry's size");
  const uint64_t compressed = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : st.size;
  return DeclaredEntry{static_cast<zip_uint64_t>(index), st.size, compressed};
}

// Opens an entry for reading after checking its declared size against the cap.
Result<std::unique_ptr<zip_file_t, FileCloser>> open_entry(zip_t* archive, std::string_view entry, ZipLimits limits,
                                                           uint64_t& size) {
  QM_TRY(DeclaredEntry st, declared_entry(archive, entry));
  // A size equal to the cap passes. `size` is written only on success, so callers may allocate
  // from it once this function has returned without error.
  if (st.size > limits.max_entry_bytes) return too_large(entry, limits.max_entry_bytes);
  zip_file_t* file = zip_fopen_index(archive, st.index, 0);
  if (!file) return read_error(entry, zip_error_strerror(zip_get_error(archive)));
  size = st.size;
  return std::unique_ptr<zip_file_t, FileCloser>(file);
}

// Reads exactly `size` bytes and, unless more is to follow, makes sure the entry ends there.
Status read_exact(zip_file_t* file, std::string_view entry, char* out, uint64_t size, ZipLimits limits,
                  bool more_follows = false) {
  uint64_t filled = 0;
  // zip_fread may give fewer bytes than asked for, so the loop goes on until `size` is reached; 0
  // before that means the data ended early.
  while (filled < size) {
    zip_int64_t n = zip_fread(file, out + filled, size - filled);
    if (n < 0) return read_error(entry, zip_file_strerror(file));
    if (n == 0) return read_error(entry, "the entry is shorter than the archive says");
    filled += static_cast<uint64_t>(n);
  }
  if (more_follows) return {};
  // Asks for one byte past the end. With a cap of 100, a declared 100 followed by another byte is
  // too large, while a declared 60 followed by another is longer than the archive says.
  char probe;
  zip_int64_t extra = zip_fread(file, &probe, 1);
  if (extra < 0) return read_error(entry, zip_file_strerror(file));
  if (extra > 0) {
    if (size >= limits.max_entry_bytes) return too_large(entry, limits.max_entry_bytes);
    return read_error(entry, "the entry is longer than the archive says");
  }
  return {};
}

// Each step of an inflating entry fills one buffer; this many are in use at once.
constexpr size_t kInflateStep = size_t{1} << 20;
// With steps of 1 MiB this bounds the buffers of one entry to 8 MiB.
constexpr size_t kInflateBuffers = 8;

}  // namespace

// The mutex guards spare, inflated, ended, stopping and error. Once the thread runs, only it
// touches file, and only the reader touches reading, so both work on their bytes without the lock.
struct InflatingEntry::State {
  struct Piece {
    std::unique_ptr<char[]> bytes;
    size_t size = 0;
    size_t used = 0;
  };
  std::string entry;
  std::unique_ptr<zip_file_t, FileCloser> file;
  uint64_t size = 0;
  size_t step = 0;  // what one buffer holds
  ZipLimits limits;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::unique_ptr<char[]>> spare;  // buffers to fill
  std::deque<Piece> inflated;                 // filled, in order
  bool ended = false;                         // nothing more will be inflated
  bool stopping = false;
  std::optional<Error> error;  // after the pieces before it
  Piece reading;               // the reader's own
  std::thread thread;
};

// The thread starts last, when everything it uses is set. It keeps a raw pointer, which stays
// valid because the object is on the heap and its destructor joins the thread. If opening fails,
// no thread exists and the destructor skips the join.
Result<std::unique_ptr<InflatingEntry>> InflatingEntry::start(ZipArchive& archive, std::string_view entry) {
  std::unique_ptr<InflatingEntry> inflating(new InflatingEntry());
  inflating->state_ = std::make_unique<State>();
  State& st = *inflating->state_;
  st.entry = std::string(entry);
  st.limits = archive.limits_;
  QM_TRY(st.file, open_entry(archive.archive_.get(), entry, archive.limits_, st.size));
  // A small entry takes one buffer of its size.
  st.step = std::max<uint64_t>(1, std::min<uint64_t>(kInflateStep, st.size));
  // An entry of 2.5 MiB gets 3 buffers of 1 MiB, one of 300 bytes gets a single buffer of 300, and
  // a huge one gets 8.
  const size_t buffers = std::min<uint64_t>(kInflateBuffers, st.size / kInflateStep + 1);
  for (size_t i = 0; i < buffers; ++i) st.spare.emplace_back(new char[st.step]);
  st.thread = std::thread([raw = inflating.get()] { raw->run(); });
  return inflating;
}

// Setting stopping under the mutex keeps the thread from missing it between its test and its wait.
// A step already being inflated is finished first, and the join must come before the state is
// freed.
InflatingEntry::~InflatingEntry() {
  if (!state_) return;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->stopping = true;
  }
  state_->changed.notify_all();
  if (state_->thread.joinable()) state_->thread.join();
}

// Inflates the entry in order, one step per spare buffer, and waits when the reader has not given
// any back. For 2.5 MiB the steps are 1, 1 and 0.5 MiB, and only the last one probes for the
// entry's end.
void InflatingEntry::run() {
  State& st = *state_;
  uint64_t filled = 0;
  while (true) {
    std::unique_ptr<char[]> buffer;
    {
      std::unique_lock<std::mutex> lock(st.mutex);
      st.changed.wait(lock, [&] { return st.stopping || !st.spare.empty(); });
      if (st.stopping) return;
      buffer = std::move(st.spare.front());
      st.spare.pop_front();
    }
    const size_t step = std::min<uint64_t>(st.step, st.size - filled);
    const bool last = filled + step >= st.size;
    // Runs without the lock, so the reader can drain earlier pieces meanwhile.
    Status status = read_exact(st.file.get(), st.entry, buffer.get(), step, st.limits, !last);
    filled += step;
    {
      std::lock_guard<std::mutex> lock(st.mutex);
      // A failed step queues nothing, and an empty entry (step 0) queues no piece, so the reader
      // never receives one without bytes.
      if (!status.ok()) st.error = std::move(status).take_error();
      else if (step) st.inflated.push_back({std::move(buffer), step, 0});
      // Set under the same lock as the last piece or the error, so a reader that sees ended also
      // sees what came with it.
      st.ended = last || st.error;
    }
    st.changed.notify_all();
    if (last || !status.ok()) return;
  }
}

uint64_t InflatingEntry::size() const { return state_->size; }

// Copies from the current piece only, so a call can return less than asked before the end: with
// 1,000,000 of 1,048,576 bytes used, a request for 100,000 gets 48,576.
Result<size_t> InflatingEntry::read(char* out, size_t size) {
  State& st = *state_;
  State::Piece& piece = st.reading;
  if (piece.used == piece.size) {
    std::unique_lock<std::mutex> lock(st.mutex);
    // Gives the drained buffer back before waiting, so a thread short of buffers can go on.
    if (piece.bytes) st.spare.push_back(std::move(piece.bytes));
    st.changed.notify_all();
    st.changed.wait(lock, [&] { return st.ended || !st.inflated.empty(); });
    // Queued pieces are handed out before this is reached, so an error shows only after the good
    // bytes before it. Later calls come here again and get the same error or 0.
    if (st.inflated.empty()) {
      piece = {};
      if (st.error) return *st.error;
      return size_t{0};
    }
    piece = std::move(st.inflated.front());
    st.inflated.pop_front();
  }
  const size_t n = std::min(size, piece.size - piece.used);
  std::memcpy(out, piece.bytes.get() + piece.used, n);
  piece.used += n;
  return n;
}

// Closes the archive without writing anything back.
void ZipArchive::Closer::operator()(zip* archive) const { zip_discard(archive); }

ZipArchive::~ZipArchive() = default;

Result<ZipArchive> ZipArchive::open(const std::filesystem::path& path, ZipLimits limits) {
  return with_prefix(open_unprefixed(path, limits), "Failed to list zip entries: ");
}

Result<ZipArchive> ZipArchive::open_for(const std::filesystem::path& path, std::string_view entry, ZipLimits limits) {
  auto archive = open_unprefixed(path, limits);
  if (!archive.ok()) return read_error(entry, archive.error());
  return archive;
}

Result<ZipArchive> ZipArchive::open_unprefixed(const std::filesystem::path& path, ZipLimits limits) {
  // A FIFO or a device named like an archive would block the open or never end.
  struct stat st {};
  // stat follows links, so a link to a regular file is accepted. When stat itself fails, zip_open
  // goes on to report the reason.
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return err("not a regular file");
  int code = 0;
  zip_t* raw = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (!raw) return err(zip_error_text(code));
  // Takes ownership at once, so a failure while listing names still closes the archive.
  std::unique_ptr<zip, Closer> archive(raw);
  zip_int64_t count = zip_get_num_entries(raw, 0);
  std::vector<std::string> names;
  names.reserve(count > 0 ? static_cast<size_t>(count) : 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(raw, static_cast<zip_uint64_t>(i), 0);
    if (!name) return err(zip_error_strerror(zip_get_error(raw)));
    names.emplace_back(name);
  }
  return ZipArchive(std::move(archive), std::move(names), limits);
}

Result<ZipArchive::EntrySizes> ZipArchive::entry_sizes(std::string_view entry) {
  QM_TRY(DeclaredEntry st, declared_entry(archive_.get(), entry));
  return EntrySizes{st.size, st.compressed};
}

// The string is allocated at the full declared size, which open_entry has already held to the cap.
Result<std::string> ZipArchive::read_bytes(std::string_view entry) {
  uint64_t size = 0;
  QM_TRY(auto file, open_entry(archive_.get(), entry, limits_, size));
  std::string bytes(size, '\0');
  QM_CHECK(read_exact(file.get(), entry, bytes.data(), size, limits_));
  return bytes;
}

Result<JsonText> ZipArchive::read_text(std::string_view entry) {
  uint64_t size = 0;
  QM_TRY(auto file, open_entry(archive_.get(), entry, limits_, size));
  JsonText text = JsonText::with_size(size);
  QM_CHECK(read_exact(file.get(), entry, text.data(), size, limits_));
  // Checked once the whole entry is in memory, so a character is never judged by half of its
  // bytes.
  if (auto bad = first_invalid_utf8(text.view()))
    return err("Zip entry is not UTF-8 JSON: " + describe_invalid_utf8(*bad));
  return text;
}

Result<std::vector<std::string>> list_zip_entries(const std::filesystem::path& archive, ZipLimits limits) {
  QM_TRY(ZipArchive zip, ZipArchive::open(archive, limits));
  return zip.entry_names();
}

// Opens the archive anew for each call; failures of opening and of reading carry the same entry
// prefix.
Result<std::string> read_zip_entry_bytes(const std::filesystem::path& archive, std::string_view entry,
                                         ZipLimits limits) {
  QM_TRY(ZipArchive zip, ZipArchive::open_for(archive, entry, limits));
  return zip.read_bytes(entry);
}

}  // namespace qm::ai_import
