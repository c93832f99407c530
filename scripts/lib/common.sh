# Shared by the project's scripts: package installation and the two builds.
# shellcheck shell=bash

KELDRIN_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
export KELDRIN_ROOT

say() { printf '\033[1m==> %s\033[0m\n' "$*" >&2; }
die() { printf 'error: %s\n' "$*" >&2; exit 1; }

# Installs the Debian packages that are not installed yet (apt-get update first, once).
ensure_packages() {
  local missing=() pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  say "installing ${missing[*]}"
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || die "root or sudo is needed to install: ${missing[*]}"
    sudo=(sudo)
  fi
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# What building the Windows executables needs. Boost's headers are used header-only (JSON, and
# Asio and Beast for browser mode's server). libsodium is built from Debian's source package
# (apt-get source, dpkg-source, autotools, make); minisign signs the update tests' installers;
# nsis (makensis) and wixl build the real installers that the demo and the tests install.
WINDOWS_BUILD_PACKAGES=(cmake ninja-build make g++-mingw-w64-x86-64-posix libboost1.81-dev
  libboost-json1.81-dev googletest wine wine64 dpkg-dev debian-archive-keyring autoconf automake
  libtool minisign nsis wixl)
# What the native build and its tests need besides.
NATIVE_BUILD_PACKAGES=(cmake ninja-build g++ libgtest-dev libboost1.81-dev libboost-json1.81-dev
  libsodium-dev clang-format git)

# The page's browser tests: Debian's Chromium, and fonts for Chinese text and the icons.
BROWSER_TEST_PACKAGES=(chromium fonts-wqy-microhei fonts-noto-color-emoji)

jobs() { nproc 2>/dev/null || echo 2; }

# The page is built with Vite, which needs Node.js 20.19 or newer and npm.
require_node() {
  command -v node >/dev/null && command -v npm >/dev/null ||
    die "Node.js (20.19 or newer) and npm are needed to build the page"
  node -e 'const [a, b] = process.versions.node.split(".").map(Number);
           process.exit(a > 20 || (a === 20 && b >= 19) ? 0 : 1)' ||
    die "Node.js 20.19 or newer is needed to build the page (found $(node --version))"
}

build_preset() {
  local preset="$1"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$(jobs)"
}
