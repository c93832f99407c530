/*
 * Builds the leftover items the scan offers, their removal messages and backup names, and reads
 * parts of those texts back. Registry and service paths are joined with single backslashes, so
 * parse_registry_item_path and service_name_of can split them again at the first or last
 * backslash. uuid_v4_text and is_backup_file_name agree on one 36-character lower-case shape.
 */
#include "leftovers/items.h"

#include "system/key_paths.h"

namespace keldrin {
namespace {

LeftoverItem item(LeftoverCategory category, std::string path, std::optional<std::uint64_t> size,
                  std::string description, std::string risk) {
  return make_leftover_item(category, std::move(path), size, std::move(description),
                            std::move(risk));
}

// Puts one backslash between the parts and checks neither for an existing separator, so a part
// that already ends in a backslash gives two in a row.
std::string joined(std::string_view a, std::string_view b) {
  std::string out(a);
  out += '\\';
  out += b;
  return out;
}

}  // namespace

LeftoverItem make_leftover_item(LeftoverCategory category, std::string path,
                                std::optional<std::uint64_t> size, std::string description,
                                std::string risk) {
  LeftoverItem out;
  out.category = category;
  out.path = std::move(path);
  out.size_bytes = size;
  out.description = std::move(description);
  out.risk = std::move(risk);
  return out;
}

LeftoverItem file_item(std::string path, std::string_view name, std::optional<std::uint64_t> size) {
  // An unknown size counts as small: 10,485,761 bytes is medium, while 10,485,760 bytes or no size
  // at all is low.
  const bool large = size && *size > kLowRiskLimitBytes;
  return item(LeftoverCategory::kFile, std::move(path), size, "残留文件: " + std::string(name),
              large ? "medium" : "low");
}

LeftoverItem registry_item(std::string_view label, std::string_view branch,
                           std::string_view subkey) {
  // With label "HKLM", branch "Software" and subkey "Foo" the path is HKLM\Software\Foo, the form
  // parse_registry_item_path splits back into hive and key.
  return item(LeftoverCategory::kRegistry, joined(joined(label, branch), subkey), std::nullopt,
              "残留注册表项: " + std::string(subkey), "medium");
}

LeftoverItem service_item(std::string_view service_name) {
  // The service name is the text after the path's last backslash, which is where service_name_of
  // looks for it.
  return item(LeftoverCategory::kService, joined(sys::kServicesKeyPath, service_name), std::nullopt,
              "残留服务: " + std::string(service_name), "high");
}

LeftoverItem scheduled_task_item(std::string_view task_path) {
  return item(LeftoverCategory::kScheduledTask, std::string(task_path), std::nullopt,
              "残留计划任务: " + std::string(task_path), "high");
}

LeftoverItem orphan_item(std::string_view label, std::string_view uninstall_key,
                         std::string_view subkey) {
  return item(LeftoverCategory::kRegistry, joined(joined(label, uninstall_key), subkey),
              std::nullopt, "孤立注册表项 (安装目录已不存在): " + std::string(subkey), "medium");
}

LeftoverScanResult scan_result(std::string software_name, std::vector<LeftoverItem> items) {
  std::uint64_t total = 0;
  for (const LeftoverItem& i : items) total += i.size_bytes.value_or(0);
  return LeftoverScanResult{std::move(software_name), std::move(items), total};
}

std::optional<RegistryItemPath> parse_registry_item_path(std::string_view path) {
  // Only the first backslash counts, so a key with further backslashes stays whole; a path without
  // one, or a label other than exactly HKLM or HKCU (case counts), gives nothing.
  const std::size_t slash = path.find('\\');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view label = path.substr(0, slash);
  if (label != "HKLM" && label != "HKCU") return std::nullopt;
  // The key is a view into `path`, so the caller's text must outlive the result.
  return RegistryItemPath{label == "HKLM", path.substr(slash + 1)};
}

std::string reg_key_name(std::string_view item_path, const RegistryItemPath& parsed) {
  // Only the machine hive is spelled out in full; a user item's path is returned unchanged, its
  // HKCU label included.
  if (parsed.local_machine) return "HKEY_LOCAL_MACHINE\\" + std::string(parsed.key);
  return std::string(item_path);
}

std::optional<std::string_view> service_name_of(std::string_view path) {
  // A path ending in a backslash gives an empty name rather than nothing.
  const std::size_t slash = path.rfind('\\');
  if (slash == std::string_view::npos) return std::nullopt;
  return path.substr(slash + 1);
}

std::string removal_failure(LeftoverCategory category, std::string_view path,
                            std::string_view reason) {
  std::string out;
  switch (category) {
    case LeftoverCategory::kFile:
      out = "删除文件失败 ";
      break;
    case LeftoverCategory::kRegistry:
      out = "删除注册表失败 ";
      break;
    case LeftoverCategory::kService:
      out = "删除服务失败 ";
      break;
    case LeftoverCategory::kScheduledTask:
      out = "删除计划任务失败 ";
      break;
  }
  out += path;
  out += ": ";
  out += reason;
  return out;
}

std::string uuid_v4_text(std::array<std::uint8_t, 16> bytes) {
  // The high nibble of byte 6 becomes 4 and the top two bits of byte 8 become 10, so 0xAB turns
  // into 0x4B and 0xFF turns into 0xBF.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // A hyphen before bytes 4, 6, 8 and 10 gives groups of 8, 4, 4, 4 and 12 hex digits, 36
    // characters in all, with the hyphens at the positions is_backup_file_name checks.
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[bytes[i] >> 4]);
    out.push_back(kHex[bytes[i] & 0x0F]);
  }
  return out;
}

std::string backup_file_path(std::string_view temp_folder, std::array<std::uint8_t, 16> random) {
  return std::string(temp_folder) + "\\keldrin_backup_" + uuid_v4_text(random) + ".reg";
}

bool is_backup_file_name(std::string_view file_name) {
  constexpr std::string_view kPrefix = "keldrin_backup_";
  constexpr std::string_view kSuffix = ".reg";
  // The expected length is 15 prefix characters, 36 UUID characters and 4 suffix characters, 55 in
  // all.
  if (file_name.size() != kPrefix.size() + 36 + kSuffix.size() || !file_name.starts_with(kPrefix) ||
      !file_name.ends_with(kSuffix)) {
    return false;
  }
  const std::string_view uuid = file_name.substr(kPrefix.size(), 36);
  for (std::size_t i = 0; i < uuid.size(); ++i) {
    const char c = uuid[i];
    const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    // Only lower-case hex digits pass, as uuid_v4_text writes them, so an upper-cased copy of a
    // backup name is refused.
    if (hyphen ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace keldrin
