// parts/parts_internal: read-only views of the parts' state for tests and traces. Each
// part's source includes this header, so the definitions and the tests' calls are checked
// against the same declarations. The sequencer does not use them; the hand-overs between
// parts are in parts/parts.h.
#pragma once

#include <cstdint>

struct GridPoint;
struct Pixmap;
struct Scene;
struct Vector3;

// blurp: credits launched so far (0..15).
int blurp_credits_started();

// diffuse: the density volume of the last frame (4096 bytes, index column + 16 * row +
// 256 * layer) and the lattice points drawn in the last frame (4096 screen positions with
// camera z, same index). The background picture is a hand-over (parts.h).
const uint8_t* diffuse_volume();
const Vector3* diffuse_lattice();

// endpart: the grid of the last frame (32 rows of 42 points, row-major), the scroll
// position (picture rows) and the fade factor (0 = clear, 1 = black).
const GridPoint* endpart_grid();
float endpart_scroll();
float endpart_fade();

// hidden: slot i (0..40) of the scroller with its wave position, wave kind, colour kind
// and character (0 = draws nothing); false for an index outside the line. hidden_offset
// gives the sub-character offset T (pixels).
bool hidden_slot(int i, float* wave_position, int* wave_kind, int* colour_kind, int* character);
float hidden_offset();

// lobj: the beam length k after the last frame.
float lobj_beam_length();

// mirrors: the scene, once loaded.
const Scene* mirrors_scene();

// tunnel: the scene clock (export time units) and its speed (time units per tick).
float tunnel_scene_time();
float tunnel_speed();
// The pass that fills a 320 x 240 frame's pixels whose depth is clear, by path: 0 one pixel
// at a time, 1 the SSE2 loop, 2 the one each frame takes (AVX2 where the processor has it).
void tunnel_patch_uncovered(Pixmap* frame, int path);

// ulvo: the window start (index of the first character shown), the text's x offset, the
// start row of bar i (0..5, in drawing order) in the last frame, and the text length.
int32_t ulvo_window_start();
float ulvo_x_offset();
int ulvo_bar_row(int bar);
int32_t ulvo_text_length();
