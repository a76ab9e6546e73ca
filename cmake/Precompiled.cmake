# Precompiled headers for the third-party headers that nearly every translation unit
# parses: the standard library, fmt (through the logger and the error type) and, in the
# test programs of unoptimised trees, GoogleTest (see tests/CMakeLists.txt). Each set is
# compiled once, in a small host target, and every other target reuses it
# (PRECOMPILE_HEADERS_REUSE_FROM). Boost.Asio and Beast stay out of
# these sets: only src/platform/http includes them, and that library has its own.
#
# A reused header is only valid for compiles with the same flags and with at least the
# macros it was built with, so a host target carries no definitions beyond fmt's (which
# every target has, through platform_base); the options and sanitizer flags are global.
# ORVEX_PCH=OFF builds without them.
option(ORVEX_PCH "Precompile the common third-party headers" ON)

set(ORVEX_PCH_COMMON
  <algorithm> <array> <atomic> <chrono> <cstddef> <cstdint> <cstdio> <cstdlib> <cstring>
  <filesystem> <functional> <map> <memory> <mutex> <optional> <set> <shared_mutex>
  <string> <string_view> <thread> <unordered_map> <utility> <variant> <vector>
  <fmt/format.h>)
set(ORVEX_PCH_TESTS ${ORVEX_PCH_COMMON} <future> <fstream> <gtest/gtest.h> <gmock/gmock.h>)

# orvex_pch_host(<target> HEADERS <headers...> DEPS <targets...>): an object library that
# only compiles the precompiled header for orvex_use_pch(... <target>).
function(orvex_pch_host target)
  if(NOT ORVEX_PCH)
    return()
  endif()
  cmake_parse_arguments(H "" "" "HEADERS;DEPS" ${ARGN})
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${target}.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "// Host of the precompiled header ${target}.\n")
  add_library(${target} OBJECT ${source})
  target_link_libraries(${target} PRIVATE ${H_DEPS})
  target_precompile_headers(${target} PRIVATE ${H_HEADERS})
  set_target_properties(${target} PROPERTIES UNITY_BUILD OFF)
endfunction()

# orvex_use_pch(<target> <host>): compile <target> with the precompiled header of <host>,
# if that is built.
function(orvex_use_pch target host)
  if(TARGET ${host})
    set_target_properties(${target} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM ${host})
  endif()
endfunction()
