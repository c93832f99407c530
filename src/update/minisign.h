// minisign keys and signatures, and checking a file against them (Ed25519 through libsodium).
//
// A public key file is two lines: "untrusted comment: ...", then Base64 of "Ed", the 8-byte key
// id and the 32-byte Ed25519 key. A signature file is four: "untrusted comment: ...", Base64 of
// the algorithm ("ED": the signature is over the file's BLAKE2b-512 hash; "Ed", legacy: over the
// file itself), the key id and the 64-byte signature; "trusted comment: <text>"; and Base64 of
// the global signature over the signature bytes followed by the trusted comment's text.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/expected.h"

namespace keldrin::update {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

enum class SignatureAlgorithm {
  kHashed,  // "ED"
  kLegacy,  // "Ed"
};

struct Signature {
  SignatureAlgorithm algorithm = SignatureAlgorithm::kHashed;
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// The key file's text. Lines end in LF or CR LF; nothing but blank lines may follow.
Expected<PublicKey, std::string> parse_public_key_file(std::string_view text);
// The form the build's settings keep a key in: Base64 of the whole key file.
Expected<PublicKey, std::string> parse_public_key_setting(std::string_view base64);

// The signature file's text, read as parse_public_key_file reads a key file.
Expected<Signature, std::string> parse_signature_file(std::string_view text);
// The form a manifest carries a signature in: Base64 of the whole signature file.
Expected<Signature, std::string> parse_signature_setting(std::string_view base64);

// A key id as minisign shows it: the 8 bytes as one little-endian number in 16 hex digits.
std::string key_id_text(const KeyId& id);

// Checks a file fed in pieces, so that an installer need not be held in memory (except for a
// legacy signature, which is over the whole file).
class SignatureCheck {
 public:
  // Refuses at once what needs no file: a signature by another key (by key id), and a trusted
  // comment that the global signature does not cover.
  static Expected<SignatureCheck, std::string> begin(const PublicKey& key,
                                                     const Signature& signature);
  SignatureCheck(SignatureCheck&&) noexcept;
  SignatureCheck& operator=(SignatureCheck&&) noexcept;
  ~SignatureCheck();

  void update(std::span<const std::uint8_t> bytes);
  // Whether the signature is over exactly the bytes fed; the check is used up.
  Expected<void, std::string> finish();

 private:
  struct State;
  explicit SignatureCheck(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The whole check for a file that is in memory.
Expected<void, std::string> verify_signature(const PublicKey& key, const Signature& signature,
                                             std::span<const std::uint8_t> file);

}  // namespace keldrin::update
