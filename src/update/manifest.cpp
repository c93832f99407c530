/*
 * Checks the update manifest's JSON and turns it into an UpdateOffer. A refusal is a sentence for
 * the user that names the dotted path of the wrong field. Fields are checked in a fixed order
 * (version, notes, pub_date, then this target's platform entry), so the first failure in that
 * order is the one reported. offered_update builds on parse_manifest and keeps the offer only when
 * its version ranks above the running one. The date check is written out by hand: fixed positions
 * for digits and separators, real month lengths, and an optional fraction before the zone.
 */
#include "update/manifest.h"

#include "commands/json.h"

namespace keldrin::update {
namespace {

std::string missing(std::string_view path) {
  return "更新清单缺少字段 " + std::string(path);
}

std::string wrong_type(std::string_view path, std::string_view expected) {
  return "更新清单的字段 " + std::string(path) + " 应为" + std::string(expected);
}

// The key is looked up in the object, but the message names `path`, so a nested field is reported
// as "platforms.windows-x86_64.url".
Expected<std::string, std::string> required_text(const json::object& object, std::string_view key,
                                                 std::string_view path) {
  const json::value* v = object.if_contains(key);
  if (v == nullptr) return unexpected(missing(path));
  if (!v->is_string()) return unexpected(wrong_type(path, "文本"));
  return std::string(v->get_string());
}

Expected<std::optional<std::string>, std::string> optional_text(const json::object& object,
                                                                std::string_view key) {
  const json::value* v = object.if_contains(key);
  // A JSON null counts as absence and gives an empty optional, not an error.
  if (v == nullptr || v->is_null()) return std::optional<std::string>();
  if (!v->is_string()) return unexpected(wrong_type(key, "文本"));
  return std::optional<std::string>(std::string(v->get_string()));
}

// Reads exactly `count` digits at `pos`.
std::optional<int> digits(std::string_view text, std::size_t pos, std::size_t count) {
  // A range past the end returns nothing instead of reading beyond the text. Four digits give at
  // most 9999, so the int cannot overflow.
  if (pos + count > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Gregorian rule: 2024 and 2000 are leap years, 1900 is not. `month` must be 1 to 12, and the
  // caller checks that first.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

bool is_rfc3339_date_time(std::string_view t) {
  const auto year = digits(t, 0, 4);
  const auto month = digits(t, 5, 2);
  const auto day = digits(t, 8, 2);
  const auto hour = digits(t, 11, 2);
  const auto minute = digits(t, 14, 2);
  const auto second = digits(t, 17, 2);
  // The seconds succeeding at offset 17 proves the text has at least 19 characters, so the
  // separator indexes below stay in bounds.
  if (!year || !month || !day || !hour || !minute || !second) return false;
  if (t[4] != '-' || t[7] != '-' || (t[10] != 'T' && t[10] != 't' && t[10] != ' ') ||
      t[13] != ':' || t[16] != ':') {
    return false;
  }
  // The order matters here: month is range-checked before days_in_month indexes its table with it.
  if (*month < 1 || *month > 12 || *day < 1 || *day > days_in_month(*year, *month) || *hour > 23 ||
      *minute > 59 || *second > 60) {  // 60: a leap second
    return false;
  }
  std::size_t pos = 19;
  // A fraction needs at least one digit and may have any number of them.
  if (pos < t.size() && t[pos] == '.') {
    const std::size_t first = ++pos;
    while (pos < t.size() && t[pos] >= '0' && t[pos] <= '9') ++pos;
    if (pos == first) return false;
  }
  // "Z" must end the text, and anything after it is refused.
  if (pos < t.size() && (t[pos] == 'Z' || t[pos] == 'z')) return pos + 1 == t.size();
  if (pos >= t.size() || (t[pos] != '+' && t[pos] != '-')) return false;
  const auto offset_hour = digits(t, pos + 1, 2);
  const auto offset_minute = digits(t, pos + 4, 2);
  // The offset minutes succeeding at pos + 4 proves the text reaches pos + 6, so t[pos + 3] is in
  // bounds. In "2025-06-01T12:00:00.5+08:00" the sign is at 21 and the text ends exactly at 27.
  return offset_hour && offset_minute && t[pos + 3] == ':' && *offset_hour <= 23 &&
         *offset_minute <= 59 && pos + 6 == t.size();
}

Expected<UpdateOffer, std::string> parse_manifest(std::string_view text) {
  auto document = parse_json_text(text);
  if (!document) return unexpected("更新清单不是有效的 JSON: " + document.error());
  const json::object* manifest = document->if_object();
  if (manifest == nullptr) return unexpected(std::string("更新清单应为 JSON 对象"));

  UpdateOffer offer;
  // raw_json keeps the text as received, not as reparsed.
  offer.raw_json = std::string(text);
  auto version = required_text(*manifest, "version", "version");
  if (!version) return unexpected(std::move(version).error());
  // The version is checked here but kept as text, and offered_update relies on this check.
  if (!parse_semver(*version)) {
    return unexpected("更新清单的版本号不是语义化版本: " + *version);
  }
  offer.version = std::move(*version);

  auto notes = optional_text(*manifest, "notes");
  if (!notes) return unexpected(std::move(notes).error());
  offer.notes = std::move(*notes);
  auto pub_date = optional_text(*manifest, "pub_date");
  if (!pub_date) return unexpected(std::move(pub_date).error());
  if (*pub_date && !is_rfc3339_date_time(**pub_date)) {
    return unexpected("更新清单的发布时间不是 RFC 3339 日期时间: " + **pub_date);
  }
  offer.pub_date = std::move(*pub_date);

  const json::value* platforms = manifest->if_contains("platforms");
  if (platforms == nullptr) return unexpected(missing("platforms"));
  if (!platforms->is_object()) return unexpected(wrong_type("platforms", "对象"));
  // Only this program's target is looked up; the other entries in platforms may have any shape.
  const json::value* entry = platforms->get_object().if_contains(kTarget);
  if (entry == nullptr) {
    return unexpected("更新清单没有 " + std::string(kTarget) + " 平台的条目");
  }
  const std::string entry_path = "platforms." + std::string(kTarget);
  if (!entry->is_object()) return unexpected(wrong_type(entry_path, "对象"));
  auto url = required_text(entry->get_object(), "url", entry_path + ".url");
  if (!url) return unexpected(std::move(url).error());
  auto signature = required_text(entry->get_object(), "signature", entry_path + ".signature");
  if (!signature) return unexpected(std::move(signature).error());
  offer.url = std::move(*url);
  offer.signature = std::move(*signature);
  return offer;
}

Expected<std::optional<UpdateOffer>, std::string> offered_update(std::string_view manifest_text,
                                                                 const SemVer& current) {
  auto offer = parse_manifest(manifest_text);
  if (!offer) return unexpected(std::move(offer).error());
  // parse_manifest has already checked that the version parses, which is what lets this line
  // dereference parse_semver's result.
  if (compare_precedence(*parse_semver(offer->version), current) <= 0) {
    return std::optional<UpdateOffer>();
  }
  return std::optional<UpdateOffer>(std::move(*offer));
}

}  // namespace keldrin::update
