/*
 * Keeps the uninstalled-program list in uninstalled.json in the data folder. Each change reads the
 * whole file, edits the list in memory and writes it back whole. Without a data folder, reads give
 * an empty list and changes do nothing.
 */
#include "commands/uninstalled.h"

#include <algorithm>
#include <optional>

#include "base/unicode.h"
#include "commands/record_files.h"
#include "commands/saved_records.h"

namespace keldrin {
namespace {

// Insertions go in front, so the resize below drops the oldest records.
constexpr std::size_t kKept = 200;

std::optional<std::string> list_path() {
  const std::optional<std::string> folder = keldrin_data_folder();
  if (!folder) return std::nullopt;
  return *folder + "\\uninstalled.json";
}

std::vector<UninstalledProgram> read_list(const std::string& path) {
  auto list = read_record_file<std::vector<UninstalledProgram>>(path);
  return list ? std::move(*list) : std::vector<UninstalledProgram>{};
}

void write_list(const std::string& path, const std::vector<UninstalledProgram>& list) {
  (void)sys::create_directories(path.substr(0, path.rfind('\\')));
  (void)write_record_file(path, list);
}

}  // namespace

std::vector<UninstalledProgram> list_uninstalled() {
  const std::optional<std::string> path = list_path();
  return path ? read_list(*path) : std::vector<UninstalledProgram>{};
}

void remember_uninstalled(const SoftwareEntry& entry) {
  const std::optional<std::string> path = list_path();
  const auto id = new_record_id();
  // Without an id, nothing is recorded.
  if (!path || !id) return;
  std::vector<UninstalledProgram> list = read_list(*path);
  std::erase_if(list, [&](const UninstalledProgram& p) {
    // The same registration means the same source and name, and a registry key equal after
    // fold_name. That earlier record goes, so the program appears once.
    return p.source == entry.source && fold_name(p.registry_key) == fold_name(entry.registry_key) &&
           p.name == entry.name;
  });
  list.insert(list.begin(), UninstalledProgram{*id, entry.name, entry.version, entry.publisher,
                                               entry.install_location, entry.registry_key,
                                               entry.source, utc_now()});
  if (list.size() > kKept) list.resize(kKept);
  write_list(*path, list);
}

void forget_uninstalled(const std::string& id) {
  const std::optional<std::string> path = list_path();
  if (!path) return;
  std::vector<UninstalledProgram> list = read_list(*path);
  // The file is written only when a record was removed, so an unknown id changes nothing.
  if (std::erase_if(list, [&](const UninstalledProgram& p) { return p.id == id; }) > 0) {
    write_list(*path, list);
  }
}

}  // namespace keldrin
