/*
 * Turns a term's documents, frequencies and places into compact bytes and back. Writers store
 * differences between neighbouring documents, so callers must add documents in ascending order.
 * Parsing a posting list checks its header and block table but leaves the entries encoded until a
 * lookup or a walk reaches them. Lookups narrow by first document, from chunk to block, then scan
 * one decoded block. Posting lists share ownership of the bytes they point into, while a places
 * chunk owns its bytes and hands out views of them.
 */
#include "storage/index/postings/postings.h"

#include <algorithm>
#include <cstring>

namespace qm::storage::index {
namespace {

constexpr const char* kDamaged = "term statistics are damaged";

void put_u32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

uint32_t get_u32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

// A block opens at every 128th entry, and setting last_ to its first document makes that entry's
// delta 0. Documents 5 and 9 at the start of a list become deltas 0 and 4, with 5 itself kept in
// the block table.
void PostingWriter::add(uint32_t doc, uint32_t frequency) {
  if (count_ % PostingList::kBlock == 0) {
    blocks_.emplace_back(doc, static_cast<uint32_t>(data_.size()));
    last_ = doc;
  }
  put_varint(data_, doc - last_);
  put_varint(data_, frequency);
  last_ = doc;
  ++count_;
}

std::string PostingWriter::finish() const {
  std::string out;
  finish_to(out);
  return out;
}

void PostingWriter::finish_to(std::string& out) const {
  // The 20 covers the two counts, varints of at most 10 bytes each.
  out.reserve(out.size() + data_.size() + blocks_.size() * 8 + 20);
  put_varint(out, count_);
  put_varint(out, blocks_.size());
  // Offsets count from the start of the data, so they do not depend on the length of the counts
  // and table before it.
  for (const auto& [first, offset] : blocks_) {
    put_u32(out, first);
    put_u32(out, offset);
  }
  out.append(data_);
}

void PostingWriter::clear() {
  data_.clear();
  blocks_.clear();
  last_ = 0;
  count_ = 0;
}

Result<PostingList> PostingList::parse(std::string_view bytes) {
  return parse(std::make_shared<const PostingBytes>(bytes.begin(), bytes.end()), 0, bytes.size());
}

Result<PostingList> PostingList::parse(std::shared_ptr<const PostingBytes> bytes, size_t offset, size_t size) {
  // Compared by subtraction because offset + size could wrap around.
  if (offset > bytes->size() || size > bytes->size() - offset) return err(kDamaged);
  PostingList list;
  list.base_ = reinterpret_cast<const unsigned char*>(bytes->data()) + offset;
  list.size_ = size;
  list.storage_ = std::move(bytes);
  const auto* p = list.base_;
  const auto* end = p + size;
  uint64_t count = 0, blocks = 0;
  // An empty list still has its two zero counts, so a value of no bytes is damaged, not empty.
  if (!get_varint(p, end, count) || !get_varint(p, end, blocks)) return err(kDamaged);
  // The block count must be the entry count divided by 128, rounded up: 300 entries need (300 +
  // 127) / 128 = 3 blocks.
  if (blocks != (count + kBlock - 1) / kBlock || static_cast<uint64_t>(end - p) < blocks * 8) return err(kDamaged);
  list.count_ = static_cast<size_t>(count);
  list.blocks_ = static_cast<size_t>(blocks);
  list.table_ = static_cast<size_t>(p - list.base());
  list.data_ = list.table_ + static_cast<size_t>(blocks) * 8;
  // Checked once here because decode_block starts reading at these offsets without testing them.
  for (size_t b = 0; b < list.blocks_; ++b) {
    if (list.block_offset(b) > list.size_ - list.data_) return err(kDamaged);
  }
  return list;
}

uint32_t PostingList::block_first(size_t block) const { return get_u32(base() + table_ + block * 8); }
uint32_t PostingList::block_offset(size_t block) const { return get_u32(base() + table_ + block * 8 + 4); }

uint32_t PostingList::frequency_of(uint32_t doc) const {
  // With first documents 10, 200 and 400, looking for 250 ends with lo = 2, one past the block
  // wanted, so block 1 is decoded. A lo of 0 means the document comes before the whole list.
  size_t lo = 0, hi = blocks_;  // the last block whose first document is <= doc
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (block_first(mid) <= doc) lo = mid + 1;
    else hi = mid;
  }
  if (lo == 0) return 0;
  uint32_t docs[kBlock], frequencies[kBlock];
  const size_t n = decode_block(lo - 1, docs, frequencies);
  for (size_t i = 0; i < n && docs[i] <= doc; ++i) {
    if (docs[i] == doc) return frequencies[i];
  }
  return 0;
}

size_t PostingList::decode_block(size_t block, uint32_t* docs, uint32_t* frequencies) const {
  const unsigned char* p = base() + data_ + block_offset(block);
  const unsigned char* end = end_of_data();
  // The last block may be short: of 300 entries, block 2 holds 300 - 256 = 44.
  const size_t n = std::min(kBlock, count_ - block * kBlock);
  uint32_t doc = block_first(block);
  for (size_t i = 0; i < n; ++i) {
    uint64_t delta = 0, frequency = 0;
    // Most numbers take one byte.
    if (p < end && *p < 0x80) delta = *p++;
    else get_varint(p, end, delta);
    if (p < end && *p < 0x80) frequency = *p++;
    else get_varint(p, end, frequency);
    doc += static_cast<uint32_t>(delta);
    docs[i] = doc;
    frequencies[i] = static_cast<uint32_t>(frequency);
  }
  return n;
}

std::vector<std::pair<uint32_t, uint32_t>> PostingList::entries() const {
  std::vector<std::pair<uint32_t, uint32_t>> out;
  out.reserve(count_);
  for_each([&](uint32_t doc, uint32_t frequency) { out.emplace_back(doc, frequency); });
  return out;
}

void ChunkedPostingWriter::add(uint32_t doc, uint32_t frequency) {
  if (chunks_.empty() || chunks_.back().size() == TermPostings::kChunkEntries) {
    chunks_.emplace_back();
    firsts_.push_back(doc);
  }
  chunks_.back().add(doc, frequency);
  ++count_;
}

std::vector<std::pair<uint32_t, std::string>> ChunkedPostingWriter::finish() const {
  std::vector<std::pair<uint32_t, std::string>> out;
  out.reserve(chunks_.size());
  for (size_t i = 0; i < chunks_.size(); ++i) out.emplace_back(firsts_[i], chunks_[i].finish());
  return out;
}

void TermPostings::add_chunk(PostingList chunk) {
  count_ += chunk.size();
  // Empty chunks are dropped because their first_doc() is 0, which would break the ascending order
  // that seek and frequency_of search by.
  if (chunk.size()) chunks_.push_back(std::move(chunk));
}

size_t TermPostings::byte_size() const {
  size_t bytes = sizeof(*this);
  for (const auto& chunk : chunks_) bytes += sizeof(chunk) + chunk.byte_size();
  return bytes;
}

// Decodes the current block, or the first block of the next chunk when this one has no more.
// Running out leaves chunk_ at the number of chunks, which is what done() tests.
void TermPostings::Cursor::load() {
  for (; chunk_ < chunks_->size(); ++chunk_, block_ = 0) {
    const PostingList& list = (*chunks_)[chunk_];
    if (block_ < list.block_count()) {
      size_ = list.decode_block(block_, docs_, frequencies_);
      at_ = 0;
      if (size_ > 0) return;
    }
  }
}

void TermPostings::Cursor::step_block() {
  ++block_;
  load();
}

void TermPostings::Cursor::seek(uint32_t doc) {
  if (done() || docs_[at_] >= doc) return;
  if (docs_[size_ - 1] < doc) {
    // Past this block: skip whole chunks, then whole blocks, by their first documents.
    size_t chunk = chunk_;
    while (chunk + 1 < chunks_->size() && (*chunks_)[chunk + 1].first_doc() <= doc) ++chunk;
    const PostingList& list = (*chunks_)[chunk];
    // In the same chunk the current block is already known to end before doc. If it was the last
    // one, block equals block_count() and load() moves on to the next chunk, whose first document
    // is above doc.
    size_t block = chunk == chunk_ ? block_ + 1 : 0;
    while (block + 1 < list.block_count() && list.block_first(block + 1) <= doc) ++block;
    chunk_ = chunk;
    block_ = block;
    load();
  }
  while (!done() && docs_[at_] < doc) next();
}

uint32_t TermPostings::frequency_of(uint32_t doc) const {
  auto it = std::upper_bound(chunks_.begin(), chunks_.end(), doc,
                             [](uint32_t d, const PostingList& c) { return d < c.first_doc(); });
  if (it == chunks_.begin()) return 0;
  return std::prev(it)->frequency_of(doc);
}

// Places decoded before the damage stay in `out` when this returns false.
bool decode_places(std::string_view bytes, std::vector<uint64_t>& out) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  uint64_t place = 0;
  while (p < end) {
    uint64_t delta = 0;
    if (!get_varint(p, end, delta)) return false;
    place += delta;
    out.push_back(place);
  }
  return true;
}

void ChunkPlacesWriter::add(uint32_t doc, std::string_view places) {
  put_varint(data_, doc - last_);
  put_varint(data_, places.size());
  data_.append(places);
  last_ = doc;
}

Result<PlacesChunk> PlacesChunk::parse(std::string bytes) {
  PlacesChunk chunk;
  chunk.bytes_ = std::move(bytes);
  // Taken after the move, since a short string keeps its characters inside the object and they
  // change address with it. Offsets are stored instead of pointers for the same reason.
  const auto* base = reinterpret_cast<const unsigned char*>(chunk.bytes_.data());
  const auto* p = base;
  const auto* end = p + chunk.bytes_.size();
  uint32_t doc = 0;
  while (p < end) {
    uint64_t delta = 0, size = 0;
    // The size is compared with what is left after both numbers are read. A delta of 0 is accepted
    // only for the first entry, which may be document 0; later it would repeat a document.
    if (!get_varint(p, end, delta) || !get_varint(p, end, size) || size > static_cast<uint64_t>(end - p) ||
        (!chunk.docs_.empty() && delta == 0)) {
      return err(kDamaged);
    }
    doc += static_cast<uint32_t>(delta);
    chunk.docs_.push_back(doc);
    chunk.offsets_.push_back(static_cast<uint32_t>(p - base));
    chunk.sizes_.push_back(static_cast<uint32_t>(size));
    p += size;
  }
  return chunk;
}

// The view points into this chunk's bytes, so it must not outlive the chunk. A document held with
// no places gives an empty view, not nullopt.
std::optional<std::string_view> PlacesChunk::places_of(uint32_t doc) const {
  auto it = std::lower_bound(docs_.begin(), docs_.end(), doc);
  if (it == docs_.end() || *it != doc) return std::nullopt;
  const auto i = static_cast<size_t>(it - docs_.begin());
  return std::string_view(bytes_).substr(offsets_[i], sizes_[i]);
}

std::vector<std::pair<uint32_t, std::string_view>> PlacesChunk::entries() const {
  std::vector<std::pair<uint32_t, std::string_view>> out;
  out.reserve(docs_.size());
  for (size_t i = 0; i < docs_.size(); ++i)
    out.emplace_back(docs_[i], std::string_view(bytes_).substr(offsets_[i], sizes_[i]));
  return out;
}

}  // namespace qm::storage::index
