// png writer: 8-bit RGB PNG files from 32-bit pixels in Pixmap byte order, for the capture
// mode's frames and the tools that write pictures to look at. Writing only; the show reads
// no PNG.
#pragma once

#include <cstdint>
#include <string>

// Writes width x height pixels (row-major, row 0 at the top, no padding between rows;
// byte 0 red, byte 1 green, byte 2 blue, byte 3 ignored) to path as a non-interlaced 8-bit
// RGB PNG at zlib level 6 with libpng's default filters and no chunks beyond IHDR, IDAT and
// IEND, so equal pixels always give equal files. "" on success, else a one-line reason:
// "no picture to write to PATH" for a size <= 0 or no pixels, "cannot write PATH: <errno
// text>" when the file cannot be created, "cannot write PATH" when libpng fails (sizes over
// its limits among others) or the file cannot be closed. A failed write may leave a partial
// file behind.
std::string write_png_file(const std::string& path, const uint32_t* pixels, int32_t width,
                           int32_t height);
