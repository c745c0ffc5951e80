# The outside libraries of the web build (Emscripten): zlib, libjpeg-turbo and libopenmpt,
# built by scripts/web.sh from Debian's sources into TWK_WEB_PREFIX. SDL2, libpng, FreeType
# and threads are not linked: the page is the display and the sound card, and the
# generator, the tools and the capture stay native. The targets keep the names the native
# build's find modules give them, so the libraries' CMake files are the same in both builds.
set(TWK_WEB_PREFIX "" CACHE PATH "Where scripts/web.sh installed the web build's libraries")
if(NOT EXISTS ${TWK_WEB_PREFIX}/lib/libopenmpt.a)
  message(FATAL_ERROR "The web build needs the libraries scripts/web.sh builds: run it, or "
                      "set TWK_WEB_PREFIX to the folder it installed them in.")
endif()

set(ZLIB_INCLUDE_DIR ${TWK_WEB_PREFIX}/include CACHE PATH "" FORCE)
set(ZLIB_LIBRARY ${TWK_WEB_PREFIX}/lib/libz.a CACHE FILEPATH "" FORCE)
find_package(ZLIB REQUIRED)
set(JPEG_INCLUDE_DIR ${TWK_WEB_PREFIX}/include CACHE PATH "" FORCE)
set(JPEG_LIBRARY ${TWK_WEB_PREFIX}/lib/libjpeg.a CACHE FILEPATH "" FORCE)
find_package(JPEG REQUIRED)

add_library(PkgConfig::OPENMPT STATIC IMPORTED)
set_target_properties(PkgConfig::OPENMPT PROPERTIES
  IMPORTED_LOCATION ${TWK_WEB_PREFIX}/lib/libopenmpt.a
  INTERFACE_INCLUDE_DIRECTORIES ${TWK_WEB_PREFIX}/include)
# No threads in the page (a static server sends no cross-origin isolation): the target
# links nothing, and the web back end starts no thread.
add_library(Threads::Threads INTERFACE IMPORTED)
