#include "ai_import/text_window.h"

#include <algorithm>
#include <cstring>

namespace qm::ai_import {
namespace {

// What one read asks for at most, and the window's first size at most and at least; a
// conversation larger than the window makes it grow.
constexpr size_t kStep = size_t{1} << 20;
constexpr size_t kFirstCapacity = size_t{4} << 20;
constexpr size_t kSmallestCapacity = size_t{4} << 10;

// How far the bytes can be checked as UTF-8 without splitting a sequence that goes on past `end`.
size_t whole_sequences_end(const char* bytes, size_t begin, size_t end) {
  size_t lead = end;
  while (lead > begin && end - lead < 4 && (static_cast<unsigned char>(bytes[lead - 1]) & 0xC0) == 0x80) --lead;
  if (lead == begin) return end;
  auto c = static_cast<unsigned char>(bytes[lead - 1]);
  size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  return lead - 1 + length > end ? lead - 1 : end;
}

}  // namespace

TextWindow::TextWindow(Source source, std::string utf8_prefix, uint64_t expected_size)
    : source_(std::move(source)), utf8_prefix_(std::move(utf8_prefix)), first_capacity_(kSmallestCapacity) {
  // Room for the whole text and the read that finds its end, up to the usual first size.
  while (first_capacity_ < kFirstCapacity && first_capacity_ / 2 <= expected_size) first_capacity_ *= 2;
}

bool TextWindow::more() {
  if (complete_) return false;
  const size_t held = arrived_ - begin_;
  const size_t step = std::min(kStep, std::max(capacity_, first_capacity_) / 2);
  if (!buffer_ || capacity_ - held_ - held < step) {
    // Text that is let go of and checked can go; what is still needed moves to the front.
    const size_t checked = invalid_utf8_at_ ? arrived_ : validated_;
    const size_t drop = std::min(released_, checked) - begin_;
    const size_t keep = held - drop;
    const char* from = buffer_ ? buffer_.get() + held_ + drop : nullptr;
    if (!buffer_ || keep + step > capacity_) {
      size_t capacity = std::max(first_capacity_, capacity_);
      while (keep + step > capacity) capacity *= 2;
      std::unique_ptr<char[]> bigger(new char[capacity + JsonText::kPadding]);
      std::memset(bigger.get() + capacity, 0, JsonText::kPadding);
      if (keep) std::memcpy(bigger.get(), from, keep);
      buffer_ = std::move(bigger);
      capacity_ = capacity;
    } else if (keep) {
      std::memmove(buffer_.get(), from, keep);
    }
    held_ = 0;
    begin_ += drop;
  }
  char* end = buffer_.get() + held_ + (arrived_ - begin_);
  Result<size_t> got = source_(end, std::min(step, capacity_ - held_ - (arrived_ - begin_)));
  if (!got.ok()) {
    source_error_ = got.error();
    complete_ = true;
    return true;
  }
  arrived_ += *got;
  if (*got == 0) {
    complete_ = true;
    validate(arrived_);
  } else {
    const char* bytes = buffer_.get() + held_;
    validate(begin_ + whole_sequences_end(bytes, validated_ - begin_, arrived_ - begin_));
  }
  return true;
}

void TextWindow::validate(size_t end) {
  if (invalid_utf8_at_ || end <= validated_) return;
  std::string_view piece(buffer_.get() + held_ + (validated_ - begin_), end - validated_);
  if (auto bad = first_invalid_utf8(piece)) invalid_utf8_at_ = validated_ + *bad;
  validated_ = end;
}

void TextWindow::release(size_t upto) { released_ = std::max(released_, std::min(upto, arrived_)); }

Status TextWindow::finish() {
  while (!complete_) {
    release(arrived_);
    more();
  }
  if (source_error_) return err(*source_error_);
  if (invalid_utf8_at_) return err(utf8_prefix_ + describe_invalid_utf8(*invalid_utf8_at_));
  return {};
}

TextWindow::Source held_text_source(const JsonText& text, ArrivingText* arriving) {
  struct Copied {
    size_t copied = 0;
    size_t readable = 0;
    bool complete = false;
  };
  Copied state{0, arriving ? 0 : text.size(), arriving == nullptr};
  return [&text, arriving, state](char* out, size_t size) mutable -> Result<size_t> {
    if (state.copied == state.readable && !state.complete) {
      state.readable = arriving->wait_beyond(state.readable, state.complete);
    }
    const size_t n = std::min(size, state.readable - state.copied);
    std::memcpy(out, text.data() + state.copied, n);
    state.copied += n;
    return n;
  };
}

}  // namespace qm::ai_import
