// Export text read front to back through a window: only the part a reader has not let go of yet
// is held, so a file of any size is read in a few megabytes of memory that is used again and
// again. The text is checked as UTF-8 as it arrives, and the window keeps the padding that the
// JSON reader may read past its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ai_import/json_text.h"
#include "core/result.h"

namespace qm::ai_import {

class TextWindow {
 public:
  // Puts the next bytes of the text at `out`, at most `size` of them, and says how many: 0 at the
  // end. Its error text is the whole reply. It is not called again after the end or an error.
  using Source = std::function<Result<size_t>(char* out, size_t size)>;

  // `utf8_prefix` leads the error of text that is not UTF-8 ("Zip entry is not UTF-8 JSON: ").
  // `expected_size` is the text's size as far as it is known beforehand, so that a small text
  // takes a small window.
  TextWindow(Source source, std::string utf8_prefix, uint64_t expected_size);

  // What has arrived and is still held: the text from offset begin() to what has arrived.
  std::string_view text() const { return {buffer_.get() + held_, arrived_ - begin_}; }
  size_t begin() const { return begin_; }
  // The whole text has arrived (or its source failed).
  bool complete() const { return complete_; }

  // Reads one more step, first dropping what was let go of when that makes room. The view of
  // text() does not stay valid across it. False when the text was complete already.
  bool more();
  // The text before the offset `upto` is no longer needed.
  void release(size_t upto);

  // Reads the rest; then the source's error, else the first place where the text is not UTF-8
  // ("invalid UTF-8 sequence at byte 12" behind the prefix), else success.
  Status finish();

 private:
  void validate(size_t end);

  Source source_;
  std::string utf8_prefix_;
  std::unique_ptr<char[]> buffer_;
  size_t first_capacity_;
  size_t capacity_ = 0;
  size_t held_ = 0;      // where in the buffer the offset begin_ lies
  size_t begin_ = 0;     // offsets in the whole text from here on
  size_t arrived_ = 0;   // how much of it has arrived
  size_t released_ = 0;  // what the reader let go of
  size_t validated_ = 0;
  bool complete_ = false;
  std::optional<std::string> source_error_;
  std::optional<size_t> invalid_utf8_at_;
};

// A window's source that copies out of text held whole; with `arriving`, as far as it has been
// written. Both must outlive the window.
TextWindow::Source held_text_source(const JsonText& text, ArrivingText* arriving = nullptr);

}  // namespace qm::ai_import
