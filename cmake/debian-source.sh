#!/bin/sh
# Fetches a Debian source package and unpacks it (Debian's patches applied) into DEST.
#
# Usage: debian-source.sh PACKAGE WORK_DIR DEST [MIRROR] [SUITE]
#
# apt works on a list of our own and keeps its lists and caches in WORK_DIR, so the machine's apt
# sources, lists and caches are never changed. Every file is checked before it is unpacked: the
# suite's Release file against Debian's archive keyring, the Sources index against the Release
# file, the package's files against the Sources index (apt), and again against the .dsc
# (dpkg-source). The maintainer's own signature on the .dsc is not checked (that needs Debian's
# developer keyring); the archive's signature covers the same files, so dpkg-source's warning
# about it is expected.
set -eu

package="$1"
work="$2"
dest="$3"
mirror="${4:-http://deb.debian.org/debian}"
suite="${5:-bookworm}"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg

[ -r "$keyring" ] || { echo "$keyring is missing (package debian-archive-keyring)" >&2; exit 1; }

rm -rf "$work/download" "$dest"
mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/download"
printf 'deb-src [signed-by=%s] %s %s main\n' "$keyring" "$mirror" "$suite" >"$work/sources.list"

set -- \
  -o "Dir::Etc::SourceList=$work/sources.list" \
  -o Dir::Etc::SourceParts=/dev/null \
  -o "Dir::State::Lists=$work/lists" \
  -o "Dir::Cache=$work/cache" \
  -o Acquire::Languages=none \
  -o APT::Sandbox::User=root
# (As root apt would hand the download to its unprivileged user, who may not write into a build
# tree; it then downloads as root anyway, with a warning. The checks above are the same either way.)

apt-get -q "$@" update
cd "$work/download"
apt-get -q "$@" source --download-only "$package"
dpkg-source --no-copy -x ./"${package}"_*.dsc "$dest"
