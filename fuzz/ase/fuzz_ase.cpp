// Fuzz target for the scene-export reader: arbitrary text through ase_parse, and every
// tree it accepts through the scene build, evaluation at a few times and a small headless
// draw. Bitmaps resolve into a private folder holding one picture, "t.jpg".
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/jpeg.h"
#include "scene/keyframed/keyframed.h"
#include "vfs/vfs.h"

namespace {

struct FuzzState {
    std::string texture_dir;
    Pixmap* frame = nullptr;
    RenderContext* context = nullptr;
};

FuzzState g_state;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The reader logs every block to standard output; keep the run quiet.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
    auto dir =
        std::filesystem::temp_directory_path() / ("twk_fuzz_ase_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    g_state.texture_dir = dir.string();
    RgbaImage img(4, 4);
    for (int i = 0; i < 16; ++i) img.set(i % 4, i / 4, static_cast<uint8_t>(i * 16), 80, 200);
    std::vector<uint8_t> jpg = jpeg_encode(img);
    FILE* f = std::fopen((dir / "t.jpg").c_str(), "wb");
    if (f == nullptr) std::abort();
    std::fwrite(jpg.data(), 1, jpg.size(), f);
    std::fclose(f);
    g_state.frame = pixmap_create(64, 48, PIXMAP_DEPTH);
    g_state.context = render_context_create(0, g_state.frame, 320, 240, 256);
    if (g_state.context == nullptr) std::abort();
    drawer_select(DRAWER_PERSPECTIVE);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint32_t live = mem_live_blocks();
    std::string text(reinterpret_cast<const char*>(data), size);  // stops at a 0 byte
    AseScene* ase = ase_parse(text.c_str(), g_state.texture_dir.c_str());
    if (ase != nullptr) {
        KeyScene* scene = key_scene_create(ase);
        ase_free(ase);
        if (scene != nullptr) {
            for (float t : {-1e9f, 0.0f, 160.0f, 1000.0f, 1e9f}) {
                scene->time = t;
                key_scene_evaluate(scene);
                key_scene_draw(scene, g_state.context);
            }
            key_scene_free(scene);
        }
    }
    if (mem_live_blocks() != live) std::abort();  // every failure path releases its blocks
    return 0;
}
