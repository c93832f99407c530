# Settings shared by every target of the project (not by third-party code built alongside).

option(KELDRIN_WERROR "Treat compiler warnings as errors" ON)

if(WIN32)
  # Boost.JSON is used header-only. Only the boost folder of the host's headers is made visible:
  # the rest of /usr/include is glibc's and must never reach the MinGW compiler.
  set(KELDRIN_SYSINC "${CMAKE_BINARY_DIR}/sysinc")
  file(MAKE_DIRECTORY "${KELDRIN_SYSINC}")
  file(CREATE_LINK /usr/include/boost "${KELDRIN_SYSINC}/boost" SYMBOLIC)
endif()

function(keldrin_target target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    # GCC 12 reports "literal" + std::string&& as overlapping memcpy at -O2 (GCC bug 105651).
    target_compile_options(${target} PRIVATE -Wno-restrict)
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
