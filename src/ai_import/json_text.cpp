#include "ai_import/json_text.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <simdjson.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/utf8.h"

namespace qm::ai_import {

constexpr size_t kLargeText = size_t{32} << 20;

JsonText JsonText::with_size(size_t size) {
  JsonText text;
  // Not value-initialised: pages of a large export are only touched when the read fills them.
  text.buffer_.reset(new char[size + kPadding]);
  if (size >= kLargeText) {
    // Large exports fill hundreds of megabytes at once: huge pages take far fewer faults.
    constexpr uintptr_t kHuge = uintptr_t{2} << 20;
    auto begin = (reinterpret_cast<uintptr_t>(text.buffer_.get()) + kHuge - 1) & ~(kHuge - 1);
    auto end = (reinterpret_cast<uintptr_t>(text.buffer_.get()) + size) & ~(kHuge - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
  }
  std::memset(text.buffer_.get() + size, 0, kPadding);
  text.size_ = size;
  return text;
}

JsonText JsonText::copy_of(std::string_view source) {
  JsonText text = with_size(source.size());
  if (!source.empty()) std::memcpy(text.data(), source.data(), source.size());
  return text;
}

std::optional<size_t> first_invalid_utf8(std::string_view bytes) {
  if (simdjson::validate_utf8(bytes.data(), bytes.size())) return std::nullopt;
  // Slow path, only for text already known to be invalid: find where.
  for (size_t i = 0; i < bytes.size();) {
    const unicode::Utf8Step step = unicode::decode_utf8_at(bytes, i);
    if (!step.valid) return i;
    i += step.length;
  }
  return bytes.size();
}

std::string describe_invalid_utf8(size_t offset) { return "invalid UTF-8 sequence at byte " + std::to_string(offset); }

std::string too_large_text(uint64_t limit) {
  return "the file is larger than the limit of " + std::to_string(limit) + " bytes";
}

Result<JsonFile> JsonFile::open(const std::filesystem::path& path, uint64_t limit) {
  // Not blocking in open(): a FIFO would wait there for a writer that may never come.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return err(std::strerror(errno));
  JsonFile file(fd, limit, 0);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return err(std::strerror(errno));
  if (S_ISDIR(st.st_mode)) return err(std::strerror(EISDIR));
  // A device, FIFO or socket has no end to read to (/dev/zero) or may never send one.
  if (!S_ISREG(st.st_mode)) return err("not a regular file");
  if (static_cast<uint64_t>(st.st_size) > limit) return err(too_large_text(limit));
  file.size_ = static_cast<uint64_t>(st.st_size);
  return file;
}

JsonFile::~JsonFile() {
  if (fd_ >= 0) ::close(fd_);
}

Result<size_t> JsonFile::read(char* out, size_t size) {
  while (true) {
    ssize_t n = ::read(fd_, out, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return err(std::strerror(errno));
    read_ += static_cast<uint64_t>(n);
    if (read_ > limit_) return err(too_large_text(limit_));
    return static_cast<size_t>(n);
  }
}

Result<JsonText> read_file_padded(const std::filesystem::path& path, uint64_t limit) {
  QM_TRY(JsonFile file, JsonFile::open(path, limit));
  // Sized from the file; a file that grows while it is read is read on in steps, up to the limit.
  size_t capacity = static_cast<size_t>(file.size()) + 1;
  JsonText text = JsonText::with_size(capacity);
  size_t filled = 0;
  while (true) {
    if (filled == capacity) {
      size_t bigger_capacity = std::min<uint64_t>(capacity * 2, limit + 1);
      JsonText bigger = JsonText::with_size(bigger_capacity);
      std::memcpy(bigger.data(), text.data(), filled);
      text = std::move(bigger);
      capacity = bigger_capacity;
    }
    QM_TRY(size_t n, file.read(text.data() + filled, capacity - filled));
    if (n == 0) break;
    filled += n;
  }
  text.truncate(filled);
  return text;
}

}  // namespace qm::ai_import
