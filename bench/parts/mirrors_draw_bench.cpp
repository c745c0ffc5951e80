// The mirrors part's drawing on its own, over the part's whole span of the show at 60
// frames per second with the generator's content: each frame of the part is played
// (untimed), then what that frame drew is drawn again into a scratch image of the same
// size and timed, in two steps: the visible faces into a cleared depth buffer (the
// depth-buffered filler and its face setups) and then the particles and the lens flare
// (the additive sprites, tested against the depth the faces left). It reports in
// bench/report.h's format, one row per step.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench/report.h"
#include "parts/parts.h"
#include "parts/parts_internal.h"
#include "platform/platform.h"
#include "scene/mirror/internal.h"
#include "scene/mirror/mirror.h"
#include "tests/parts/middle_fixture.h"

namespace {

using namespace middle_test;

struct Show {
    SyncState sync{};
    Pixmap* frame = nullptr;
    ImageMap* scratch = nullptr;
    bool ok = false;
    Show() {
        if (!shared_pack().ok()) return;
        platform_set_time_override(1, PLATFORM_FIXED_EPOCH);
        frame = make_frame();
        set_sync(sync, 0.0f, 13, 0);
        scratch = imagemap_create(320, 240, IMAGEMAP_CLEAR | IMAGEMAP_DEPTH);
        ok = scratch != nullptr;
    }
};

Show& show() {
    static Show s;
    return s;
}

// Plays the part's span (orders 13 to 16) and times `timed` after each frame; `before`
// runs untimed ahead of it.
template <class Before, class Timed>
void play(benchmark::State& state, const char* name, Before before, Timed timed) {
    Show& s = show();
    if (!s.ok) {
        state.SkipWithError("init failed");
        return;
    }
    constexpr float kDelta = (1.0f / 60.0f) / 0.014f;  // ticks per frame at 60 fps
    twk_bench::FrameTimes times;
    for (auto _ : state) {
        if (!mirrors_init(s.frame, &s.sync, nullptr)) {
            state.SkipWithError("init failed");
            return;
        }
        MusicClock clock{0.0, 13};
        for (;;) {
            uint32_t order, row;
            clock.position(&order, &row);
            if (order >= 17) break;
            set_sync(s.sync, kDelta, order, row);
            mirrors_frame();
            auto* scene = const_cast<Scene*>(mirrors_scene());
            std::memset(s.scratch->depth, 0, 320 * 240 * sizeof(int32_t));
            before(scene, s.scratch);
            times.time([&] {
                timed(scene, s.scratch);
                benchmark::ClobberMemory();
            });
            clock.ticks += kDelta;
        }
    }
    times.report(state, name);
}

void BM_MirrorsFaces(benchmark::State& state) {
    play(
        state, "mirrors faces", [](Scene*, ImageMap*) {}, mirror::scene_draw_faces);
}

void BM_MirrorsSprites(benchmark::State& state) {
    play(state, "mirrors sprites", mirror::scene_draw_faces, mirror::scene_draw_sprites);
}

BENCHMARK(BM_MirrorsFaces)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MirrorsSprites)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
