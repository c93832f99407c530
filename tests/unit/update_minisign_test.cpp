// minisign keys and signatures, checked against files that Debian's minisign tool signed
// (tests/fixtures/update/README.md says how they were made).
#include "update/minisign.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "base/base64.h"
#include "update/base64.h"
#include "update/settings.h"

namespace keldrin::update {
namespace {

// Reads the fixture whole in binary mode, so line endings and raw bytes stay as they are. A
// missing file is recorded as a failure, but an empty string is still returned so the test can go
// on.
std::string fixture(std::string_view name) {
  std::string path = KELDRIN_TEST_FIXTURES "/update/";
  path += name;
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Each char becomes one byte with the same bit pattern, so text fixtures can be verified as file
// contents.
std::vector<std::uint8_t> bytes_of(std::string_view text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

// Encodes a whole key or signature file as Base64, which is the form the settings carry.
std::string base64_of(std::string_view text) {
  return encode_base64(bytes_of(text));
}

// On failure it returns a default-constructed key, so the calling test goes on and fails at a
// later check.
PublicKey key_from(std::string_view file) {
  auto key = parse_public_key_file(fixture(file));
  EXPECT_TRUE(key) << key.error();
  return key ? *key : PublicKey{};
}

// Parse errors and verification errors come back through the same string, so tests can compare
// either kind exactly.
Expected<void, std::string> check(const PublicKey& key, std::string_view signature_file,
                                  const std::vector<std::uint8_t>& file) {
  auto signature = parse_signature_file(signature_file);
  if (!signature) return unexpected(std::move(signature).error());
  return verify_signature(key, *signature, file);
}

// The signature file with line `index` (0-based) replaced.
std::string with_line(std::string_view file, std::size_t index, const std::string& line) {
  std::vector<std::string> lines;
  std::istringstream in{std::string(file)};
  // getline drops each '\n' and the loop below adds one back after every line. The output
  // therefore always ends in a newline, and a '\r' before a '\n' stays part of its line.
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  // at() throws if the file has no line at that index, instead of writing past the end.
  lines.at(index) = line;
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

std::string line_of(std::string_view file, std::size_t index) {
  std::istringstream in{std::string(file)};
  std::string line;
  // Reads index + 1 lines and keeps only the last one read.
  for (std::size_t i = 0; i <= index; ++i) std::getline(in, line);
  return line;
}

// Line `index` decoded, changed by `edit` and encoded again.
std::string with_edited_bytes(std::string_view file, std::size_t index,
                              const std::function<void(std::vector<std::uint8_t>&)>& edit) {
  // Edits the decoded bytes rather than the Base64 text, so one byte of the signature line or
  // global signature can change while the line still decodes.
  auto bytes = decode_base64(line_of(file, index));
  EXPECT_TRUE(bytes);
  edit(*bytes);
  return with_line(file, index, encode_base64(*bytes));
}

TEST(Minisign, AcceptsSignaturesOfBothAlgorithms) {
  const PublicKey key = key_from("test.pub");
  const auto payload = bytes_of(fixture("payload.bin"));
  const struct {
    const char* file;
    SignatureAlgorithm algorithm;
    const char* comment;
  } cases[] = {
      {"payload.bin.minisig", SignatureAlgorithm::kHashed, "keldrin test payload"},
      {"payload.bin.legacy.minisig", SignatureAlgorithm::kLegacy, "keldrin test payload, legacy"},
  };
  for (const auto& c : cases) {
    // Each signature goes through the settings form: the whole .minisig file encoded as Base64.
    const auto signature = parse_signature_setting(base64_of(fixture(c.file)));
    ASSERT_TRUE(signature) << signature.error();
    EXPECT_EQ(signature->algorithm, c.algorithm) << c.file;
    EXPECT_EQ(signature->trusted_comment, c.comment);
    // Both fixtures carry the key id of test.pub, so the id check passes and only the signature
    // decides the result.
    EXPECT_EQ(signature->key_id, key.key_id);
    const auto whole = verify_signature(key, *signature, payload);
    EXPECT_TRUE(whole) << c.file << ": " << whole.error();

    // Fed byte by byte, as a download arrives in pieces.
    auto pieces = SignatureCheck::begin(key, *signature);
    ASSERT_TRUE(pieces) << pieces.error();
    for (std::uint8_t byte : payload) pieces->update(std::span(&byte, 1));
    const auto fed = pieces->finish();
    EXPECT_TRUE(fed) << c.file << ": " << fed.error();
  }
}

TEST(Minisign, RefusesAnythingChanged) {
  const PublicKey key = key_from("test.pub");
  const std::string hashed = fixture("payload.bin.minisig");
  const std::string legacy = fixture("payload.bin.legacy.minisig");
  const std::string other = fixture("payload.bin.other.minisig");
  const auto payload = bytes_of(fixture("payload.bin"));
  auto flipped_payload = payload;
  // Flips the lowest bit of byte 100. The payload fixture must be longer than 100 bytes.
  flipped_payload[100] ^= 0x01;
  auto longer_payload = payload;
  longer_payload.push_back(0);

  const std::string kFileMismatch = "签名验证失败: 文件与签名不符";
  const std::string kCommentMismatch = "签名验证失败: 可信注释与全局签名不符";
  // The expected errors show the order of checks. A flipped signature byte, a changed trusted
  // comment or another key's bytes under this key's id all fail the global signature first; the
  // global signature covers the signature bytes and the comment. Changing only the algorithm tag
  // passes that check and fails on the file. Setting byte 1 to 'd' makes the tag legacy, while 'X'
  // gives an unknown tag that is quoted in the error, and a non-printable tag is shown in hex.
  const struct {
    const char* why;
    std::string signature;
    std::vector<std::uint8_t> file;
    std::string error;
  } cases[] = {
      {"one byte of the file flipped", hashed, flipped_payload, kFileMismatch},
      {"one byte of the file flipped, legacy", legacy, flipped_payload, kFileMismatch},
      {"a byte added to the file", hashed, longer_payload, kFileMismatch},
      {"an empty file", hashed, {}, kFileMismatch},
      {"one byte of the signature flipped",
       with_edited_bytes(hashed, 1, [](auto& b) { b[40] ^= 0x01; }), payload, kCommentMismatch},
      {"one byte of the trusted comment changed",
       with_line(hashed, 2, "trusted comment: keldrin test payloaD"), payload, kCommentMismatch},
      {"the trusted comment of another signature", with_line(hashed, 2, line_of(legacy, 2)),
       payload, kCommentMismatch},
      {"one byte of the global signature flipped",
       with_edited_bytes(hashed, 3, [](auto& b) { b[0] ^= 0x80; }), payload, kCommentMismatch},
      // The hashed signature passed off as legacy: the same key, but not over the file itself.
      {"the algorithm changed to legacy", with_edited_bytes(hashed, 1, [](auto& b) { b[1] = 'd'; }),
       payload, kFileMismatch},
      {"another key", other, payload,
       "签名验证失败: 签名来自另一把密钥(签名的密钥 ID 67BB6B74A3E23148, 更新密钥的 ID "
       "02476747690BBE65)"},
      {"another key under this key's id",
       with_edited_bytes(
           other, 1,
           [&](auto& b) { std::copy(key.key_id.begin(), key.key_id.end(), b.begin() + 2); }),
       payload, kCommentMismatch},
      {"an unknown algorithm", with_edited_bytes(hashed, 1, [](auto& b) { b[1] = 'X'; }), payload,
       "签名格式无效: 不支持的签名算法 \"EX\""},
      {"an unprintable algorithm", with_edited_bytes(hashed, 1, [](auto& b) { b[0] = 0; }), payload,
       "签名格式无效: 不支持的签名算法 0x0044"},
      {"the signature line cut short", with_edited_bytes(hashed, 1, [](auto& b) { b.pop_back(); }),
       payload, "签名格式无效: 签名行应为 74 字节的 Base64"},
      {"the global signature cut short", with_line(hashed, 3, line_of(hashed, 3).substr(0, 84)),
       payload, "签名格式无效: 全局签名应为 64 字节的 Base64"},
      {"the last line missing", hashed.substr(0, hashed.rfind('\n', hashed.size() - 2) + 1),
       payload, "签名格式无效: 应为四行"},
      {"cut inside the signature line", hashed.substr(0, hashed.find('\n') + 40), payload,
       "签名格式无效: 应为四行"},
      {"nothing", "", payload, "签名格式无效: 应为四行"},
      {"a fifth line", hashed + "extra\n", payload, "签名格式无效: 应为四行"},
      {"no trusted comment", with_line(hashed, 2, "keldrin test payload"), payload,
       "签名格式无效: 第三行应以 \"trusted comment: \" 开头"},
      {"no untrusted comment", with_line(hashed, 0, "signature from minisign"), payload,
       "签名格式无效: 第一行应以 \"untrusted comment: \" 开头"},
  };
  // The errors are compared in full, including both hexadecimal key ids in the another-key
  // message. For the line cases, dropping the last line or cutting the text inside line two leaves
  // fewer than four lines. 84 Base64 characters decode to 63 bytes, which is short of the 64 the
  // global signature needs.
  for (const auto& c : cases) {
    const auto result = check(key, c.signature, c.file);
    ASSERT_FALSE(result) << c.why;
    EXPECT_EQ(result.error(), c.error) << c.why;
  }
  // The other key's signature is itself sound: only the key makes the difference.
  EXPECT_TRUE(check(key_from("other.pub"), other, payload));
}

// Puts a '\r' before every '\n' of the hashed signature file.
TEST(Minisign, SignatureLinesMayEndInCrLf) {
  std::string crlf;
  for (char c : fixture("payload.bin.minisig")) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  EXPECT_TRUE(check(key_from("test.pub"), crlf, bytes_of(fixture("payload.bin"))));
}

TEST(Minisign, KeysInTheSettingsForm) {
  const std::string file = fixture("test.pub");
  const auto key = parse_public_key_setting(base64_of(file));
  ASSERT_TRUE(key) << key.error();
  EXPECT_EQ(key->key_id, key_from("test.pub").key_id);
  EXPECT_EQ(key->key, key_from("test.pub").key);
  // minisign names the key in the comment by the same id, without leading zeros.
  const std::string comment_id = line_of(file, 0).substr(line_of(file, 0).rfind(' ') + 1);
  // Compared as hexadecimal numbers, so a leading zero present in only one of the two texts still
  // matches.
  EXPECT_EQ(std::stoull(key_id_text(key->key_id), nullptr, 16),
            std::stoull(comment_id, nullptr, 16));

  // The build's own key is a valid key in this form.
  const UpdateSettings settings = build_settings();
  // The build's key setting is expected to be 152 Base64 characters.
  EXPECT_EQ(settings.public_key.size(), 152u);
  EXPECT_TRUE(parse_public_key_setting(settings.public_key));

  // The key line is reused to build malformed settings. Cutting the padding from Base64 is refused
  // as not Base64. A 52-character key line or a 74-byte signature line is refused, because a key
  // line must decode to exactly 42 bytes.
  const std::string key_line = line_of(file, 1);
  const struct {
    const char* why;
    std::string setting;
    const char* error;
  } cases[] = {
      {"not Base64", "not base64!", "公钥格式无效: 不是 Base64 文本"},
      {"Base64 without its padding", base64_of(file).substr(0, 150),
       "公钥格式无效: 不是 Base64 文本"},
      {"the key line alone", base64_of(key_line), "公钥格式无效: 应为两行(注释行和密钥行)"},
      {"no comment", base64_of("comment\n" + key_line + "\n"),
       "公钥格式无效: 第一行应以 \"untrusted comment: \" 开头"},
      {"a short key", base64_of("untrusted comment: k\n" + key_line.substr(0, 52) + "\n"),
       "公钥格式无效: 密钥行应为 42 字节的 Base64"},
      {"a signature line instead of a key",
       base64_of("untrusted comment: k\n" + line_of(fixture("payload.bin.minisig"), 1) + "\n"),
       "公钥格式无效: 密钥行应为 42 字节的 Base64"},
  };
  for (const auto& c : cases) {
    const auto refused = parse_public_key_setting(c.setting);
    ASSERT_FALSE(refused) << c.why;
    EXPECT_EQ(refused.error(), c.error) << c.why;
  }
  // Setting byte 1 to 'D' gives the tag "ED", which is valid for a hashed signature but must be
  // refused for a key.
  auto wrong_algorithm = decode_base64(key_line);
  (*wrong_algorithm)[1] = 'D';
  EXPECT_EQ(
      parse_public_key_file("untrusted comment: k\n" + encode_base64(*wrong_algorithm)).error(),
      "公钥格式无效: 不支持的密钥算法 \"ED\"");
}

}  // namespace
}  // namespace keldrin::update
