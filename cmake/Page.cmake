# The page (ui/). Its six files are listed once, in ui/page-files.json: the page build names its
# outputs from it, and here it becomes the resource script and the route table of the program.
# Dependencies come from the committed lock file (both presets share ui/node_modules); the page
# itself is built once per run, by the Windows build that embeds it.

find_program(KELDRIN_NPM npm REQUIRED)
set(KELDRIN_UI_DIR "${PROJECT_SOURCE_DIR}/ui")
set(KELDRIN_UI_DEPS_STAMP "${KELDRIN_UI_DIR}/node_modules/.package-lock.json")
set(KELDRIN_UI_DIST "${CMAKE_BINARY_DIR}/ui-dist")

add_custom_command(
  OUTPUT "${KELDRIN_UI_DEPS_STAMP}"
  COMMAND "${KELDRIN_NPM}" ci --no-audit --no-fund --loglevel=error
  DEPENDS "${KELDRIN_UI_DIR}/package-lock.json" "${KELDRIN_UI_DIR}/package.json"
  WORKING_DIRECTORY "${KELDRIN_UI_DIR}"
  COMMENT "Installing the page's dependencies (npm ci)"
  VERBATIM)
add_custom_target(keldrin_ui_deps ALL DEPENDS "${KELDRIN_UI_DEPS_STAMP}")

set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${KELDRIN_UI_DIR}/page-files.json")
file(READ "${KELDRIN_UI_DIR}/page-files.json" manifest)
string(JSON count LENGTH "${manifest}" files)
math(EXPR last "${count} - 1")
set(KELDRIN_PAGE_FILES "")
set(routes "")
set(resources "")
foreach(index RANGE ${last})
  string(JSON path GET "${manifest}" files ${index} path)
  string(JSON type GET "${manifest}" files ${index} contentType)
  math(EXPR id "201 + ${index}")
  list(APPEND KELDRIN_PAGE_FILES "${KELDRIN_UI_DIST}${path}")
  string(APPEND routes "    {\"${path}\", \"${type}\", ${id}},\n")
  string(APPEND resources "${id} RCDATA \"${KELDRIN_UI_DIST}${path}\"\n")
endforeach()
# Rewritten only when they change, so a configure run rebuilds nothing by itself.
file(CONFIGURE OUTPUT "${KELDRIN_GENERATED}/page_routes.inc" CONTENT "${routes}")
file(CONFIGURE OUTPUT "${KELDRIN_GENERATED}/page_files.rc"
  CONTENT "// Stored uncompressed: no Brotli decoder builds for this toolchain here.\n${resources}")

if(WIN32)
  file(GLOB_RECURSE KELDRIN_UI_SOURCES CONFIGURE_DEPENDS
    "${KELDRIN_UI_DIR}/src/*" "${KELDRIN_UI_DIR}/tooling/*")
  list(APPEND KELDRIN_UI_SOURCES "${KELDRIN_UI_DIR}/index.html" "${KELDRIN_UI_DIR}/vite.config.ts"
    "${KELDRIN_UI_DIR}/tsconfig.json" "${KELDRIN_UI_DIR}/page-files.json")
  add_custom_command(
    OUTPUT ${KELDRIN_PAGE_FILES}
    COMMAND "${KELDRIN_NPM}" run --silent build -- --outDir "${KELDRIN_UI_DIST}" --emptyOutDir
            --logLevel warn
    DEPENDS "${KELDRIN_UI_DEPS_STAMP}" ${KELDRIN_UI_SOURCES}
    WORKING_DIRECTORY "${KELDRIN_UI_DIR}"
    COMMENT "Building the page (vite)"
    VERBATIM)
  add_custom_target(keldrin_page ALL DEPENDS ${KELDRIN_PAGE_FILES})
endif()
