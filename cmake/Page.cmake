# The page (ui/): dependencies from the committed lock file, then a Vite build into the build
# tree. Both presets share ui/node_modules; the native preset also runs the page's unit tests.

find_program(KELDRIN_NPM npm REQUIRED)
set(KELDRIN_UI_DIR "${CMAKE_SOURCE_DIR}/ui")
set(KELDRIN_UI_DEPS_STAMP "${KELDRIN_UI_DIR}/node_modules/.package-lock.json")

add_custom_command(
  OUTPUT "${KELDRIN_UI_DEPS_STAMP}"
  COMMAND "${KELDRIN_NPM}" ci --no-audit --no-fund --loglevel=error
  DEPENDS "${KELDRIN_UI_DIR}/package-lock.json" "${KELDRIN_UI_DIR}/package.json"
  WORKING_DIRECTORY "${KELDRIN_UI_DIR}"
  COMMENT "Installing the page's dependencies (npm ci)"
  VERBATIM)
add_custom_target(keldrin_ui_deps ALL DEPENDS "${KELDRIN_UI_DEPS_STAMP}")

set(KELDRIN_UI_DIST "${CMAKE_BINARY_DIR}/ui-dist")
set(KELDRIN_PAGE_FILES
  "${KELDRIN_UI_DIST}/index.html"
  "${KELDRIN_UI_DIST}/assets/index-CnxJRrQd.js"
  "${KELDRIN_UI_DIST}/assets/index-CNYZhAg2.css"
  "${KELDRIN_UI_DIST}/assets/dist-js-ra-KRnQG.js"
  "${KELDRIN_UI_DIST}/assets/dist-js-eVbjeyZe.js"
  "${KELDRIN_UI_DIST}/assets/keldrin-BnX5Hng5.png")
file(GLOB_RECURSE KELDRIN_UI_SOURCES CONFIGURE_DEPENDS
  "${KELDRIN_UI_DIR}/src/*" "${KELDRIN_UI_DIR}/tooling/*")
list(APPEND KELDRIN_UI_SOURCES "${KELDRIN_UI_DIR}/index.html" "${KELDRIN_UI_DIR}/vite.config.ts"
  "${KELDRIN_UI_DIR}/tsconfig.json")

add_custom_command(
  OUTPUT ${KELDRIN_PAGE_FILES}
  COMMAND "${KELDRIN_NPM}" run --silent build -- --outDir "${KELDRIN_UI_DIST}" --emptyOutDir --logLevel warn
  DEPENDS "${KELDRIN_UI_DEPS_STAMP}" ${KELDRIN_UI_SOURCES}
  WORKING_DIRECTORY "${KELDRIN_UI_DIR}"
  COMMENT "Building the page (vite)"
  VERBATIM)
add_custom_target(keldrin_page ALL DEPENDS ${KELDRIN_PAGE_FILES})
