// A term's postings: its documents in ascending order, each with the term's frequency there,
// stored in blocks of 128 so that one document can be looked up without decoding the whole list.
//
//   varint count, varint block count, per block (first document, byte offset of its data) as
//   two little-endian 32-bit numbers, then the data: per entry varint document delta (0 for a
//   block's first entry, taken from the block table) and varint frequency.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "storage/index/file/large_pages.h"

namespace qm::storage::index {

inline void put_varint(std::string& out, uint64_t value) {
  char bytes[10];
  size_t n = 0;
  while (value >= 0x80) {
    bytes[n++] = static_cast<char>((value & 0x7F) | 0x80);
    value >>= 7;
  }
  bytes[n++] = static_cast<char>(value);
  out.append(bytes, n);
}
// False when the bytes end inside a number.
inline bool get_varint(const unsigned char*& p, const unsigned char* end, uint64_t& value) {
  value = 0;
  for (int shift = 0; shift < 64 && p < end; shift += 7) {
    const unsigned char byte = *p++;
    value |= static_cast<uint64_t>(byte & 0x7F) << shift;
    if (!(byte & 0x80)) return true;
  }
  return false;
}

class PostingWriter {
 public:
  // Documents must come in ascending order.
  void add(uint32_t doc, uint32_t frequency);
  size_t size() const { return count_; }
  std::string finish() const;
  // Appends what finish() gives to `out`.
  void finish_to(std::string& out) const;
  void clear();

 private:
  std::string data_;
  std::vector<std::pair<uint32_t, uint32_t>> blocks_;
  uint32_t last_ = 0;
  size_t count_ = 0;
};

// Bytes that several lists are views into: a term's chunks read together share one array.
using PostingBytes = std::vector<char, LargePageAllocator<char>>;

class PostingList {
 public:
  PostingList() = default;
  static Result<PostingList> parse(std::string_view bytes);  // copied
  // The list stored at [offset, offset + size) of `bytes`.
  static Result<PostingList> parse(std::shared_ptr<const PostingBytes> bytes, size_t offset, size_t size);

  size_t size() const { return count_; }
  size_t byte_size() const { return size_; }

  // Calls f(doc, frequency) for every entry in order.
  template <class F>
  void for_each(F&& f) const {
    const unsigned char* p = base() + data_;
    const unsigned char* end = end_of_data();
    uint32_t doc = 0;
    for (size_t i = 0; i < count_; ++i) {
      uint64_t delta = 0, frequency = 0;
      get_varint(p, end, delta);
      get_varint(p, end, frequency);
      doc = (i % kBlock == 0 ? block_first(i / kBlock) : doc) + static_cast<uint32_t>(delta);
      f(doc, static_cast<uint32_t>(frequency));
    }
  }

  // 0 when the document is not in the list.
  uint32_t frequency_of(uint32_t doc) const;
  uint32_t first_doc() const { return blocks_ ? block_first(0) : 0; }
  std::vector<std::pair<uint32_t, uint32_t>> entries() const;

  static constexpr size_t kBlock = 128;

  size_t block_count() const { return blocks_; }
  uint32_t block_first(size_t block) const;
  // Decodes one block into the arrays (kBlock long each); returns its number of entries.
  size_t decode_block(size_t block, uint32_t* docs, uint32_t* frequencies) const;

 private:
  uint32_t block_offset(size_t block) const;
  const unsigned char* base() const { return base_; }
  const unsigned char* end_of_data() const { return base_ + size_; }

  std::shared_ptr<const PostingBytes> storage_;  // never changed, so base_ stays valid
  const unsigned char* base_ = nullptr;
  size_t size_ = 0;
  size_t count_ = 0;
  size_t blocks_ = 0;
  size_t table_ = 0;  // offsets from base_
  size_t data_ = 0;
};

// Where a term stands in each document: its places, each the column (0 project name, 1 thread
// title, 2 content) above the token's number within that column, ascending, stored as varint
// deltas. Phrases are matched from them; plain words never read them.
inline constexpr int kPlaceColumnShift = 32;
inline uint64_t place_of(unsigned column, uint32_t token) {
  return (static_cast<uint64_t>(column) << kPlaceColumnShift) | token;
}
inline unsigned column_of_place(uint64_t place) { return static_cast<unsigned>(place >> kPlaceColumnShift); }

// One document's places for one term, given in ascending order.
class PlacesWriter {
 public:
  void add(uint64_t place) {
    put_varint(bytes_, place - last_);
    last_ = place;
  }
  const std::string& bytes() const { return bytes_; }
  void clear() {
    bytes_.clear();
    last_ = 0;
  }

 private:
  std::string bytes_;
  uint64_t last_ = 0;
};
// Appends the places of one document's encoding to `out`; false when the bytes are damaged.
bool decode_places(std::string_view bytes, std::vector<uint64_t>& out);

// The places of one chunk of a term's postings, for the same documents: per document, in
// document order, varint document delta (the first from 0), varint byte length, its places.
class ChunkPlacesWriter {
 public:
  void add(uint32_t doc, std::string_view places);
  const std::string& bytes() const { return data_; }
  void clear() {
    data_.clear();
    last_ = 0;
  }

 private:
  std::string data_;
  uint32_t last_ = 0;
};

class PlacesChunk {
 public:
  static Result<PlacesChunk> parse(std::string bytes);
  // The document's places, or nothing when the chunk does not hold it.
  std::optional<std::string_view> places_of(uint32_t doc) const;
  // Every (document, places) in order.
  std::vector<std::pair<uint32_t, std::string_view>> entries() const;
  bool empty() const { return docs_.empty(); }
  uint32_t first_doc() const { return docs_.front(); }
  uint32_t last_doc() const { return docs_.back(); }

 private:
  std::string bytes_;
  std::vector<uint32_t> docs_, offsets_, sizes_;
};

// A list being built in document order, cut into the chunks it is stored in.
class ChunkedPostingWriter {
 public:
  void add(uint32_t doc, uint32_t frequency);
  size_t size() const { return count_; }
  // (first document, bytes) of every chunk, in order.
  std::vector<std::pair<uint32_t, std::string>> finish() const;

 private:
  std::vector<PostingWriter> chunks_;
  std::vector<uint32_t> firsts_;
  size_t count_ = 0;
};

// One term's postings as stored: chunks of at most kChunkEntries, in document order.
class TermPostings {
 public:
  static constexpr size_t kChunkEntries = 1024;

  void add_chunk(PostingList chunk);
  size_t size() const { return count_; }
  size_t byte_size() const;

  template <class F>
  void for_each(F&& f) const {
    for (const auto& chunk : chunks_) chunk.for_each(f);
  }
  uint32_t frequency_of(uint32_t doc) const;

  // Reads the list in document order, skipping blocks it need not decode.
  class Cursor {
   public:
    explicit Cursor(const TermPostings& postings) : chunks_(&postings.chunks_) { load(); }
    bool done() const { return chunk_ >= chunks_->size(); }
    uint32_t doc() const { return docs_[at_]; }
    uint32_t frequency() const { return frequencies_[at_]; }
    void next() {
      if (++at_ == size_) step_block();
    }
    // Moves to the first entry at or after `doc`; never moves back.
    void seek(uint32_t doc);

   private:
    void load();
    void step_block();

    const std::vector<PostingList>* chunks_;
    size_t chunk_ = 0, block_ = 0, at_ = 0, size_ = 0;
    uint32_t docs_[PostingList::kBlock], frequencies_[PostingList::kBlock];
  };

 private:
  std::vector<PostingList> chunks_;
  size_t count_ = 0;
};

}  // namespace qm::storage::index
