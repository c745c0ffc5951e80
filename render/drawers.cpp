// render/drawers: the table of the six polygon drawers (names, kinds and filled slots)
// and the choice of the current one. The rasterising operations live in safe_drawer.cpp,
// scan_drawers.cpp and hyperbolic_drawer.cpp.
#include "render/raster.h"
#include "render/render.h"

using namespace render_internal;

namespace {

// Keeps constant records of drawing functions and a pointer to the one in use. drawer_select
// searches polygon_drawers by kind and moves that pointer, and drawer_current hands it back, so
// callers reach the rasterisers through the chosen record. The pointer is one global shared by all
// callers; it starts at kFloatZbuffer and is never null.
constexpr PolygonDrawer kFloatZbuffer = {
    .name = "ZBuffered software polygondrawer, extensive float-usage!",
    .kind = DRAWER_FLOAT_ZBUFFER,
    .line = scan_line,
    .fill = scan_fill,
    .wireframe = scan_wireframe,
    .texture = float_zbuffer_texture,
};

// Only the texture slot is named; the other operations keep their default values, so code going
// through this record cannot assume that a line or fill function is there.
constexpr PolygonDrawer kPerspective = {
    .name = "Software perspective correct and Z-bufferd polygondrawer",
    .kind = DRAWER_PERSPECTIVE,
    .texture = perspective_texture,
};

constexpr PolygonDrawer kFixedZbuffer = {
    .name = "ASM-opt zbuffered (256x256 tsize) software polygondrawer",
    .kind = DRAWER_FIXED_ZBUFFER,
    .line = scan_line,
    .fill = scan_fill,
    .wireframe = scan_wireframe,
    .texture = fixed_zbuffer_texture,
};

constexpr PolygonDrawer kFixed = {
    .name = "ASM-opt non-zbuffered (256x256 tsize) software polygondrawer",
    .kind = DRAWER_FIXED,
    .line = scan_line,
    .fill = scan_fill,
    .wireframe = scan_wireframe,
    .texture = fixed_texture,
};

constexpr PolygonDrawer kExact = {
    .name = "Exakt,non-zbuffered software polgondriver",
    .kind = DRAWER_EXACT,
    .line = scan_line,
    .fill = scan_fill,
    .wireframe = scan_wireframe,
    .texture = exact_texture,
};

constexpr PolygonDrawer kSafe = {
    .name = "Software SAFE polygondrawer",
    .kind = DRAWER_SAFE,
    .line = safe_line,
    .fill = safe_fill,
    .wireframe = safe_wireframe,
    .texture = safe_texture,
    .smooth_texture = safe_smooth_texture,
};

struct DrawerState {
    const PolygonDrawer* current = &kFloatZbuffer;
};
DrawerState g_drawers;

}  // namespace

// The closing nullptr stops the loop in drawer_select, so new entries go before it.
const PolygonDrawer* const polygon_drawers[7] = {
    &kFloatZbuffer, &kPerspective, &kFixedZbuffer, &kFixed, &kExact, &kSafe, nullptr};

int drawer_select(uint32_t kind) {
    for (const PolygonDrawer* const* d = polygon_drawers; *d; ++d) {
        if ((*d)->kind == kind) {
            g_drawers.current = *d;
            return 1;
        }
    }
    // An unknown kind does not keep the previous choice: it switches to kSafe and returns 0,
    // whereas asking for DRAWER_SAFE itself returns 1.
    g_drawers.current = &kSafe;
    return 0;
}

const PolygonDrawer* drawer_current() {
    return g_drawers.current;
}

void texture_fill_exact(Triangle* triangle, Pixmap* target) {
    exact_texture(triangle, target);
}
