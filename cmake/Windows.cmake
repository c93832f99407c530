# The Windows executables and the tests that run them under Wine.

find_program(KELDRIN_WINE_LOADER NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH REQUIRED)
find_program(KELDRIN_WINESERVER NAMES wineserver PATHS /usr/lib/wine NO_DEFAULT_PATH REQUIRED)
set(KELDRIN_WINEPREFIX "${CMAKE_BINARY_DIR}/wine-prefix")
configure_file(cmake/wine-run.in "${CMAKE_BINARY_DIR}/wine-run" @ONLY
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
configure_file(cmake/wine-prefix.in "${CMAKE_BINARY_DIR}/wine-prefix.sh" @ONLY
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_BINARY_DIR}/wine-run")

add_library(keldrin_system STATIC
  src/system/environment.cpp
  src/system/files.cpp
  src/system/os_error.cpp
  src/system/process.cpp
  src/system/registry.cpp
)
keldrin_target(keldrin_system)
target_link_libraries(keldrin_system PUBLIC keldrin_portable bcrypt ntdll shell32 ole32 uuid)

add_library(keldrin_backend STATIC
  src/commands/command_table.cpp
  src/commands/inventory.cpp
  src/uninstall/batch_command.cpp
  src/uninstall/uninstaller.cpp
)
keldrin_target(keldrin_backend)
target_link_libraries(keldrin_backend PUBLIC keldrin_system)

add_executable(keldrin-cli src/cli/main.cpp src/cli/pretty.cpp)
keldrin_target(keldrin-cli)
target_link_options(keldrin-cli PRIVATE -municode)
target_link_libraries(keldrin-cli PRIVATE keldrin_backend)

include(cmake/App.cmake)

# Tools for tests and the demo environment: an uninstaller that records what it is given, and a
# seeder that creates sample programs.
add_executable(keldrin-fixture-uninstaller tests/fixtures/fixture_uninstaller.cpp)
keldrin_target(keldrin-fixture-uninstaller)
target_link_options(keldrin-fixture-uninstaller PRIVATE -municode)
target_link_libraries(keldrin-fixture-uninstaller PRIVATE keldrin_system)

add_executable(keldrin-demo-seed tests/fixtures/demo_seed.cpp tests/fixtures/demo_msi.cpp)
keldrin_target(keldrin-demo-seed)
target_link_options(keldrin-demo-seed PRIVATE -municode)
target_link_libraries(keldrin-demo-seed PRIVATE keldrin_system msi ole32)

# An installer for the update tests, signed at build time with a key pair made in the build tree
# (never anywhere else), as the maker signs real ones.
add_executable(keldrin-fixture-installer WIN32 tests/fixtures/fixture_installer.cpp)
keldrin_target(keldrin-fixture-installer)
target_link_options(keldrin-fixture-installer PRIVATE -municode)
find_program(KELDRIN_MINISIGN minisign REQUIRED)
set(KELDRIN_UPDATE_TEST_DIR "${CMAKE_BINARY_DIR}/update-test")
add_custom_command(
  OUTPUT "${KELDRIN_UPDATE_TEST_DIR}/test.pub" "${KELDRIN_UPDATE_TEST_DIR}/test.key"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${KELDRIN_UPDATE_TEST_DIR}"
  COMMAND "${KELDRIN_MINISIGN}" -G -f -W -p "${KELDRIN_UPDATE_TEST_DIR}/test.pub"
    -s "${KELDRIN_UPDATE_TEST_DIR}/test.key"
  COMMENT "Making the update tests' key pair"
  VERBATIM)
add_custom_command(
  OUTPUT "${KELDRIN_UPDATE_TEST_DIR}/installer.exe.minisig"
  COMMAND "${KELDRIN_MINISIGN}" -S -s "${KELDRIN_UPDATE_TEST_DIR}/test.key"
    -m "$<TARGET_FILE:keldrin-fixture-installer>" -x "${KELDRIN_UPDATE_TEST_DIR}/installer.exe.minisig"
    -t "keldrin fixture installer"
  DEPENDS keldrin-fixture-installer "${KELDRIN_UPDATE_TEST_DIR}/test.key"
  COMMENT "Signing the fixture installer"
  VERBATIM)
add_custom_target(keldrin_update_test_files DEPENDS "${KELDRIN_UPDATE_TEST_DIR}/installer.exe.minisig")

add_executable(keldrin-scan-bench bench/scan_bench.cpp)
keldrin_target(keldrin-scan-bench)
target_link_options(keldrin-scan-bench PRIVATE -municode)
target_link_libraries(keldrin-scan-bench PRIVATE keldrin_backend)

# GoogleTest from Debian's sources, built with this toolchain.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)

file(GLOB KELDRIN_UNIT_TESTS CONFIGURE_DEPENDS tests/unit/*_test.cpp)
file(GLOB KELDRIN_WINE_TESTS CONFIGURE_DEPENDS tests/wine/*_test.cpp tests/wine/support/*.cpp)
# The page files are linked in too, so the server's tests serve the real page.
add_executable(keldrin_tests ${KELDRIN_UNIT_TESTS} ${KELDRIN_WINE_TESTS}
  tests/fixtures/demo_msi.cpp "${CMAKE_BINARY_DIR}/generated/page_files.rc")
keldrin_target(keldrin_tests)
target_include_directories(keldrin_tests PRIVATE tests tests/fixtures)
target_link_libraries(keldrin_tests PRIVATE keldrin_app keldrin_update version msi GTest::gtest_main)
add_dependencies(keldrin_tests keldrin keldrin_page keldrin-cli keldrin-fixture-uninstaller keldrin-demo-seed
  keldrin-fixture-installer keldrin_update_test_files)
# The source tree as the prefix sees it: Wine maps drive Z: to the Unix root.
target_compile_definitions(keldrin_tests PRIVATE
  KELDRIN_CLI_EXE="$<TARGET_FILE_NAME:keldrin-cli>"
  KELDRIN_TEST_FIXTURES="Z:${CMAKE_SOURCE_DIR}/tests/fixtures")

# Every Windows test shares one prefix: booted fresh first, its server stopped last.
add_test(NAME wine.boot COMMAND "${CMAKE_BINARY_DIR}/wine-prefix.sh" boot)
set_tests_properties(wine.boot PROPERTIES FIXTURES_SETUP wine TIMEOUT 300)
add_test(NAME wine.stop COMMAND "${CMAKE_BINARY_DIR}/wine-prefix.sh" stop)
set_tests_properties(wine.stop PROPERTIES FIXTURES_CLEANUP wine)

function(keldrin_wine_test name)
  add_test(NAME ${name} ${ARGN})
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine RESOURCE_LOCK wine-prefix
    TIMEOUT 900)
endfunction()

keldrin_wine_test(wine.tests COMMAND keldrin_tests WORKING_DIRECTORY "${CMAKE_BINARY_DIR}")

# End to end: the page in Debian's Chromium against keldrin.exe in browser mode, in a prefix of
# its own (tests/e2e/keldrin.ts), so it needs no fixture of the tests above.
set(KELDRIN_E2E_DIR "${CMAKE_SOURCE_DIR}/tests/e2e")
add_custom_command(
  OUTPUT "${KELDRIN_E2E_DIR}/node_modules/.package-lock.json"
  COMMAND "${KELDRIN_NPM}" ci --no-audit --no-fund --loglevel=error
  DEPENDS "${KELDRIN_E2E_DIR}/package-lock.json" "${KELDRIN_E2E_DIR}/package.json"
  WORKING_DIRECTORY "${KELDRIN_E2E_DIR}"
  COMMENT "Installing the end-to-end tests' dependencies (npm ci)"
  VERBATIM)
add_custom_target(keldrin_e2e_deps ALL DEPENDS "${KELDRIN_E2E_DIR}/node_modules/.package-lock.json")
add_test(NAME e2e.page COMMAND "${KELDRIN_E2E_DIR}/node_modules/.bin/playwright" test
  WORKING_DIRECTORY "${KELDRIN_E2E_DIR}")
set_tests_properties(e2e.page PROPERTIES TIMEOUT 900
  ENVIRONMENT "KELDRIN_BUILD=${CMAKE_BINARY_DIR};CI=1")
