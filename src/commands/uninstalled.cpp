#include "commands/uninstalled.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <optional>

#include "base/hex.h"
#include "base/unicode.h"
#include "commands/json.h"
#include "commands/json_decode.h"
#include "commands/json_encode.h"
#include "commands/wire.h"
#include "system/environment.h"
#include "system/files.h"

namespace keldrin {
namespace {

constexpr std::size_t kKept = 200;

std::optional<std::string> list_path() {
  const std::optional<std::string> local = sys::folder_variable("LOCALAPPDATA");
  if (!local) return std::nullopt;
  return *local + "\\Keldrin\\uninstalled.json";
}

std::vector<UninstalledProgram> read_list(const std::string& path) {
  const auto bytes = sys::read_file(path);
  if (!bytes) return {};
  const auto document = parse_json_text(
      std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  if (!document) return {};
  auto list = from_json<std::vector<UninstalledProgram>>(*document);
  return list ? std::move(*list) : std::vector<UninstalledProgram>{};
}

void write_list(const std::string& path, const std::vector<UninstalledProgram>& list) {
  (void)sys::create_directories(path.substr(0, path.rfind('\\')));
  const std::string text = json::serialize(to_json(list));
  (void)sys::write_file_replacing(
      path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::string now_utc() {
  SYSTEMTIME t;
  ::GetSystemTime(&t);
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02uZ", t.wYear, t.wMonth, t.wDay,
                t.wHour, t.wMinute, t.wSecond);
  return text;
}

}  // namespace

std::vector<UninstalledProgram> list_uninstalled() {
  const std::optional<std::string> path = list_path();
  return path ? read_list(*path) : std::vector<UninstalledProgram>{};
}

void remember_uninstalled(const SoftwareEntry& entry) {
  const std::optional<std::string> path = list_path();
  const auto random = sys::random_bytes16();
  if (!path || !random) return;
  std::vector<UninstalledProgram> list = read_list(*path);
  std::erase_if(list, [&](const UninstalledProgram& p) {
    return p.source == entry.source && fold_name(p.registry_key) == fold_name(entry.registry_key) &&
           p.name == entry.name;
  });
  list.insert(list.begin(),
              UninstalledProgram{encode_hex(std::span(random->data(), 8)), entry.name,
                                 entry.version, entry.publisher, entry.install_location,
                                 entry.registry_key, entry.source, now_utc()});
  if (list.size() > kKept) list.resize(kKept);
  write_list(*path, list);
}

void forget_uninstalled(const std::string& id) {
  const std::optional<std::string> path = list_path();
  if (!path) return;
  std::vector<UninstalledProgram> list = read_list(*path);
  if (std::erase_if(list, [&](const UninstalledProgram& p) { return p.id == id; }) > 0) {
    write_list(*path, list);
  }
}

}  // namespace keldrin
