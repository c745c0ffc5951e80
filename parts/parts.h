// parts: the effects of the show. Each part is a set of init, frame and (sometimes) free
// functions with module state that lives for the whole run. This header declares every
// part's entry points and the part table through which the sequencer plays them; the
// shade and weight tables the parts share are in parts/tables.h.
#pragma once

#include <array>
#include <cstdint>

#include "parts/tables.h"

struct SyncState;
struct Pixmap;
struct RenderContext;
struct DisplayDriver;

// ---------------------------------------------------------------------------------
// Entry points of the parts. init returns non-zero on success; frame draws one frame into
// the frame pixmap and returns 0 when the part has finished.
// ---------------------------------------------------------------------------------

int galaxy_init(SyncState* sync, Pixmap* frame, uint8_t* shade);
int galaxy_frame();
void galaxy_free();
int intro_init(SyncState* sync, DisplayDriver* driver, RenderContext* context, uint8_t* shade);
int intro_frame(int phase);
void intro_free();
int seqzoomer_init(SyncState* sync, Pixmap* frame);
int seqzoomer_frame();
int icube_init(SyncState* sync, Pixmap* frame, RenderContext* context);
int icube_frame();
int blurp_init(SyncState* sync, Pixmap* frame, uint8_t* shade);
int blurp_frame();
int mirrors_init(Pixmap* frame, SyncState* sync, uint8_t* shade);
int mirrors_frame();
int tunnel_init(SyncState* sync, Pixmap* frame);
int tunnel_frame();
void tunnel_free();
int magnet_init(SyncState* sync, Pixmap* frame, uint8_t* shade, RenderContext* context);
int magnet_frame();
int quben_init(SyncState* sync, Pixmap* frame, RenderContext* context);
int quben_frame();
int net_init(SyncState* sync, Pixmap* frame, uint8_t* shade, RenderContext* context);
int net_frame();
int hypervoxel_init(SyncState* sync, Pixmap* frame, RenderContext* context);
int hypervoxel_frame();
int diffuse_init(SyncState* sync, DisplayDriver* driver, Pixmap* frame, uint8_t* shade);
int diffuse_frame();
int lobj_init(SyncState* sync, Pixmap* frame, RenderContext* context);
int lobj_frame();
int endpart_init(SyncState* sync, Pixmap* frame);
int endpart_frame();
int hidden_init(SyncState* sync, Pixmap* frame);
int hidden_frame();
int ulvo_init(SyncState* sync, Pixmap* frame, RenderContext* context);
int ulvo_frame();

// Hand-overs between parts (the init order of the show makes each exist in time): the
// intro's ring picture for the seqzoomer, the mirrors' first frame for the blurp's
// cross-fade, the diffuse cube's background for the lobj. Null until the owner's init.
Pixmap* intro_ringbild();
Pixmap* mirrors_first_frame();
Pixmap* diffuse_background();

// ---------------------------------------------------------------------------------
// The part table: every part of the show with its entry points, in one declared list.
// ---------------------------------------------------------------------------------

// The parts in the order of the table.
enum PartId : int {
    PART_GALAXY,
    PART_INTRO,
    PART_SEQZOOMER,
    PART_ICUBE,
    PART_BLURP,
    PART_MIRRORS,
    PART_TUNNEL,
    PART_MAGNET,
    PART_QUBEN,
    PART_NET,
    PART_HYPERVOXEL,
    PART_DIFFUSE,
    PART_LOBJ,
    PART_ENDPART,
    PART_HIDDEN,
    PART_ULVO,
    PART_COUNT
};

// Everything an init may need; each part takes the fields its signature names.
struct PartArgs {
    SyncState* sync;
    Pixmap* frame;
    uint8_t* shade;
    RenderContext* context;
    DisplayDriver* driver;
};

struct PartEntry {
    const char* name;                   // "galaxy", "intro", ..., "hidden", "ulvo"
    int (*init)(const PartArgs& args);  // the part's init with its own argument order
    int (*frame)(int phase);            // phase is the sequencer state (the intro uses it)
    void (*release)();                  // the part's free function, or null
};

using PartTable = std::array<PartEntry, PART_COUNT>;

// Every part, indexed by PartId (parts/part_table.cpp).
extern const PartTable kPartTable;
