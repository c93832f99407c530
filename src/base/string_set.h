// A set of texts for very large sets of paths: the install monitor's snapshots hold hundreds of
// thousands. The texts lie back to back in a few large blocks and are found through an
// open-addressing index of 4-byte references, so an element costs its own bytes plus 13 to 19,
// where a std::set<std::string> costs about 100 and an allocation of its own. Iterates in
// insertion order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace keldrin {

class StringSet {
 public:
  // What a decoder makes before it inserts (any text converts to a view).
  using value_type = std::string;

  StringSet() = default;
  StringSet(std::initializer_list<std::string_view> texts);
  StringSet(const StringSet& other);
  StringSet& operator=(const StringSet& other);
  // The moved-from set is empty.
  StringSet(StringSet&& other) noexcept;
  StringSet& operator=(StringSet&& other) noexcept;
  ~StringSet() = default;

  // Adds a copy of `text` unless an equal text is there already; true when it was added.
  bool insert(std::string_view text);
  bool contains(std::string_view text) const;

  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // The sum of the elements' lengths.
  std::size_t text_length() const { return text_length_; }

  // Room for `count` elements in the index, so it does not grow while they are inserted.
  void reserve(std::size_t count);

  class const_iterator {
   public:
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;

    const_iterator() = default;
    std::string_view operator*() const;
    const_iterator& operator++();
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++*this;
      return before;
    }
    friend bool operator==(const const_iterator&, const const_iterator&) = default;

   private:
    friend class StringSet;
    const_iterator(const StringSet* set, std::size_t block, std::size_t offset)
        : set_(set), block_(block), offset_(offset) {}
    const StringSet* set_ = nullptr;
    std::size_t block_ = 0;
    std::size_t offset_ = 0;
  };
  using iterator = const_iterator;

  const_iterator begin() const;
  const_iterator end() const { return {this, blocks_.size(), 0}; }

  // Equal when both hold the same texts, in whatever order.
  friend bool operator==(const StringSet& a, const StringSet& b);

 private:
  // Each element is a record in a block: its length and hash (4 bytes each), then its bytes.
  struct Block {
    std::unique_ptr<char[]> data;
    std::size_t used = 0;
    std::size_t capacity = 0;
  };
  static constexpr std::size_t kHeaderLength = 8;

  // A record is referred to by its block (the high 12 bits) and its offset in the block (the
  // low 20): blocks hold at most 1 MiB, and a record larger than that has a block of its own.
  using Ref = std::uint32_t;
  static constexpr Ref kEmpty = ~Ref{0};

  const char* record(Ref ref) const { return blocks_[ref >> 20].data.get() + (ref & 0xFFFFF); }
  // The slot that holds `text`, or the empty slot where it would go.
  std::size_t find(std::string_view text, std::uint32_t hash) const;
  Ref append_record(std::string_view text, std::uint32_t hash);
  void grow_index(std::size_t slots);

  std::vector<Block> blocks_;
  // Records by hash, kEmpty in a free slot. Never more than three quarters full.
  std::vector<Ref> index_;
  std::size_t count_ = 0;
  std::size_t text_length_ = 0;
};

// A 32-bit hash of the bytes, fast on long texts that share long prefixes.
std::uint32_t hash_text(std::string_view text);

}  // namespace keldrin
