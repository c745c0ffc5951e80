// png writer of the web build: the page records nothing (no --capture in a browser) and the
// web build does not link libpng, so every write reports that PNG output is not available.
#include <string>

#include "formats/png.h"

std::string write_png_file(const std::string& path, const uint32_t* /*pixels*/, int32_t /*width*/,
                           int32_t /*height*/) {
    return "cannot write " + path + ": the web build writes no PNG files";
}
