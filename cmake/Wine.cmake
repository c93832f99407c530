# Running the Windows build under Wine: the loader, and the prefixes the tests run in.
find_program(KELDRIN_WINE_LOADER NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH REQUIRED)
find_program(KELDRIN_WINESERVER NAMES wineserver PATHS /usr/lib/wine NO_DEFAULT_PATH REQUIRED)
set(KELDRIN_WINEPREFIX "${CMAKE_BINARY_DIR}/wine-prefix")
set(KELDRIN_WINE_DLL_OVERRIDES "mscoree,mshtml=;winemenubuilder.exe=d")
configure_file(cmake/wine-env.in "${CMAKE_BINARY_DIR}/wine-env.sh" @ONLY)
# Booted once per run; each test that needs a prefix of its own starts from a copy.
set(KELDRIN_WINE_TEMPLATE "${CMAKE_BINARY_DIR}/wine-template")
configure_file(cmake/wine-run.in "${CMAKE_BINARY_DIR}/wine-run" @ONLY
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
configure_file(cmake/wine-prefix.in "${CMAKE_BINARY_DIR}/wine-prefix.sh" @ONLY
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_BINARY_DIR}/wine-run")
