// Base64 writing: RFC 4648's own examples, and every byte value read back by libsodium's strict
// decoder (which refuses anything but canonical Base64).
#include "base/base64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "update/base64.h"

namespace keldrin {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

TEST(Base64, WritesTheStandardForm) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      // The last two letters of the alphabet, and a last group of one byte with its low bits set.
      {"\xfb\xff\xbf", "+/+/"},
      {"\xff", "/w=="},
  };
  for (const auto& c : cases) EXPECT_EQ(encode_base64(bytes_of(c.in)), c.out) << c.in;
}

TEST(Base64, EveryByteValueReadsBackInEachPaddingPosition) {
  std::vector<std::uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
  for (std::size_t length : {std::size_t{254}, std::size_t{255}, std::size_t{256}}) {
    const std::vector<std::uint8_t> bytes(all.begin(), all.begin() + length);
    const std::string text = encode_base64(bytes);
    EXPECT_EQ(text.size(), (length + 2) / 3 * 4);
    EXPECT_EQ(update::decode_base64(text), bytes) << length;
  }
}

}  // namespace
}  // namespace keldrin
