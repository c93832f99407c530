// An installer's own declaration of the version it installs, read from the file on disk.
#pragma once

#include <string>

#include "base/expected.h"

namespace keldrin::update {

enum class InstallerKind {
  kProgram,  // .exe: its version resource
  kPackage,  // .msi: the ProductVersion property of the Windows Installer database
};

// A program's version resource: the product version text of its first string table (which may
// carry a pre-release), or, without one, the product version numbers "a.b.c.d". A package's
// ProductVersion. Fails with a sentence for the user when the file declares no version or cannot
// be read as its kind.
Expected<std::string, std::string> declared_version(const std::wstring& path, InstallerKind kind);

}  // namespace keldrin::update
