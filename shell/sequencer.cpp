// sequencer: the parts' table, their inits with the progress bar, one turn of the loop
// (mode, wait, timer update, overlay, present, key), the state step with its low-memory
// deferrals, the keys, the sprite overlay and the end part. Runs on the main thread on a
// Show record; it reaches parts only through the entries of its part table and never
// starts or ends a service itself.
#include <chrono>
#include <cmath>
#include <cstdio>

#include "display/display.h"
#include "image/image.h"
#include "music/music.h"
#include "platform/platform.h"
#include "shell/show.h"
#include "vfs/vfs.h"

const std::array<ShowPartInfo, PART_COUNT> kShowParts = {{
    {"galaxy", "Unable to init galaxy!"},
    {"intro", "Unable to load intro files\n"},
    {"seqzoomer", "Unable to init seqzoomer!\n"},
    {"icube", "Unable to init i_cube!\n"},
    {"blurp", "Unable to init blurp!\n"},
    {"mirrors", "Unable to init tessel mirrors!\n"},
    {"tunnel", "Unable to init 3d-tunnel flight!\n"},
    {"magnet", "Unable to load magnet files\n"},
    {"quben", "Unable to init quben!\n"},
    {"net", "Unable to init 3d_net!\n"},
    {"hypervoxel", "Unable to init hypervoxel part!\n"},
    {"diffuse", "Unable to init diffuse cube!\n"},
    {"lobj", "Unable to init lobj!\n"},
    {"endpart", "Unable to init endpart!\n"},
    {"hidden", "Unable to init hidden part!\n"},
    {"ulvo", "Unable to init ulvo part!\n"},
}};

const std::array<int32_t, 15> kOrderTable = {4, 6, 7, 8, 9, 11, 13, 17, 22, 25, 28, 30, 34, 36, 24};

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

// Init order of normal mode: the first six always, the rest unless low-memory mode defers
// them (the tunnel to the end of the mirrors, the others to the end of the tunnel).
constexpr PartId kFirstInits[] = {PART_INTRO,  PART_SEQZOOMER, PART_ICUBE,
                                  PART_GALAXY, PART_MIRRORS,   PART_BLURP};
constexpr PartId kLaterInits[] = {PART_TUNNEL, PART_NET,  PART_MAGNET,    PART_DIFFUSE,
                                  PART_QUBEN,  PART_LOBJ, PART_HYPERVOXEL};
// Inits deferred to the end of the tunnel in low-memory mode, in their order there.
constexpr PartId kAfterTunnel[] = {PART_NET,   PART_MAGNET, PART_DIFFUSE,
                                   PART_QUBEN, PART_LOBJ,   PART_HYPERVOXEL};

// The part each sequencer state 0..13 plays (state -1 is the galaxy).
constexpr PartId kStatePart[14] = {PART_INTRO,   PART_INTRO, PART_INTRO,   PART_SEQZOOMER,
                                   PART_ICUBE,   PART_BLURP, PART_MIRRORS, PART_TUNNEL,
                                   PART_MAGNET,  PART_QUBEN, PART_NET,     PART_HYPERVOXEL,
                                   PART_DIFFUSE, PART_LOBJ};

// The first state of the part that plays before the one in state 0..13: the galaxy (-1)
// before the intro, whose states 0..2 are one part.
int32_t previous_part_state(int32_t state) {
    int32_t first = state;
    while (first > 0 && kStatePart[first - 1] == kStatePart[state]) --first;
    int32_t before = first - 1;
    while (before > 0 && kStatePart[before - 1] == kStatePart[first - 1]) --before;
    return before;
}

bool hidden_mode(const Show& s) {
    return s.options.hidden || s.options.ulvo;
}

// A jump key's state: asked of the program when it replays jumps, else jumped to at once.
void jump_or_ask(Show& s, int32_t state) {
    if (s.replay_jumps) {
        s.jump_request = state;
    } else {
        show_jump(s, state);
    }
}

PartArgs part_args(const Show& s) {
    PartArgs args{};
    args.sync = s.sync;
    args.frame = s.frame;
    args.shade = s.shade;
    args.context = s.context;
    args.driver = s.driver;
    return args;
}

// Initialises a part that is not initialised yet. True when it was initialised now; a
// failure is reported through show.fatal with the part's text.
bool init_part(Show& s, PartId p) {
    if (s.life[p] != SHOW_LIFE_NONE) return false;
    if ((*s.parts)[p].init(part_args(s)) == 0) {
        if (s.fatal != nullptr) s.fatal(kShowParts[p].init_failure);
        return false;
    }
    s.life[p] = SHOW_LIFE_LIVE;
    return true;
}

// Runs the part's free function once, on a live part.
void release_part(Show& s, PartId p) {
    if (s.life[p] != SHOW_LIFE_LIVE) return;
    if ((*s.parts)[p].release != nullptr) (*s.parts)[p].release();
    s.life[p] = SHOW_LIFE_FREED;
}

// One frame of a live part and its result. A part that is not live draws nothing and
// counts as finished, so its state passes.
int run_frame(Show& s, PartId p, int32_t phase) {
    if (s.life[p] != SHOW_LIFE_LIVE) return 0;
    return (*s.parts)[p].frame(phase);
}

// What leaving the tunnel state does in low-memory mode: free the tunnel, then the
// deferred inits.
void tunnel_leave_lowmem(Show& s) {
    release_part(s, PART_TUNNEL);
    for (PartId p : kAfterTunnel) init_part(s, p);
}

void trace_state(Show& s) {
    if (s.hooks.state_changed != nullptr && !s.quit)
        s.hooks.state_changed(s.hooks.user, s, nullptr);
}

void present_frame(Show& s) {
    const Pixmap* picture = s.timeline ? show_timeline_picture(s) : s.frame;
    s.driver->present(0, 0, picture, 0, 0, picture->width, picture->height);
}

uint64_t steady_ns() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

bool time_over(const Show& s) {
    return s.hooks.time_over != nullptr && s.hooks.time_over(s.hooks.user);
}

// A bounce speed: 1 to 5 pixels per two ticks from the next random number (0..32767).
float bounce_speed() {
    return 1.0f + 4.0f * static_cast<float>(rng_next()) / 32767.0f;
}

}  // namespace

ShowMusic show_music_default() {
    ShowMusic m{};
    m.set_order = music_set_order;
    m.stop = music_stop;
    m.load = music_load;
    m.play = music_play;
    m.timer_start = timer_start;
    m.timer_stop = timer_stop;
    m.sync_update = sync_update;
    return m;
}

const char* show_state_part(int32_t state) {
    if (state == -1) return kShowParts[PART_GALAXY].name;
    if (state >= 0 && state <= 13) return kShowParts[kStatePart[state]].name;
    if (state == SHOW_STATE_ENDPART) return kShowParts[PART_ENDPART].name;
    return "-";
}

// ---------------------------------------------------------------------------------
// Start-up: the inits and the progress bar.
// ---------------------------------------------------------------------------------

void show_progress_step(Show& s) {
    Pixmap* f = s.frame;
    if (s.start_picture != nullptr) pixmap_blit(f, 0, 0, s.start_picture, 0, 0, 320, 240);
    const int32_t e = s.bar_end;
    for (int32_t x = 110; x < e; ++x) {
        pixmap_put(f, x, 196, 0x808080);
        pixmap_put(f, x, 198, 0x808080);
        pixmap_put(f, x, 197, 0xFFFFFF);
    }
    // End caps: the left one at column 110, the right one at the bar's end (at least 110).
    const int32_t right = e > 110 ? e : 110;
    pixmap_put(f, 110, 196, 0x404040);
    pixmap_put(f, 110, 198, 0x404040);
    pixmap_put(f, right, 196, 0x404040);
    pixmap_put(f, right, 198, 0x404040);
    pixmap_put(f, 110, 197, 0x808080);
    pixmap_put(f, right, 197, 0x808080);
    s.driver->present(0, 0, f, 0, 0, 320, 240);
    s.bar_end = e + 8;
}

void show_free_parts(Show& s) {
    for (size_t p = 0; p < PART_COUNT; ++p) {
        release_part(s, static_cast<PartId>(p));
        s.life[p] = SHOW_LIFE_NONE;
    }
}

void show_init_parts_again(Show& s) {
    for (PartId p : kFirstInits) init_part(s, p);
    if (s.options.lowmem) return;
    for (PartId p : kLaterInits) init_part(s, p);
}

void show_init_parts(Show& s) {
    if (hidden_mode(s)) {
        if (s.options.hidden) init_part(s, PART_HIDDEN);
        if (s.options.ulvo) init_part(s, PART_ULVO);
        return;
    }
    for (PartId p : kFirstInits) {
        if (init_part(s, p)) show_progress_step(s);
    }
    if (s.options.lowmem) return;
    for (PartId p : kLaterInits) {
        if (init_part(s, p)) show_progress_step(s);
    }
}

// ---------------------------------------------------------------------------------
// The loop.
// ---------------------------------------------------------------------------------

int show_turn(Show& s) {
    if (s.hooks.turn_begin != nullptr) s.hooks.turn_begin(s.hooks.user, s);
    const int32_t ran_in = hidden_mode(s) ? SHOW_STATE_HIDDEN : s.state;

    // 1. The mode: a hidden part every turn, or the state step unless paused.
    if (s.options.hidden) {
        run_frame(s, PART_HIDDEN, 0);
        if (s.options.ulvo) run_frame(s, PART_ULVO, 0);
    } else if (s.options.ulvo) {
        run_frame(s, PART_ULVO, 0);
    } else if (!s.pause && (!s.hold || s.hold_step)) {
        const int32_t before = s.state;
        const uint64_t t0 = s.timeline ? steady_ns() : 0;
        show_state_step(s);
        if (s.timeline) s.step_ns = steady_ns() - t0;
        if (s.state != before) trace_state(s);
    }

    // 2-3. Wait for the next frame, then turn the ticks counted meanwhile into the delta.
    s.driver->wait_frame();
    if (s.hooks.frame_wait != nullptr) s.hooks.frame_wait(s.hooks.user);
    s.music.sync_update();

    // 4-5. The overlay over the finished frame, and the present.
    if (s.options.overlay) show_overlay_step(s);
    if (!s.unseen) present_frame(s);
    if (s.hooks.frame_shown != nullptr) s.hooks.frame_shown(s.hooks.user, s, ran_in);

    // 6-7. One key; the time limit of --seconds acts as Escape.
    int key = s.driver->read_key();
    if (time_over(s)) key = 27;
    const int32_t before = s.state;
    show_key(s, key);
    if (!hidden_mode(s) && s.state != before) trace_state(s);
    if (s.hold_step) {
        s.hold_step = 0;
        if (s.hold) show_set_hold(s, 1);
    }
    return s.quit ? 0 : 1;
}

void show_state_step(Show& s) {
    // The music order as the timer last copied it, read as an unsigned number.
    const uint32_t o = s.sync->order.load(kRelaxed);
    switch (s.state) {
        case -1:
            // Left on the music alone, whatever the galaxy's frame returns.
            run_frame(s, PART_GALAXY, -1);
            if (o > 3) {
                release_part(s, PART_GALAXY);
                s.state = 0;
            }
            break;
        case 0:
        case 1:
            if (run_frame(s, PART_INTRO, s.state) == 0) s.state += 1;
            break;
        case 2:
            if (run_frame(s, PART_INTRO, 2) == 0) {
                release_part(s, PART_INTRO);
                s.state = 3;
            }
            break;
        case 6:
            if (run_frame(s, PART_MIRRORS, 6) == 0) {
                if (s.options.lowmem) init_part(s, PART_TUNNEL);
                s.state = 7;
            }
            break;
        case 7:
            // Left on the music alone. The tunnel turns the frame's depth flag on in its
            // first frame; leaving turns it off again for the parts that follow.
            run_frame(s, PART_TUNNEL, 7);
            if (o > 21) {
                s.frame->flags &= ~PIXMAP_DEPTH;
                if (s.options.lowmem) tunnel_leave_lowmem(s);
                s.state = 8;
            }
            break;
        case 3:
        case 4:
        case 5:
        case 8:
        case 9:
        case 10:
        case 11:
        case 12:
        case 13:
            if (run_frame(s, kStatePart[s.state], s.state) == 0) s.state += 1;
            break;
        case 14:
            s.quit = 1;
            s.endpart = 1;
            s.state = 0;
            break;
        default:
            s.state = 0;
            break;
    }
}

void show_key(Show& s, int key) {
    if (key == 27) {
        s.quit = 1;
    } else if (key == 32) {
        // Past state 13 the sequence ends in this very turn (state 14 sets the quit flag),
        // and there is no order-table entry beyond 14: the key does nothing there.
        if (s.state >= 14) return;
        if (!hidden_mode(s) && s.options.lowmem) {
            // Low-memory mode: leaving states 6 and 7 does their deferred work, so the
            // parts that follow are initialised before their frames run.
            if (s.state == 6) init_part(s, PART_TUNNEL);
            if (s.state == 7) tunnel_leave_lowmem(s);
        }
        s.state += 1;
        if (!hidden_mode(s)) s.music.set_order(kOrderTable[static_cast<size_t>(s.state)]);
    } else if (key == 'p') {
        s.pause ^= 1;
    } else if ((key == 'b' || key == 'B') && !hidden_mode(s)) {
        // The first state of the part before the one playing (the intro's three states
        // count as one part); Caps Lock turns letters upper case, so both count.
        if (s.state >= 0 && s.state <= 13) jump_or_ask(s, previous_part_state(s.state));
    } else if ((key == 'r' || key == 'R') && !hidden_mode(s)) {
        if (s.state <= 13) jump_or_ask(s, -1);
    } else if ((key == 't' || key == 'T') && !hidden_mode(s)) {
        s.timeline ^= 1;
    } else if ((key == 'h' || key == 'H') && !hidden_mode(s)) {
        show_set_hold(s, s.hold ^ 1);
    } else if ((key == 'n' || key == 'N') && !hidden_mode(s) && s.hold && !s.hold_step) {
        // One turn plays with the music and the timer running, then the hold is back.
        s.hold_step = 1;
        if (s.pause_music != nullptr) s.pause_music(0);
        s.music.timer_start();
    } else if (key >= '1' && key <= '8' && hidden_mode(s)) {
        char name[32];
        std::snprintf(name, sizeof name, "data/hidden/mod%c.mod", static_cast<char>(key - 1));
        s.music.stop();
        s.music.load(name);  // a failed load is not reported: the show goes on silent
        s.music.play();
    }
}

bool show_sprite_fits(const Pixmap* sprite, int32_t frame_w, int32_t frame_h) {
    if (sprite == nullptr || sprite->width <= 0 || sprite->height <= 0) return false;
    return sprite->width <= frame_w - 160 && sprite->height <= frame_h - 120;
}

void show_overlay_step(Show& s) {
    const Pixmap* sp = s.sprite;
    Pixmap* f = s.frame;
    // 1. Draw; byte 0 equal to 255 is transparent. The start-up size check and the bounce
    // limits keep the sprite inside the frame; the loop bounds only make that explicit.
    if (std::fabs(s.sprite_x) < 1.0e6f && std::fabs(s.sprite_y) < 1.0e6f) {
        const int32_t ox = static_cast<int32_t>(s.sprite_x);
        const int32_t oy = static_cast<int32_t>(s.sprite_y);
        for (int32_t r = 0; r < sp->height; ++r) {
            const int32_t y = oy + r;
            if (y < 0 || y >= f->height) continue;
            for (int32_t c = 0; c < sp->width; ++c) {
                const int32_t x = ox + c;
                if (x < 0 || x >= f->width) continue;
                const uint32_t pixel = sp->pixels[sp->rows[r] + c];
                if ((pixel & 0xFF) != 255) f->pixels[f->rows[y] + x] = pixel;
            }
        }
    }
    // 2. Move by half the velocity per tick.
    const float dt = s.sync->frame_delta.load(kRelaxed);
    s.sprite_x += s.sprite_vx * dt / 2.0f;
    s.sprite_y += s.sprite_vy * dt / 2.0f;
    // 3-4. Bounce off the edges with a new random speed.
    const float w = static_cast<float>(sp->width);
    const float h = static_cast<float>(sp->height);
    if (s.sprite_x < 0.0f) {
        s.sprite_x = 0.0f;
        s.sprite_vx = bounce_speed();
    } else if (s.sprite_x > 319.0f - w) {
        s.sprite_x = 318.0f - w;
        s.sprite_vx = -bounce_speed();
    }
    if (s.sprite_y < 0.0f) {
        s.sprite_y = 0.0f;
        s.sprite_vy = bounce_speed();
    } else if (s.sprite_y > 239.0f - h) {
        s.sprite_y = 238.0f - h;
        s.sprite_vy = -bounce_speed();
    }
}

void show_end_part(Show& s) {
    if (!s.endpart || hidden_mode(s)) return;
    if (!init_part(s, PART_ENDPART)) return;  // failed (reported) or already initialised
    if (s.hooks.state_changed != nullptr) s.hooks.state_changed(s.hooks.user, s, "endpart");

    // The end part's own module; the timer stands still while it loads.
    s.music.timer_stop();
    s.music.stop();
    s.music.load("data/endpart.xm");  // a failed load is not reported
    s.music.play();
    s.music.timer_start();

    for (;;) {
        if (s.hooks.turn_begin != nullptr) s.hooks.turn_begin(s.hooks.user, s);
        const bool finished = run_frame(s, PART_ENDPART, 0) == 0;
        s.driver->wait_frame();
        if (s.hooks.frame_wait != nullptr) s.hooks.frame_wait(s.hooks.user);
        s.music.sync_update();
        if (s.options.overlay) show_overlay_step(s);
        present_frame(s);
        if (s.hooks.frame_shown != nullptr)
            s.hooks.frame_shown(s.hooks.user, s, SHOW_STATE_ENDPART);
        int key = s.driver->read_key();  // only Escape counts here
        if (time_over(s)) key = 27;
        if (finished || key == 27) break;
    }
}

// ---------------------------------------------------------------------------------
// Restart points and jumps.
// ---------------------------------------------------------------------------------

// The galaxy and the tunnel end on the music alone, and the part after each draws its
// first frame from its own state: the intro from its init, the magnet over a cleared frame
// with the net pass it is the first of three to use. The parts between two points hand
// over to each other (the intro's ring picture to the seqzoomer, the mirrors' first
// frame to the blurp, the blurp's seeded random numbers to the mirrors' particles), so
// those are played.
const std::array<ShowRestartPoint, 3> kShowRestartPoints = {{
    {-1, -1},  // the show's start
    {0, 3},    // the intro, after the galaxy
    {8, 21},   // the magnet, after the tunnel
}};

const ShowRestartPoint& show_restart_point(const Show& s, int32_t state) {
    if (s.options.overlay) return kShowRestartPoints[0];
    const ShowRestartPoint* best = &kShowRestartPoints[0];
    for (const ShowRestartPoint& p : kShowRestartPoints) {
        if (p.state <= state) best = &p;
    }
    return *best;
}

void show_idle_turn(Show& s, const ShowRestartPoint& point) {
    if (s.hooks.turn_begin != nullptr) s.hooks.turn_begin(s.hooks.user, s);
    const int32_t ran_in = s.state;
    const auto o = static_cast<int32_t>(s.sync->order.load(kRelaxed));
    if (point.after_order >= 0 && o > point.after_order && s.state < point.state) {
        // What the played turns up to here leave behind: the parts before the point freed
        // where the sequence frees them, and low-memory mode's deferred inits done.
        release_part(s, PART_GALAXY);
        if (point.state > 2) release_part(s, PART_INTRO);
        if (point.state > 7) {
            s.frame->flags &= ~PIXMAP_DEPTH;
            if (s.options.lowmem) {
                init_part(s, PART_TUNNEL);
                tunnel_leave_lowmem(s);
            }
        }
        s.state = point.state;
    }
    s.driver->wait_frame();
    if (s.hooks.frame_wait != nullptr) s.hooks.frame_wait(s.hooks.user);
    s.music.sync_update();
    if (s.hooks.frame_shown != nullptr) s.hooks.frame_shown(s.hooks.user, s, ran_in);
}

void show_jump(Show& s, int32_t state) {
    if (hidden_mode(s) || state < -1 || state > 13) return;
    if (state < s.state) {
        // Back: every part that played from there on starts again from its init (each
        // init starts its part from scratch), in the start-up order, so that a part's
        // init finds what it takes from one initialised before it. A part not initialised
        // yet (deferred in low-memory mode) stays so; a freed tunnel there waits for the
        // end of the mirrors as before, unless the show goes back to the tunnel itself.
        const int32_t last = s.state < 13 ? s.state : 13;
        auto played = [&](PartId p) {
            if (p == PART_GALAXY) return state == -1;
            for (int32_t k = state < 0 ? 0 : state; k <= last; ++k) {
                if (kStatePart[k] == p) return true;
            }
            return false;
        };
        auto restart = [&](PartId p) {
            if (!played(p) || s.life[p] == SHOW_LIFE_NONE) return;
            if (s.life[p] == SHOW_LIFE_LIVE) release_part(s, p);
            s.life[p] = SHOW_LIFE_NONE;
            if (s.options.lowmem && p == PART_TUNNEL && state != 7) return;
            init_part(s, p);
        };
        for (PartId p : kFirstInits) restart(p);
        for (PartId p : kLaterInits) restart(p);
        // As leaving the tunnel does; the tunnel turns it on again in its first frame.
        if (state <= 7) s.frame->flags &= ~PIXMAP_DEPTH;
        s.state = state;
    } else {
        while (s.state < state) show_key(s, 32);
    }
    const int32_t order = state < 0 ? 0 : kOrderTable[static_cast<size_t>(state)];
    s.music.set_order(order);
    // The timer copies the new position at its next tick; the state step must not read
    // the old one before that (the galaxy and the tunnel end on the order alone).
    s.sync->order.store(static_cast<uint32_t>(order), kRelaxed);
    s.sync->row.store(0, kRelaxed);
}

// ---------------------------------------------------------------------------------
// The hold.
// ---------------------------------------------------------------------------------

void show_set_hold(Show& s, int32_t hold) {
    const uint64_t now = platform_clock_us();
    if (hold) {
        s.music.timer_stop();
        if (s.pause_music != nullptr) s.pause_music(1);
        if (!s.hold) s.held_at_us = now;
    } else if (s.hold) {
        if (s.pause_music != nullptr) s.pause_music(0);
        s.music.timer_start();
        // The overlay's show time stood still meanwhile.
        if (now > s.held_at_us) s.loop_start_us += now - s.held_at_us;
    }
    s.hold = hold;
}
