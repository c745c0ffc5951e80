// parts/net_internal: what the parts of the net sequence share among themselves. One
// rippling net (its phases, angles, lighting and the rows it has reached) is advanced by
// whichever part runs its pass — the magnet once its field has torn, the quben behind its
// cube, then the 3d_net itself — so the net state lives in net.cpp and flows through all
// three. The hypervoxel's background is loaded by the 3d_net's init, and the 3d_net closes
// over the hypervoxel's first image. Internal to parts/; the sequencer never sees it.
#pragma once

#include <cstdint>

struct Pixmap;
struct GridPoint;
struct Vector3;

// One pass of the net into target (320 x 240): moves the 42 x 32 points by the frame
// delta of the net's timing record, lights them while the lighting is on, draws the rows
// reached so far with the grid renderer and grows them. Does nothing before net_init has
// succeeded or on a target smaller than 320 x 240.
void net_pass(Pixmap* target);

// The background picture net_init loaded for the hypervoxel (at least 320 x 240), or null
// before a successful net_init.
Pixmap* net_background();

// The 320 x 240 first image the hypervoxel's init rendered, or null before a successful
// hypervoxel_init.
Pixmap* hypervoxel_first_image();

// One point of the magnet's field grid for the grid renderer. (x, y) is the sample point
// in field units, magnets the four rotated magnet positions (only x and y are read),
// strength the field strength K, flash the flash level F (0..64), scroll the texture
// scroll counter (0..255) and (column, row) the point's place in the grid. The potential
// is the sum of inverse distances to the magnets; a sample on (or within 1/256 of) a
// magnet takes the distance 1/256, so the potential stays finite and the shade clamps.
void magnet_field_point(float x, float y, const Vector3 magnets[4], float strength, float flash,
                        int scroll, int column, int row, GridPoint* out);
// Jumps of the magnets so far and whether the field has torn (the net has taken over).
int magnet_jump_count();
int magnet_field_over();
