/*
 * Builds the payloads the update tests serve and reads back what the fixture installer leaves.
 * update_manifest assembles a JSON manifest with one Windows x86-64 entry; the fixture helpers
 * read files the build placed beside the test executable, Base64-encoding signature and key files.
 * Release names, files and signatures share one naming scheme, so a version chosen once finds all
 * three. wait_for_installs polls the installer's log until it ends in a finished line.
 */
#include "wine/support/update_fixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/base64.h"
#include "commands/json.h"
#include "wine/support/test_env.h"

namespace keldrin::test {
namespace {

// Encodes the raw bytes of the text, so binary file contents read as a string survive unchanged.
std::string base64_of(std::string_view text) {
  return encode_base64(std::vector<std::uint8_t>(text.begin(), text.end()));
}

}  // namespace

std::string update_manifest(std::string_view version, std::optional<std::string> notes,
                            std::string_view url, std::string_view signature) {
  // Each manifest carries exactly one platform entry, nested under "platforms" with its url and
  // signature.
  json::object entry{{"url", url}, {"signature", signature}};
  json::object object{{"version", version},
                      {"pub_date", "2025-06-01T12:00:00+08:00"},
                      {"platforms", json::object{{"windows-x86_64", entry}}}};
  // "notes" is present only when notes were given, so tests can serve manifests both with and
  // without it.
  if (notes) object["notes"] = *notes;
  return json::serialize(object);
}

std::string build_file(std::string_view name) {
  const std::string path = executable_folder() + "\\" + std::string(name);
  // A missing file records a failure but still reads, so the caller gets whatever read_text_file
  // returns for it and the test continues.
  EXPECT_TRUE(exists(path)) << path;
  return read_text_file(path);
}

std::string fixture_installer() {
  return build_file("keldrin-fixture-installer.exe");
}

std::string fixture_installer_signature() {
  return base64_of(build_file("update-test\\installer.exe.minisig"));
}

std::string fixture_update_key() {
  return base64_of(build_file("update-test\\test.pub"));
}

std::string fixture_release_name(std::string_view version) {
  // For example, version "1.2.0" gives "keldrin_1.2.0_x64-setup.exe"; fixture_release and
  // fixture_release_signature both rely on this name.
  return "keldrin_" + std::string(version) + "_x64-setup.exe";
}

std::string fixture_release(std::string_view version) {
  return build_file("update-test\\" + fixture_release_name(version));
}

std::string fixture_release_signature(std::string_view version) {
  return base64_of(build_file("update-test\\" + fixture_release_name(version) + ".minisig"));
}

std::vector<std::string> wait_for_installs(const std::string& log) {
  using namespace std::chrono_literals;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  std::string text;
  // Waits until the log is non-empty and ends with a newline, so a line still being written is
  // never taken; after 60 s the loop gives up and parses what is there.
  while ((text = read_text_file(log)).empty() || text.back() != '\n') {
    if (std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(50ms);
  }
  std::vector<std::string> lines;
  // Only newline-terminated lines are kept: "a\nb\nc" yields {"a", "b"}, dropping the unfinished
  // "c".
  for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
       start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

}  // namespace keldrin::test
