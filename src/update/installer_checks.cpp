/*
 * Holds an offered installer to one version and one file name. The offered version must be a
 * semantic version above the running one. The file name in the signature's trusted comment must
 * match the name the address offers. The installer's declared version, in semantic or Windows
 * four-number form, must equal the offer. Each check returns nothing on success and a sentence for
 * the user on refusal, and the helpers in the unnamed namespace parse the Windows form and decode
 * percent-escapes.
 */
#include "update/installer_checks.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "base/ascii.h"

namespace keldrin::update {
namespace {

// The value of one hex digit in either case, or -1 for any other character, so a malformed escape
// can be told from a valid one.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "1.0.3.0" or the resource compiler's "1, 0, 3, 0": four numbers of 16 bits each. Only a last
// number of 0 names a semantic version; any other is a build that no offered version names.
std::optional<SemVer> windows_version(std::string_view text) {
  std::string dotted;
  for (char c : text) {
    if (c == ' ') continue;
    dotted.push_back(c == ',' ? '.' : c);
  }
  std::vector<std::uint32_t> parts;
  for (std::size_t start = 0;;) {
    const std::size_t dot = dotted.find('.', start);
    const std::string_view part = std::string_view(dotted).substr(start, dot - start);
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    // Each part must be nonempty, all digits and at most 0xFFFF, so "1..3.0", "1.0.3.x" and
    // "1.70000.0.0" are all refused.
    if (part.empty() || error != std::errc() || end != part.data() + part.size() ||
        value > 0xFFFF) {
      return std::nullopt;
    }
    parts.push_back(value);
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  if (parts.size() != 4 || parts[3] != 0) return std::nullopt;
  SemVer version;
  version.major = parts[0];
  version.minor = parts[1];
  version.patch = parts[2];
  return version;
}

}  // namespace

Expected<void, std::string> check_offered_version(std::string_view offered, const SemVer& current) {
  const std::optional<SemVer> version = parse_semver(offered);
  if (!version) {
    return unexpected("更新版本无效: " + std::string(offered) + " 不是语义化版本");
  }
  // Equal precedence is refused too: an offer of 1.0.3 while 1.0.3 runs is not an update.
  if (compare_precedence(*version, current) <= 0) {
    return unexpected("更新版本无效: 提供的版本 " + std::string(offered) + " 不高于当前版本 " +
                      std::to_string(current.major) + "." + std::to_string(current.minor) + "." +
                      std::to_string(current.patch));
  }
  return {};
}

std::optional<std::string> signed_file_name(std::string_view trusted_comment) {
  constexpr std::string_view kFile = "file:";
  for (std::size_t start = 0;;) {
    const std::size_t tab = trusted_comment.find('\t', start);
    const std::string_view field = trusted_comment.substr(start, tab - start);
    if (field.starts_with(kFile)) return std::string(field.substr(kFile.size()));
    if (tab == std::string_view::npos) return std::nullopt;
    start = tab + 1;
  }
}

std::string url_file_name(std::string_view url) {
  url = url.substr(0, url.find_first_of("?#"));
  const std::size_t scheme = url.find("://");
  if (scheme != std::string_view::npos) {
    const std::size_t path = url.find('/', scheme + 3);
    url = path == std::string_view::npos ? std::string_view() : url.substr(path);
  }
  const std::string_view segment = url.substr(url.rfind('/') + 1);
  std::string name;
  for (std::size_t i = 0; i < segment.size(); ++i) {
    // An escape needs two characters after the percent sign. A percent sign without two valid hex
    // digits after it is kept as it is.
    if (segment[i] == '%' && i + 2 < segment.size()) {
      const int high = hex_value(segment[i + 1]);
      const int low = hex_value(segment[i + 2]);
      if (high >= 0 && low >= 0) {
        name.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    name.push_back(segment[i]);
  }
  return name;
}

Expected<void, std::string> check_signed_file_name(const Signature& signature,
                                                   std::string_view url) {
  const std::optional<std::string> signed_name = signed_file_name(signature.trusted_comment);
  if (!signed_name) return {};
  const std::string offered_name = url_file_name(url);
  if (*signed_name != offered_name) {
    return unexpected("签名验证失败: 签名所属的文件是 " + *signed_name + ", 下载的文件是 " +
                      offered_name);
  }
  return {};
}

bool declares_version(std::string_view declared, const SemVer& offered) {
  declared = trim_blanks(declared);
  std::optional<SemVer> version = parse_semver(declared);
  // The semantic form is tried first, so the Windows form only decides text that is not a semantic
  // version.
  if (!version) version = windows_version(declared);
  return version && compare_precedence(*version, offered) == 0;
}

Expected<void, std::string> check_declared_version(std::string_view declared,
                                                   std::string_view offered) {
  const std::optional<SemVer> version = parse_semver(offered);
  // An offered text that is not a semantic version fails with the same message as a mismatch.
  if (!version || !declares_version(declared, *version)) {
    return unexpected("安装程序版本不符: 更新提供的版本为 " + std::string(offered) +
                      ", 安装程序声明的版本为 " + std::string(trim_blanks(declared)));
  }
  return {};
}

}  // namespace keldrin::update
