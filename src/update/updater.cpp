#include "update/updater.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <vector>

#include "base/ascii.h"
#include "base/hex.h"
#include "system/environment.h"
#include "system/files.h"
#include "system/handles.h"
#include "system/os_error.h"
#include "system/wide.h"
#include "update/http_get.h"
#include "update/installer_checks.h"
#include "update/installer_version.h"
#include "update/minisign.h"

namespace keldrin::update {
namespace {

constexpr std::size_t kVerifyChunk = 1 << 20;

FetchOptions fetch_options(const UpdateConfig& config, std::uint64_t max_length) {
  return FetchOptions{config.allow_http, max_length,
                      "Keldrin/" + std::to_string(config.current_version.major) + "." +
                          std::to_string(config.current_version.minor) + "." +
                          std::to_string(config.current_version.patch)};
}

Expected<std::optional<UpdateOffer>, std::string> check(const UpdateConfig& config) {
  std::string manifest;
  auto fetched = http_get(config.endpoint, fetch_options(config, kMaxManifestLength),
                          [&](std::span<const std::uint8_t> bytes) -> Expected<void, std::string> {
                            manifest.append(bytes.begin(), bytes.end());
                            return {};
                          });
  if (!fetched) return unexpected(std::move(fetched).error());
  return offered_update(manifest, config.current_version);
}

// ".exe" or ".msi" from the last segment of the address's path (case ignored): the shell opens
// the file by its extension, and nothing else is an installer it should open.
std::optional<std::wstring> installer_extension(std::string_view url) {
  url = url.substr(0, url.find_first_of("?#"));
  if (url.size() < 4) return std::nullopt;
  const std::string extension = ascii_lowercase(url.substr(url.size() - 4));
  if (extension == ".exe") return L".exe";
  if (extension == ".msi") return L".msi";
  return std::nullopt;
}

InstallerKind installer_kind(const std::wstring& extension) {
  return extension == L".msi" ? InstallerKind::kPackage : InstallerKind::kProgram;
}

Expected<std::wstring, std::string> new_download_path(const std::wstring& extension) {
  const auto folder = sys::temp_directory();
  if (!folder) return unexpected("无法确定临时文件夹: " + sys::os_error_text(folder.error()));
  const auto random = sys::random_bytes16();
  if (!random) return unexpected("无法生成文件名: " + sys::os_error_text(random.error()));
  return sys::to_wide(*folder + "keldrin-update-" + encode_hex(*random)) + extension;
}

// Deletes the downloaded file when the install does not get as far as starting it.
class DeleteUnlessKept {
 public:
  explicit DeleteUnlessKept(std::wstring path) : path_(std::move(path)) {}
  ~DeleteUnlessKept() {
    if (!kept_) (void)sys::remove_file(sys::from_wide(path_));
  }
  DeleteUnlessKept(const DeleteUnlessKept&) = delete;
  DeleteUnlessKept& operator=(const DeleteUnlessKept&) = delete;
  void keep() { kept_ = true; }

 private:
  std::wstring path_;
  bool kept_ = false;
};

// "<action> <path> 失败: <system message>" for the calling thread's last error.
std::string failure(std::string_view action, const std::wstring& path) {
  const sys::OsError error = sys::last_error();
  return std::string(action) + " " + sys::from_wide(path) + " 失败: " + sys::os_error_text(error);
}

Expected<void, std::string> download(const UpdateConfig& config, const std::string& url,
                                     const std::wstring& path) {
  sys::UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return unexpected(failure("创建文件", path));
  return http_get(url, fetch_options(config, kMaxInstallerLength),
                  [&](std::span<const std::uint8_t> bytes) -> Expected<void, std::string> {
                    DWORD written = 0;
                    if (!::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()),
                                     &written, nullptr) ||
                        written != bytes.size()) {
                      return unexpected(failure("写入文件", path));
                    }
                    return {};
                  });
}

Expected<void, std::string> verify_file(HANDLE file, const std::wstring& path,
                                        SignatureCheck check) {
  std::vector<std::uint8_t> buffer(kVerifyChunk);
  for (;;) {
    DWORD read = 0;
    if (!::ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr)) {
      return unexpected(failure("读取文件", path));
    }
    if (read == 0) break;
    check.update(std::span(buffer.data(), read));
  }
  return check.finish();
}

AppError update_error(std::string text) {
  return AppError::other(std::move(text));
}

}  // namespace

Result<std::optional<UpdateOffer>> check_for_update(const UpdateSettings& settings) {
  auto config = prepare(settings);
  if (!config) return unexpected(update_error(std::move(config).error()));
  auto offer = check(*config);
  if (!offer) return unexpected(update_error(std::move(offer).error()));
  return std::move(*offer);
}

Result<InstallStarted> download_and_install(const UpdateSettings& settings,
                                            const UpdateOffer& offer) {
  auto config = prepare(settings);
  if (!config) return unexpected(update_error(std::move(config).error()));
  // The offer is the manifest's word, which nobody signed: it must at least point forward.
  if (auto forward = check_offered_version(offer.version, config->current_version); !forward) {
    return unexpected(update_error(std::move(forward).error()));
  }
  auto signature = parse_signature_setting(offer.signature);
  if (!signature) return unexpected(update_error(std::move(signature).error()));
  auto check = SignatureCheck::begin(config->key, *signature);
  if (!check) return unexpected(update_error(std::move(check).error()));
  // The trusted comment is covered by the global signature that begin() checked.
  if (auto named = check_signed_file_name(*signature, offer.url); !named) {
    return unexpected(update_error(std::move(named).error()));
  }
  if (!scheme_allowed(offer.url, config->allow_http)) {
    return unexpected(update_error("只允许 HTTPS 地址: " + offer.url));
  }
  const auto extension = installer_extension(offer.url);
  if (!extension) {
    return unexpected(update_error("安装程序应为 .exe 或 .msi 文件: " + offer.url));
  }
  auto path = new_download_path(*extension);
  if (!path) return unexpected(update_error(std::move(path).error()));

  DeleteUnlessKept cleanup(*path);
  if (auto downloaded = download(*config, offer.url, *path); !downloaded) {
    return unexpected(update_error(std::move(downloaded).error()));
  }
  // Read back what is on disk, through a handle that lets nobody write, rename or delete the file
  // until the installer has started from it: what runs is what was checked.
  sys::UniqueHandle file(::CreateFileW(path->c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                       OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file) return unexpected(update_error(failure("打开文件", *path)));
  if (auto verified = verify_file(file.get(), *path, std::move(*check)); !verified) {
    return unexpected(update_error(std::move(verified).error()));
  }
  // The signature says the maker made this file, not which release it is: a signed installer of
  // an older release, offered as newer, would otherwise run. Read only once the file is known to
  // be the maker's, and while nobody can change it.
  auto declared = declared_version(*path, installer_kind(*extension));
  if (!declared) return unexpected(update_error(std::move(declared).error()));
  if (auto same = check_declared_version(*declared, offer.version); !same) {
    return unexpected(update_error(std::move(same).error()));
  }

  // The shell may hand the file to an extension that needs COM on this thread.
  const sys::ComScope com(COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // NOASYNC: the caller ends the program right after this returns.
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = path->c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!::ShellExecuteExW(&info)) return unexpected(update_error(failure("启动安装程序", *path)));
  cleanup.keep();
  return InstallStarted{sys::from_wide(*path), 0};
}

Result<std::optional<std::string>> vantro_check_update_text(const UpdateSettings& settings) {
  auto config = prepare(settings);
  if (!config) return unexpected(update_error(std::move(config).error()));
  auto offer = check(*config);
  if (!offer) return std::optional<std::string>("检查更新失败: " + offer.error());
  if (!*offer) return std::optional<std::string>();
  return std::optional<std::string>("v" + (*offer)->version + "\n" +
                                    (*offer)->notes.value_or(std::string()));
}

}  // namespace keldrin::update
