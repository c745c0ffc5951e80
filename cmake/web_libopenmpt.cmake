# The build of libopenmpt for the web build: web.sh copies this file as CMakeLists.txt into
# Debian's libopenmpt source (0.6.9) and builds it with emcmake. It builds the library's
# own C and C++ sources only: no mpg123, Ogg or Vorbis (the show's modules are XM and MOD),
# and no zlib (used only by formats the show does not play). The file list is the
# library's own folders as the source package lays them out.
cmake_minimum_required(VERSION 3.20)
project(libopenmpt_web LANGUAGES CXX)

set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)

file(GLOB sources CONFIGURE_DEPENDS
     common/*.cpp soundlib/*.cpp soundlib/plugins/*.cpp soundlib/plugins/dmo/*.cpp
     sounddsp/*.cpp)
list(APPEND sources libopenmpt/libopenmpt_c.cpp libopenmpt/libopenmpt_cxx.cpp
     libopenmpt/libopenmpt_ext_impl.cpp libopenmpt/libopenmpt_impl.cpp)

add_library(openmpt STATIC ${sources})
target_compile_definitions(openmpt PRIVATE LIBOPENMPT_BUILD)
target_include_directories(openmpt PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/src
                                           ${CMAKE_SOURCE_DIR}/common
                                           ${CMAKE_SOURCE_DIR}/build/svn_version)
# The library reports a bad module by throwing inside its own calls: catching must work.
target_compile_options(openmpt PRIVATE -fexceptions)

install(TARGETS openmpt ARCHIVE DESTINATION lib)
install(FILES libopenmpt/libopenmpt.h libopenmpt/libopenmpt_config.h
              libopenmpt/libopenmpt_version.h
        DESTINATION include/libopenmpt)
