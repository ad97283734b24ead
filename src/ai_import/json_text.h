// Export JSON held once in memory with the padding the JSON reader may read past its end, so large
// files are parsed in place rather than copied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/result.h"

namespace qm::ai_import {

class JsonText {
 public:
  static constexpr size_t kPadding = 64;

  JsonText() = default;
  // A buffer of `size` bytes to be filled through data(); its contents start undefined.
  static JsonText with_size(size_t size);
  static JsonText copy_of(std::string_view text);

  char* data() { return buffer_.get(); }
  const char* data() const { return buffer_.get(); }
  size_t size() const { return size_; }
  std::string_view view() const { return {buffer_.get(), size_}; }
  // Shrinks the text after a short read; the padding stays behind it.
  void truncate(size_t size) { size_ = size < size_ ? size : size_; }

 private:
  std::unique_ptr<char[]> buffer_;
  size_t size_ = 0;
};

// Text that is still being written into a JsonText from its start, for readers that begin before
// it is complete.
class ArrivingText {
 public:
  virtual ~ArrivingText() = default;
  // Waits until more than `have` bytes can be read, or the text is complete; returns how many can.
  virtual size_t wait_beyond(size_t have, bool& complete) = 0;
};

// Where the first invalid UTF-8 sequence starts, or nothing when the bytes are valid UTF-8.
std::optional<size_t> first_invalid_utf8(std::string_view bytes);

// The decoder's description of invalid bytes: "invalid UTF-8 sequence at byte 12".
std::string describe_invalid_utf8(size_t offset);

// The largest export JSON file that is read, as for one zip entry: a bound that no account export
// comes near, so that a huge or endless input is refused before it is read.
inline constexpr uint64_t kMaxJsonFileBytes = uint64_t{4} << 30;

// A regular file of at most `limit` bytes, read front to back. Errors are the operating system's
// text alone, "not a regular file" and "the file is larger than the limit of N bytes"; a file that
// grows while it is read is read on up to the limit.
class JsonFile {
 public:
  static Result<JsonFile> open(const std::filesystem::path& path, uint64_t limit = kMaxJsonFileBytes);
  JsonFile(JsonFile&& other) noexcept
      : fd_(std::exchange(other.fd_, -1)), limit_(other.limit_), size_(other.size_), read_(other.read_) {}
  JsonFile& operator=(JsonFile&&) = delete;
  ~JsonFile();

  uint64_t size() const { return size_; }  // when it was opened
  // Up to `size` more bytes at `out`: how many, 0 at the end.
  Result<size_t> read(char* out, size_t size);

 private:
  JsonFile(int fd, uint64_t limit, uint64_t size) : fd_(fd), limit_(limit), size_(size) {}
  int fd_;
  uint64_t limit_;
  uint64_t size_ = 0;
  uint64_t read_ = 0;
};

// Reads a whole file (as JsonFile does) into padded text.
Result<JsonText> read_file_padded(const std::filesystem::path& path, uint64_t limit = kMaxJsonFileBytes);

}  // namespace qm::ai_import
