// display internals: the window driver's pixel conversion, one row at a time, from pixmap
// pixels (byte 0 red, 1 green, 2 blue) to the 32-bit bitmap's (byte 0 blue, 1 green, 2 red),
// with each bitmap pixel's byte 3 kept as it was. Private to display/; the driver in gdi.cpp
// owns the bitmap and the clipping.
#pragma once

#include <cstdint>

namespace display_detail {

// Converts in[0..n) into out[0..n). The rows must not overlap (the pixmap and the bitmap
// are separate blocks). Eight pixels at a time with AVX2 where the processor has it, else
// four at a time with SSE2, the rest one by one.
void dib_row(uint32_t* out, const uint32_t* in, int32_t n);
// Converts in[0..n) into out[0..2n), each source pixel twice (out[2x] and out[2x + 1]),
// each keeping its own byte 3.
void dib_row_doubled(uint32_t* out, const uint32_t* in, int32_t n);

// The loops dib_row and dib_row_doubled choose from, for the tests. The AVX2 ones may only
// be called where dib_avx2_available() says so (in builds without them they are the SSE2
// ones); without SSE2 the SSE2 ones are the one-pixel loops.
bool dib_avx2_available();
void dib_row_sse2(uint32_t* out, const uint32_t* in, int32_t n);
void dib_row_doubled_sse2(uint32_t* out, const uint32_t* in, int32_t n);
void dib_row_avx2(uint32_t* out, const uint32_t* in, int32_t n);
void dib_row_doubled_avx2(uint32_t* out, const uint32_t* in, int32_t n);

// The same conversions one pixel at a time: the tail of the SSE2 loops, the whole row in
// builds without SSE2, and the reference the tests hold the fast loops to.
void dib_row_scalar(uint32_t* out, const uint32_t* in, int32_t n);
void dib_row_doubled_scalar(uint32_t* out, const uint32_t* in, int32_t n);

}  // namespace display_detail
