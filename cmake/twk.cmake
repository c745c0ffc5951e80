# Shared compile settings and helpers for every target of the project.

add_library(twk_options INTERFACE)
target_compile_options(twk_options INTERFACE -Wall -Wextra)
# No fused multiply-add anywhere: a * b + c rounds twice on every compiler and target, so
# the drawers, fills and fades give the same pixels on every machine.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  target_compile_options(twk_options INTERFACE -ffp-contract=off)
endif()
target_include_directories(twk_options INTERFACE ${PROJECT_SOURCE_DIR})
if(TWK_WERROR)
  target_compile_options(twk_options INTERFACE -Werror)
endif()
if(TWK_SANITIZE)
  target_compile_options(twk_options INTERFACE -fsanitize=address,undefined,float-cast-overflow
                                               -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(twk_options INTERFACE -fsanitize=address,undefined,float-cast-overflow)
endif()
if(TWK_FUZZ)
  # Instrument every library for coverage and the sanitizers; the fuzz executables add
  # the libFuzzer driver itself (fuzz/CMakeLists.txt). Undefined behaviour stops the run,
  # so that the fuzzer keeps the input that caused it.
  target_compile_options(twk_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined
                                               -fno-omit-frame-pointer
                                               -fno-sanitize-recover=undefined)
  target_link_options(twk_options INTERFACE -fsanitize=address,undefined)
endif()
if(TWK_TSAN)
  target_compile_options(twk_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(twk_options INTERFACE -fsanitize=thread)
endif()

if(EMSCRIPTEN)
  include(${CMAKE_CURRENT_LIST_DIR}/web.cmake)
else()
  find_package(PkgConfig REQUIRED)
  find_package(ZLIB REQUIRED)
  find_package(JPEG REQUIRED)
  find_package(PNG REQUIRED)
  find_package(Threads REQUIRED)
  pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
  pkg_check_modules(OPENMPT REQUIRED IMPORTED_TARGET libopenmpt)
  find_package(Freetype REQUIRED)
endif()

# twk_library(NAME SOURCES... [DEPS targets...])
# Declares the static library of one subsystem folder.
function(twk_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC twk_options ${ARG_DEPS})
endfunction()
