# Settings shared by every target of the project (not by third-party code built alongside), and
# the one way a source folder becomes a library.

option(KELDRIN_WERROR "Treat compiler warnings as errors" ON)

if(WIN32)
  # Boost is used header-only (JSON; Asio and Beast in browser mode). Only the boost folder of the
  # host's headers is made visible: the rest of /usr/include is glibc's and must never reach the
  # MinGW compiler.
  set(KELDRIN_SYSINC "${CMAKE_BINARY_DIR}/sysinc")
  file(MAKE_DIRECTORY "${KELDRIN_SYSINC}")
  file(CREATE_LINK /usr/include/boost "${KELDRIN_SYSINC}/boost" SYMBOLIC)
endif()

# Files the build writes from the project's single sources of facts (version, page files).
set(KELDRIN_GENERATED "${CMAKE_BINARY_DIR}/generated")
file(MAKE_DIRECTORY "${KELDRIN_GENERATED}")

function(keldrin_target target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    # GCC 12 misreads libstdc++'s inlined std::string concatenation ("literal" + std::string&&
    # and the like) as an overlapping memcpy (GCC bug 105651) or as a copy past the string's
    # local buffer; which of the three warnings appears, and where, changes with every change of
    # inlining. GCC 13 no longer reports them.
    target_compile_options(${target} PRIVATE -Wno-restrict -Wno-array-bounds -Wno-stringop-overflow)
  endif()
  if(KELDRIN_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(WIN32)
    target_include_directories(${target} SYSTEM PUBLIC "${KELDRIN_SYSINC}")
    target_compile_definitions(${target} PUBLIC
      UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00 WINVER=0x0A00)
  endif()
endfunction()

# keldrin_library(<folder> PORTABLE <sources> WINDOWS <sources> DEPENDS <keldrin folders>
#                 SYSTEM_LIBS <Windows libraries>)
# One library per folder of src/, named keldrin_<folder>: its portable sources in every build,
# its Win32 sources only in the Windows build. A folder may depend only on folders below it
# (tests/unit/layout_test.cpp checks the includes).
function(keldrin_library folder)
  cmake_parse_arguments(ARG "" "" "PORTABLE;WINDOWS;DEPENDS;SYSTEM_LIBS" ${ARGN})
  set(target keldrin_${folder})
  set(sources ${ARG_PORTABLE})
  if(WIN32)
    list(APPEND sources ${ARG_WINDOWS})
  endif()
  list(TRANSFORM ARG_DEPENDS PREPEND keldrin_)
  if(sources)
    add_library(${target} STATIC ${sources})
    keldrin_target(${target})
    # A folder's sources are compiled eight to a batch, sharing the parse of their headers
    # (windows.h, Boost.JSON). Files of one batch share their anonymous namespaces too, so a
    # helper's name must not repeat a neighbour's.
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}/src" "${KELDRIN_GENERATED}")
    target_link_libraries(${target} PUBLIC ${ARG_DEPENDS})
    if(WIN32)
      target_link_libraries(${target} PUBLIC ${ARG_SYSTEM_LIBS})
    endif()
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE "${PROJECT_SOURCE_DIR}/src" "${KELDRIN_GENERATED}")
    target_link_libraries(${target} INTERFACE ${ARG_DEPENDS})
  endif()
endfunction()

# A Windows executable of the project (Unicode entry point).
function(keldrin_executable target)
  add_executable(${target} ${ARGN})
  keldrin_target(${target})
  target_link_options(${target} PRIVATE -municode)
endfunction()
