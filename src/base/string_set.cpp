/*
 * Implements the block-backed set declared in the header: insert hashes the text, find probes the
 * open-addressing index one slot at a time, and a miss appends a record (length, hash, bytes) to
 * the last block and stores its reference in the probed slot. The index is kept at most three
 * quarters full and doubles before an insert could pass that bound, so a probe always meets an
 * empty slot. Iteration walks blocks and records in append order and never reads the index.
 */
#include "base/string_set.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace keldrin {
namespace {

// Blocks start small (a snapshot's registry part holds a few hundred keys) and double up to
// 1 MiB, so a large set wastes at most the unused end of its last block.
constexpr std::size_t kFirstBlockLength = 4 * 1024;
// Growth runs 4 KiB, 8 KiB and so on, reaching 1 MiB after eight doublings; every later block is 1
// MiB, which a 20-bit offset spans.
constexpr std::size_t kLargestBlockLength = 1024 * 1024;

// memcpy reads an unaligned value: records follow each other with no padding, so they start at any
// byte offset.
std::uint64_t load64(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

std::uint32_t load32(const char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

std::uint64_t mix(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 33;
  return h;
}

// The length is the record's first 4 bytes, and the text begins after the 8-byte header.
std::string_view record_text(const char* record) {
  return {record + 8, load32(record)};
}

}  // namespace

std::uint32_t hash_text(std::string_view text) {
  const char* p = text.data();
  std::size_t left = text.size();
  // Seeding with the length keeps "a" and "a" plus a zero byte apart, since their zero-filled
  // tails are the same word.
  std::uint64_t h = 0x9e3779b97f4a7c15ULL ^ left;
  // Eight bytes at a time; paths differ mostly at their ends, which every word reaches.
  while (left >= 8) {
    h = (h ^ load64(p)) * 0x9fb21c651e98df25ULL;
    h ^= h >> 28;
    p += 8;
    left -= 8;
  }
  // The last 0 to 7 bytes go into a zeroed word; with 0 left, the memcpy copies nothing.
  std::uint64_t tail = 0;
  std::memcpy(&tail, p, left);
  return static_cast<std::uint32_t>(mix(h ^ tail));
}

// Reserving first means inserting the list never regrows the index.
StringSet::StringSet(std::initializer_list<std::string_view> texts) {
  reserve(texts.size());
  for (std::string_view text : texts) insert(text);
}

// Re-inserting each text packs the records into fresh blocks and builds an index sized for other's
// count.
StringSet::StringSet(const StringSet& other) {
  reserve(other.size());
  for (std::string_view text : other) insert(text);
}

StringSet& StringSet::operator=(const StringSet& other) {
  // The copy is built before anything is replaced, so if it throws, *this is unchanged.
  if (this != &other) *this = StringSet(other);
  return *this;
}

StringSet::StringSet(StringSet&& other) noexcept
    : blocks_(std::move(other.blocks_)),
      index_(std::move(other.index_)),
      count_(std::exchange(other.count_, 0)),
      text_length_(std::exchange(other.text_length_, 0)) {
  // A moved-from vector is only valid but unspecified, so clearing is what leaves other empty.
  other.blocks_.clear();
  other.index_.clear();
}

StringSet& StringSet::operator=(StringSet&& other) noexcept {
  if (this != &other) {
    blocks_ = std::exchange(other.blocks_, {});
    index_ = std::exchange(other.index_, {});
    count_ = std::exchange(other.count_, 0);
    text_length_ = std::exchange(other.text_length_, 0);
  }
  return *this;
}

void StringSet::reserve(std::size_t count) {
  // Never shrinks. Example: count 100 on an empty index tries 16, 32, 64 and 128 (room for 96),
  // then settles on 256 (room for 192).
  std::size_t slots = std::max<std::size_t>(index_.size(), 16);
  while (slots / 4 * 3 < count) slots *= 2;
  if (slots != index_.size()) grow_index(slots);
}

void StringSet::grow_index(std::size_t slots) {
  // Each reference is re-slotted by the hash stored in its record, so no text is hashed again;
  // slots must be a power of two for the mask.
  std::vector<Ref> old = std::exchange(index_, std::vector<Ref>(slots, kEmpty));
  const std::size_t mask = slots - 1;
  for (Ref ref : old) {
    if (ref == kEmpty) continue;
    std::size_t slot = load32(record(ref) + 4) & mask;
    while (index_[slot] != kEmpty) slot = (slot + 1) & mask;
    index_[slot] = ref;
  }
}

// Callers must make sure index_ is not empty: insert grows it first, and contains returns early on
// an empty set.
std::size_t StringSet::find(std::string_view text, std::uint32_t hash) const {
  const std::size_t mask = index_.size() - 1;
  for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const Ref ref = index_[slot];
    if (ref == kEmpty) return slot;
    const char* r = record(ref);
    // The stored hash is compared first, so most occupied slots are passed without comparing
    // bytes.
    if (load32(r + 4) == hash && record_text(r) == text) return slot;
  }
}

StringSet::Ref StringSet::append_record(std::string_view text, std::uint32_t hash) {
  const std::size_t needed = kHeaderLength + text.size();
  if (blocks_.empty() || blocks_.back().capacity - blocks_.back().used < needed) {
    // Every reference but kEmpty names a record.
    if (blocks_.size() >= 4095) throw std::length_error("StringSet: too much text");
    const std::size_t next = blocks_.empty()
                                 ? kFirstBlockLength
                                 : std::min(blocks_.back().capacity * 2, kLargestBlockLength);
    Block block;
    // A record larger than the next block length gets a block of exactly its size, so it sits at
    // offset 0 and leaves that block full.
    block.capacity = std::max(next, needed);
    block.data = std::make_unique_for_overwrite<char[]>(block.capacity);
    blocks_.push_back(std::move(block));
  }
  Block& block = blocks_.back();
  char* r = block.data.get() + block.used;
  const auto length = static_cast<std::uint32_t>(text.size());
  std::memcpy(r, &length, 4);
  std::memcpy(r + 4, &hash, 4);
  if (!text.empty()) std::memcpy(r + kHeaderLength, text.data(), text.size());
  // Example: block index 2 at offset 0x1A0 gives the reference 0x2001A0.
  const Ref ref = static_cast<Ref>((blocks_.size() - 1) << 20 | block.used);
  block.used += needed;
  return ref;
}

bool StringSet::insert(std::string_view text) {
  // Growing before the probe keeps the slot that find returns valid; with 16 slots, the 13th
  // insert doubles the index to 32.
  if (count_ + 1 > index_.size() / 4 * 3) {
    grow_index(std::max<std::size_t>(16, index_.size() * 2));
  }
  const std::uint32_t hash = hash_text(text);
  const std::size_t slot = find(text, hash);
  if (index_[slot] != kEmpty) return false;
  index_[slot] = append_record(text, hash);
  ++count_;
  text_length_ += text.size();
  return true;
}

bool StringSet::contains(std::string_view text) const {
  // An empty set may have no index, and find would then mask with a size of zero minus one.
  if (count_ == 0) return false;
  return index_[find(text, hash_text(text))] != kEmpty;
}

// With no blocks, this equals end().
StringSet::const_iterator StringSet::begin() const {
  // Blocks are never empty: one is added only for a record.
  return {this, 0, 0};
}

std::string_view StringSet::const_iterator::operator*() const {
  return record_text(set_->blocks_[block_].data.get() + offset_);
}

StringSet::const_iterator& StringSet::const_iterator::operator++() {
  // The step covers the header and the text; reaching the block's used length moves to the next
  // block's start, and after the last block the iterator equals end().
  offset_ += kHeaderLength + (**this).size();
  if (offset_ == set_->blocks_[block_].used) {
    ++block_;
    offset_ = 0;
  }
  return *this;
}

bool operator==(const StringSet& a, const StringSet& b) {
  // Equal sizes plus each of a's texts being in b are enough, because neither set holds a text
  // twice.
  if (a.size() != b.size()) return false;
  return std::all_of(a.begin(), a.end(), [&](std::string_view text) { return b.contains(text); });
}

}  // namespace keldrin
