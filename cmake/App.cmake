# The application shell: the window with its WebView2 view, the browser mode, and keldrin.exe.

add_library(keldrin_app STATIC
  src/app/open_external.cpp
  src/app/page_files.cpp
  src/app/shell_ops.cpp
  # WebView2 window host
  src/app/main_window.cpp
  src/app/webview2_loader.cpp
  "${CMAKE_BINARY_DIR}/generated/page_bridge.cpp"

  # browser mode
  src/app/browser_mode.cpp
  src/app/http_server.cpp

)
keldrin_target(keldrin_app)
target_link_libraries(keldrin_app PUBLIC keldrin_backend ws2_32 ole32 oleaut32 shell32 shlwapi user32 gdi32 uuid)

# WebView2 window host: the script installed before the page's own, compiled in as a raw string
# literal (re-generated whenever the script changes).
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  "${PROJECT_SOURCE_DIR}/src/app/page_bridge.js")
file(READ "${PROJECT_SOURCE_DIR}/src/app/page_bridge.js" KELDRIN_PAGE_BRIDGE_JS)
string(FIND "${KELDRIN_PAGE_BRIDGE_JS}" ")keldrin_js\"" KELDRIN_PAGE_BRIDGE_CLASH)
if(NOT KELDRIN_PAGE_BRIDGE_CLASH EQUAL -1)
  message(FATAL_ERROR "src/app/page_bridge.js contains the raw string's closing delimiter")
endif()
configure_file(src/app/page_bridge.cpp.in "${CMAKE_BINARY_DIR}/generated/page_bridge.cpp" @ONLY)

# keldrin.exe: GUI subsystem, resources (manifest, icon, version, the page files).
set(KELDRIN_APP_DIR "${PROJECT_SOURCE_DIR}/src/app")
configure_file(src/app/keldrin.rc.in "${CMAKE_BINARY_DIR}/generated/keldrin.rc" @ONLY)
configure_file(src/app/page_files.rc.in "${CMAKE_BINARY_DIR}/generated/page_files.rc" @ONLY)
set_source_files_properties("${CMAKE_BINARY_DIR}/generated/keldrin.rc" PROPERTIES
  OBJECT_DEPENDS "${KELDRIN_PAGE_FILES};${KELDRIN_APP_DIR}/keldrin.manifest;${KELDRIN_APP_DIR}/keldrin.ico")
set_source_files_properties("${CMAKE_BINARY_DIR}/generated/page_files.rc" PROPERTIES
  OBJECT_DEPENDS "${KELDRIN_PAGE_FILES}")
add_executable(keldrin WIN32 src/app/app_main.cpp "${CMAKE_BINARY_DIR}/generated/keldrin.rc")
keldrin_target(keldrin)
target_link_options(keldrin PRIVATE -municode)
target_link_libraries(keldrin PRIVATE keldrin_app)
add_dependencies(keldrin keldrin_page)
