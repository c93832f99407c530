/*
 * Parses minisign public key and signature files and checks a file against them with libsodium's
 * Ed25519 and BLAKE2b. The parsers split the text into a fixed number of lines and check each
 * line's prefix. They Base64-decode the binary lines and check exact lengths and algorithm bytes
 * before copying fields out. SignatureCheck::begin checks the key id and the global signature over
 * the trusted comment before any file byte is fed. update then hashes the bytes, or keeps them all
 * for a legacy signature, and finish checks the Ed25519 signature over the hash or the whole file.
 */
#include "update/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "update/base64.h"

namespace keldrin::update {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// The decoded key line holds 2 algorithm bytes, an 8-byte key id and a 32-byte key, 42 in all. The
// signature line has a 64-byte signature in place of the key, 74 in all.
constexpr std::size_t kKeyLineLength = 2 + 8 + 32;
constexpr std::size_t kSignatureLineLength = 2 + 8 + 64;

// The first `count` lines (LF or CR LF endings; the last may lack its LF), or nothing when there
// are fewer, or when anything but blank lines follows them.
std::optional<std::vector<std::string_view>> split_lines(std::string_view text, std::size_t count) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // A CR is removed only right before the line's end, so CR LF and LF endings read the same.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Lines past the first `count` may only be empty. For count 2, "a\nb\n\n" gives "a" and "b",
    // while "a\nb\nc" is refused. A blank line among the first `count` is kept as a line.
    if (lines.size() < count) {
      lines.push_back(line);
    } else if (!line.empty()) {
      return std::nullopt;
    }
  }
  // Fewer lines than `count`, including an empty text, are refused.
  if (lines.size() < count) return std::nullopt;
  return lines;
}

std::string algorithm_text(std::uint8_t a, std::uint8_t b) {
  const auto printable = [](std::uint8_t c) { return c >= 0x20 && c < 0x7f; };
  // Two printable bytes are shown in quotes and any other pair in hex, so the bytes 0x01 and 0xff
  // read "0x01ff".
  if (printable(a) && printable(b)) return "\"" + std::string{char(a), char(b)} + "\"";
  static constexpr char kHex[] = "0123456789abcdef";
  return std::string{'0', 'x', kHex[a >> 4], kHex[a & 15], kHex[b >> 4], kHex[b & 15]};
}

bool sodium_ready() {
  // Only a negative result is failure; both 0 and 1 mean libsodium is ready.
  return sodium_init() >= 0;  // 1 when already done; safe from any thread
}

}  // namespace

Expected<PublicKey, std::string> parse_public_key_file(std::string_view text) {
  const auto lines = split_lines(text, 2);
  if (!lines) return unexpected(std::string("公钥格式无效: 应为两行(注释行和密钥行)"));
  if (!(*lines)[0].starts_with(kUntrustedPrefix)) {
    return unexpected(std::string("公钥格式无效: 第一行应以 \"untrusted comment: \" 开头"));
  }
  const auto bytes = decode_base64((*lines)[1]);
  if (!bytes || bytes->size() != kKeyLineLength) {
    return unexpected(std::string("公钥格式无效: 密钥行应为 42 字节的 Base64"));
  }
  // Only "Ed" keys are accepted. The key id follows at byte 2 and the key at byte 10.
  if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') {
    return unexpected("公钥格式无效: 不支持的密钥算法 " + algorithm_text((*bytes)[0], (*bytes)[1]));
  }
  PublicKey key;
  std::copy_n(bytes->begin() + 2, key.key_id.size(), key.key_id.begin());
  std::copy_n(bytes->begin() + 10, key.key.size(), key.key.begin());
  return key;
}

Expected<PublicKey, std::string> parse_public_key_setting(std::string_view base64) {
  const auto file = decode_base64(base64);
  if (!file) return unexpected(std::string("公钥格式无效: 不是 Base64 文本"));
  // The decoded bytes are read as key-file text, so both forms go through the same line and prefix
  // checks.
  return parse_public_key_file(
      std::string_view(reinterpret_cast<const char*>(file->data()), file->size()));
}

Expected<Signature, std::string> parse_signature_file(std::string_view text) {
  const auto lines = split_lines(text, 4);
  if (!lines) return unexpected(std::string("签名格式无效: 应为四行"));
  if (!(*lines)[0].starts_with(kUntrustedPrefix)) {
    return unexpected(std::string("签名格式无效: 第一行应以 \"untrusted comment: \" 开头"));
  }
  const auto line = decode_base64((*lines)[1]);
  if (!line || line->size() != kSignatureLineLength) {
    return unexpected(std::string("签名格式无效: 签名行应为 74 字节的 Base64"));
  }
  Signature signature;
  if ((*line)[0] == 'E' && (*line)[1] == 'D') {
    signature.algorithm = SignatureAlgorithm::kHashed;
  } else if ((*line)[0] == 'E' && (*line)[1] == 'd') {
    signature.algorithm = SignatureAlgorithm::kLegacy;
  } else {
    return unexpected("签名格式无效: 不支持的签名算法 " + algorithm_text((*line)[0], (*line)[1]));
  }
  // The key id is at bytes 2 to 9 and the signature at bytes 10 to 73 of the 74-byte line.
  std::copy_n(line->begin() + 2, signature.key_id.size(), signature.key_id.begin());
  std::copy_n(line->begin() + 10, signature.signature.size(), signature.signature.begin());
  if (!(*lines)[2].starts_with(kTrustedPrefix)) {
    return unexpected(std::string("签名格式无效: 第三行应以 \"trusted comment: \" 开头"));
  }
  signature.trusted_comment = std::string((*lines)[2].substr(kTrustedPrefix.size()));
  const auto global = decode_base64((*lines)[3]);
  // The global signature must decode to exactly 64 bytes. A shorter or longer one is refused, not
  // cut or padded.
  if (!global || global->size() != signature.global_signature.size()) {
    return unexpected(std::string("签名格式无效: 全局签名应为 64 字节的 Base64"));
  }
  std::copy(global->begin(), global->end(), signature.global_signature.begin());
  return signature;
}

Expected<Signature, std::string> parse_signature_setting(std::string_view base64) {
  const auto file = decode_base64(base64);
  if (!file) return unexpected(std::string("签名格式无效: 不是 Base64 文本"));
  return parse_signature_file(
      std::string_view(reinterpret_cast<const char*>(file->data()), file->size()));
}

std::string key_id_text(const KeyId& id) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  // Bytes are written last to first, so id bytes 01 through 08 show as "0807060504030201".
  for (auto byte = id.rbegin(); byte != id.rend(); ++byte) {
    text.push_back(kHex[*byte >> 4]);
    text.push_back(kHex[*byte & 15]);
  }
  return text;
}

struct SignatureCheck::State {
  PublicKey key;
  Signature signature;
  // The signature's algorithm decides which of hash and file is used: hash for hashed signatures,
  // and file for legacy ones, which grows with every byte fed.
  crypto_generichash_state hash;   // "ED"
  std::vector<std::uint8_t> file;  // "Ed"
};

SignatureCheck::SignatureCheck(std::unique_ptr<State> state) : state_(std::move(state)) {}
SignatureCheck::SignatureCheck(SignatureCheck&&) noexcept = default;
SignatureCheck& SignatureCheck::operator=(SignatureCheck&&) noexcept = default;
SignatureCheck::~SignatureCheck() = default;

Expected<SignatureCheck, std::string> SignatureCheck::begin(const PublicKey& key,
                                                            const Signature& signature) {
  if (!sodium_ready()) return unexpected(std::string("签名验证失败: 无法初始化 libsodium"));
  // The key ids are compared first, so a signature by another key is reported as such, with both
  // ids, and not as a failed signature.
  if (signature.key_id != key.key_id) {
    return unexpected("签名验证失败: 签名来自另一把密钥(签名的密钥 ID " +
                      key_id_text(signature.key_id) + ", 更新密钥的 ID " + key_id_text(key.key_id) +
                      ")");
  }
  // The global signature covers the 64 signature bytes followed by the trusted comment's text. A
  // changed comment, or a signature moved under another comment, fails here.
  std::vector<std::uint8_t> signed_comment(signature.signature.begin(), signature.signature.end());
  signed_comment.insert(signed_comment.end(), signature.trusted_comment.begin(),
                        signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), signed_comment.data(),
                                  signed_comment.size(), key.key.data()) != 0) {
    return unexpected(std::string("签名验证失败: 可信注释与全局签名不符"));
  }
  auto state = std::make_unique<State>();
  state->key = key;
  state->signature = signature;
  if (signature.algorithm == SignatureAlgorithm::kHashed) {
    // Unkeyed BLAKE2b with its largest output, 64 bytes, is the hash an "ED" signature is over.
    crypto_generichash_init(&state->hash, nullptr, 0, crypto_generichash_BYTES_MAX);
  }
  return SignatureCheck(std::move(state));
}

void SignatureCheck::update(std::span<const std::uint8_t> bytes) {
  if (state_->signature.algorithm == SignatureAlgorithm::kHashed) {
    crypto_generichash_update(&state_->hash, bytes.data(), bytes.size());
  } else {
    state_->file.insert(state_->file.end(), bytes.begin(), bytes.end());
  }
}

Expected<void, std::string> SignatureCheck::finish() {
  // Moving the state out uses up the check. Afterwards state_ is empty, so update and finish must
  // not be called again on this object.
  const std::unique_ptr<State> state = std::move(state_);
  int verdict = -1;
  if (state->signature.algorithm == SignatureAlgorithm::kHashed) {
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    // The 64-byte digest of every byte fed is what the Ed25519 signature is checked against.
    crypto_generichash_final(&state->hash, digest.data(), digest.size());
    verdict = crypto_sign_verify_detached(state->signature.signature.data(), digest.data(),
                                          digest.size(), state->key.key.data());
  } else {
    verdict = crypto_sign_verify_detached(state->signature.signature.data(), state->file.data(),
                                          state->file.size(), state->key.key.data());
  }
  if (verdict != 0) return unexpected(std::string("签名验证失败: 文件与签名不符"));
  return {};
}

Expected<void, std::string> verify_signature(const PublicKey& key, const Signature& signature,
                                             std::span<const std::uint8_t> file) {
  auto check = SignatureCheck::begin(key, signature);
  if (!check) return unexpected(std::move(check).error());
  // The whole file is fed in one piece. For a legacy signature, update copies it again into the
  // state.
  check->update(file);
  return check->finish();
}

}  // namespace keldrin::update
