# libsodium, for checking update signatures: the imported target Sodium::sodium.
#
# Native builds use Debian's libsodium-dev. The Windows build makes its own from Debian's source
# package (the same library and patches as Debian ships), as a minimal static library, once per
# build tree: the steps leave stamps under third_party/libsodium, so rebuilding the project never
# rebuilds it, and deleting that folder makes the next build fetch and build it again.

if(NOT WIN32)
  find_path(KELDRIN_SODIUM_INCLUDE_DIR sodium.h)
  find_library(KELDRIN_SODIUM_LIBRARY sodium)
  if(NOT KELDRIN_SODIUM_INCLUDE_DIR OR NOT KELDRIN_SODIUM_LIBRARY)
    message(FATAL_ERROR "libsodium not found: install Debian's libsodium-dev")
  endif()
  add_library(Sodium::sodium UNKNOWN IMPORTED GLOBAL)
  set_target_properties(Sodium::sodium PROPERTIES
    IMPORTED_LOCATION "${KELDRIN_SODIUM_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${KELDRIN_SODIUM_INCLUDE_DIR}")
  return()
endif()

include(ExternalProject)
cmake_host_system_information(RESULT KELDRIN_SODIUM_JOBS QUERY NUMBER_OF_LOGICAL_CORES)

set(KELDRIN_SODIUM_DIR "${CMAKE_BINARY_DIR}/third_party/libsodium")
set(KELDRIN_SODIUM_PREFIX "${KELDRIN_SODIUM_DIR}/install")
set(KELDRIN_SODIUM_LIB "${KELDRIN_SODIUM_PREFIX}/lib/libsodium.a")
set(KELDRIN_DEBIAN_MIRROR "http://deb.debian.org/debian" CACHE STRING
  "Debian mirror from which the Windows build fetches source packages")
set(KELDRIN_DEBIAN_SUITE "bookworm" CACHE STRING "Debian suite of those source packages")

foreach(tool apt-get dpkg-source autoreconf libtoolize make)
  find_program(KELDRIN_TOOL_${tool} ${tool})
  if(NOT KELDRIN_TOOL_${tool})
    message(FATAL_ERROR "${tool} is needed to build libsodium for Windows "
                        "(Debian packages apt, dpkg-dev, autoconf, automake, libtool, make)")
  endif()
endforeach()

# Debian's source has no configure script: autogen.sh makes it. Told not to, it leaves
# config.guess and config.sub as Debian's autotools installed them instead of downloading new ones.
ExternalProject_Add(keldrin_sodium_build
  PREFIX "${KELDRIN_SODIUM_DIR}"
  SOURCE_DIR "${KELDRIN_SODIUM_DIR}/source"
  BINARY_DIR "${KELDRIN_SODIUM_DIR}/build"
  INSTALL_DIR "${KELDRIN_SODIUM_PREFIX}"
  DOWNLOAD_COMMAND sh "${PROJECT_SOURCE_DIR}/cmake/debian-source.sh" libsodium
    "${KELDRIN_SODIUM_DIR}/apt" <SOURCE_DIR> "${KELDRIN_DEBIAN_MIRROR}" "${KELDRIN_DEBIAN_SUITE}"
  CONFIGURE_COMMAND sh -c "cd '<SOURCE_DIR>' && (test -x configure || DO_NOT_UPDATE_CONFIG_SCRIPTS=1 ./autogen.sh)"
  COMMAND <SOURCE_DIR>/configure --host=x86_64-w64-mingw32 --disable-shared --enable-minimal
    --disable-dependency-tracking --prefix=<INSTALL_DIR> "CC=${CMAKE_C_COMPILER}" CFLAGS=-O2
  # Quiet unless it fails (libtool's notes would read as warnings of ours).
  BUILD_COMMAND sh -c "make -j${KELDRIN_SODIUM_JOBS} >build.log 2>&1 || (cat build.log && false)"
  BUILD_BYPRODUCTS "${KELDRIN_SODIUM_LIB}"
  LOG_DOWNLOAD ON
  LOG_CONFIGURE ON
  LOG_INSTALL ON
  LOG_OUTPUT_ON_FAILURE ON)

# The imported target must name an existing include folder before the library is built.
file(MAKE_DIRECTORY "${KELDRIN_SODIUM_PREFIX}/include")
add_library(Sodium::sodium STATIC IMPORTED GLOBAL)
set_target_properties(Sodium::sodium PROPERTIES
  IMPORTED_LOCATION "${KELDRIN_SODIUM_LIB}"
  INTERFACE_INCLUDE_DIRECTORIES "${KELDRIN_SODIUM_PREFIX}/include"
  # Without SODIUM_STATIC the headers declare every function as imported from a DLL.
  INTERFACE_COMPILE_DEFINITIONS SODIUM_STATIC
  # The random generator's RtlGenRandom (SystemFunction036).
  INTERFACE_LINK_LIBRARIES advapi32)
add_dependencies(Sodium::sodium keldrin_sodium_build)
