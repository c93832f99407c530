// The update manifest, minisign key and signature parsers, the version order and the checks that
// tie an installer to its offer: any text is parsed or refused with a text, and precedence is a
// total order.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "update/installer_checks.h"
#include "update/manifest.h"
#include "update/minisign.h"
#include "update/semver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace keldrin::update;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  static const SemVer kCurrent = *parse_semver("1.0.2");
  if (auto offer = offered_update(text, kCurrent); !offer && offer.error().empty())
    __builtin_trap();
  if (auto key = parse_public_key_file(text); !key && key.error().empty()) __builtin_trap();
  (void)parse_public_key_setting(text);
  if (auto sig = parse_signature_file(text); !sig && sig.error().empty()) __builtin_trap();
  (void)parse_signature_setting(text);
  (void)is_rfc3339_date_time(text);

  // Two versions from the two halves: the order must be antisymmetric.
  const std::size_t half = size / 2;
  auto a = parse_semver(text.substr(0, half));
  auto b = parse_semver(text.substr(half));
  if (a && b) {
    const auto ab = compare_precedence(*a, *b);
    const auto ba = compare_precedence(*b, *a);
    if ((ab < 0) != (ba > 0) || (ab == 0) != (ba == 0)) __builtin_trap();
    if (compare_precedence(*a, *a) != 0) __builtin_trap();
  }
  // The first half as an installer's declaration, the second as the offer: the check the install
  // reports agrees with the rule, and a refusal says why.
  if (b) {
    const auto checked = check_declared_version(text.substr(0, half), text.substr(half));
    if (checked.has_value() != declares_version(text.substr(0, half), *b)) __builtin_trap();
    if (!checked && checked.error().empty()) __builtin_trap();
  }
  if (auto offered = check_offered_version(text, kCurrent); !offered && offered.error().empty())
    __builtin_trap();
  (void)signed_file_name(text);
  (void)url_file_name(text);
  return 0;
}
