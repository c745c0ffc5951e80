// Particle systems: creation with the shaded copies of the particle picture, the fountain
// and drizzle steps drawing from the program-wide pseudo-random generator, and the
// transform, projection and drawing that the scene passes run for every system.
#include <cmath>
#include <cstdlib>

#include "scene/mirror/internal.h"
#include "vfs/vfs.h"

namespace {

// Builds particle systems, advances them step by step and draws them as additive sprites. Creation
// allocates a fixed pool and precomputes darkened copies of the picture; an update then ages,
// moves, kills and rebirths particles in place, so no memory is allocated after creation. For
// drawing, the transform pass fills camera-space positions, projection turns them into screen
// positions and the visible flag, and drawing reads both, so the three must run in that order
// after an update. Creation records its outcome in one file-wide error code, which the error text
// function reads.
enum ParticleError : int32_t {
    PARTICLE_OK = 0,
    PARTICLE_OPEN = 1,
    PARTICLE_MEMORY = 2,
    PARTICLE_SHADES = 3,
    PARTICLE_UNKNOWN = 255,
};

struct ParticleState {
    int32_t error = PARTICLE_OK;
};
ParticleState g_particle;

// Pools and shade tables larger than this cannot be allocated.
constexpr int32_t kMaxPool = 1 << 24;
constexpr int32_t kMaxShades = 1 << 16;

// Works at any stage of creation because the record starts zeroed: particle_free skips or ignores
// whatever is still null. A null partial is fine too.
ParticleSystem* fail(int32_t code, ParticleSystem* partial) {
    g_particle.error = code;
    particle_free(partial);
    return nullptr;
}

// Shade i: every byte of the picture (all four of each pixel) times i / (count - 1),
// truncated.
bool build_shades(ParticleSystem* system) {
    const ImageMap* picture = system->picture;
    const int32_t count = system->shade_count;
    // A table of image pointers, one per shade.
    system->shades = static_cast<ImageMap**>(std::calloc(
        static_cast<size_t>(count), sizeof(ImageMap*)));  // NOLINT(bugprone-sizeof-expression)
    if (!system->shades) return false;
    const size_t pixels = static_cast<size_t>(picture->width) * picture->height;
    for (int32_t i = 0; i < count; ++i) {
        // No clearing is asked for, since the loop below writes every pixel.
        ImageMap* shade = imagemap_create(picture->width, picture->height, 0);
        if (!shade) return false;
        // Stored at once so that, if a later shade fails, particle_free finds this one through the
        // table; the unfilled slots stay null.
        system->shades[i] = shade;
        uint8_t scale[256];
        // The count must be at least 2 or this divides by zero; particle_create checks that. With
        // 5 shades, byte 255 in shade 2 becomes 255 * 2 / 4 = 127; shade 0 is all zero and the
        // last shade equals the picture.
        for (int b = 0; b < 256; ++b) scale[b] = static_cast<uint8_t>(b * i / (count - 1));
        for (size_t k = 0; k < pixels; ++k) {
            const uint32_t p = picture->pixels[k];
            shade->pixels[k] = uint32_t{scale[p & 0xFF]} | uint32_t{scale[(p >> 8) & 0xFF]} << 8 |
                               uint32_t{scale[(p >> 16) & 0xFF]} << 16 |
                               uint32_t{scale[p >> 24]} << 24;
        }
    }
    return true;
}

// r mod k of the next draw of the shared generator.
inline int draw_mod(int k) {
    return rng_next() % k;
}

void fountain_birth(ParticleSystem* system, Particle& p) {
    p.alive = 1;
    p.position = system->emitter;
    // Three separate statements fix the order of the draws; changing it changes the sequence every
    // later user of the generator sees.
    const int r1 = rng_next();
    const int r2 = rng_next();
    const int r3 = rng_next();
    const double a = r2 % 10000;  // radians
    const double b = r1 % 10000;
    const double speed = (r3 % 1000) * 10 * 0.001;  // 0 ... 9.99 per step
    // The vertical part is at most 9.99 either way plus 3, so it lies between -6.99 and 12.99 and
    // some particles start out downward.
    p.velocity = {speed * std::sin(a) * std::cos(b), speed * std::cos(a) + 3.0,
                  speed * std::sin(b) * std::sin(-a)};
    p.life = static_cast<float>(draw_mod(100) + 200);
}

// Whole-number offsets from the emitter: a draw of 0 gives -10 and 19 gives +9. The x offset is
// drawn before the z offset, and both before the life.
void drizzle_birth(ParticleSystem* system, Particle& p) {
    p.alive = 1;
    p.position.x = system->emitter.x + draw_mod(20) - 10;
    p.position.y = system->emitter.y;
    p.position.z = system->emitter.z + draw_mod(20) - 10;
    p.velocity = {0.0, -1.0, 0.0};
    p.life = static_cast<float>(draw_mod(100) + 200);
}

}  // namespace

ParticleSystem* particle_create(int32_t kind, int32_t count, SceneVec3 emitter, const char* picture,
                                int32_t shade_count, float size_base) {
    if (count < 0 || count > kMaxPool) return fail(PARTICLE_MEMORY, nullptr);
    auto* system = static_cast<ParticleSystem*>(std::calloc(1, sizeof(ParticleSystem)));
    if (!system) return fail(PARTICLE_MEMORY, nullptr);
    // calloc gives every particle dead, at the origin, at rest.
    system->particles = static_cast<Particle*>(
        std::calloc(count > 0 ? static_cast<size_t>(count) : 1, sizeof(Particle)));
    // An empty pool still requests one record above, because calloc may return null for zero
    // elements and this test would take that for exhausted memory.
    if (!system->particles) return fail(PARTICLE_MEMORY, system);
    system->kind = kind;
    system->count = count;
    system->size_base = size_base;
    system->emitter = emitter;
    if (picture) {
        // A named picture that cannot be read fails the system, with or without shades.
        system->picture = pcx_rgb_load(picture);
        if (!system->picture) return fail(PARTICLE_OPEN, system);
    }
    if (shade_count != 0) {
        if (shade_count < 2 || shade_count > kMaxShades || !system->picture) {
            return fail(PARTICLE_SHADES, system);
        }
        // Must be set before build_shades, which reads it, and before any failure there, since
        // particle_free uses it to walk the table.
        system->shade_count = shade_count;
        if (!build_shades(system)) return fail(PARTICLE_MEMORY, system);
    }
    g_particle.error = PARTICLE_OK;
    return system;
}

void particle_update(ParticleSystem* system, int32_t n) {
    if (!system || !system->particles) return;
    const bool fountain = system->kind == PARTICLE_FOUNTAIN;
    const bool drizzle = system->kind == PARTICLE_DRIZZLE;
    if (!fountain && !drizzle) return;
    for (int32_t i = 0; i < system->count; ++i) {
        Particle& p = system->particles[i];
        if (p.alive) {
            // A fountain life of 200 moves 99 times and dies on the 100th step; at 3 per step a
            // drizzle particle with the same life moves 66 times and dies on the 67th.
            p.life -= fountain ? 2.0f : 3.0f;
            if (p.life > 0.0f) {
                p.position.x += p.velocity.x;
                p.position.y += p.velocity.y;
                p.position.z += p.velocity.z;
                // Gravity comes after the move, so the first move uses the full birth velocity.
                if (fountain) p.velocity.y -= 0.2;  // gravity per step
            } else {
                // The slot is not refilled in this pass, even if births remain; it can be reborn
                // in the next update at the earliest.
                p.alive = 0;
            }
        } else if (n > 0) {
            if (fountain) {
                fountain_birth(system, p);
            } else {
                drizzle_birth(system, p);
            }
            --n;
        }
    }
}

const char* particle_error_text() {
    switch (g_particle.error) {
        case PARTICLE_OK:
            return "[PARTICLE]: No error.";
        case PARTICLE_OPEN:
            return "[PARTICLE]: Unable to open file.";
        case PARTICLE_MEMORY:
            return "[PARTICLE]: Not enough free memory.";
        case PARTICLE_SHADES:
            return "[PARTICLE]: Invalid number of shades.";
        case PARTICLE_UNKNOWN:
            return "[PARTICLE]: Unknown error.";
        default:
            return "[PARTICLE]: Other (undeterminant) error.";
    }
}

void particle_free(ParticleSystem* system) {
    if (!system) return;
    if (system->shades) {
        // The images go before the table that holds their pointers.
        for (int32_t i = 0; i < system->shade_count; ++i) imagemap_free(system->shades[i]);
        std::free(system->shades);
    }
    imagemap_free(system->picture);
    std::free(system->particles);
    std::free(system);
}

namespace mirror {

void particle_transform(ParticleSystem* system, const SceneCamera& camera) {
    system->emitter_view = mat_apply(camera.view, vec_sub(system->emitter, camera.position));
    for (int32_t i = 0; i < system->count; ++i) {
        Particle& p = system->particles[i];
        // Dead particles keep an outdated view position, which the later passes skip by the alive
        // flag.
        if (p.alive) p.view = mat_apply(camera.view, vec_sub(p.position, camera.position));
    }
}

void particle_project(ParticleSystem* system, int32_t width, int32_t height) {
    const int32_t half_w = width / 2, half_h = height / 2;  // integer halves
    for (int32_t i = 0; i < system->count; ++i) {
        Particle& p = system->particles[i];
        if (!p.alive) continue;
        const double z = p.view.z;
        // Also keeps the divisions below away from zero. An invisible particle keeps its old
        // screen position, so drawing must test this flag first.
        p.visible = (z > 0.0 && z <= 50000.0) ? 1 : 0;
        if (p.visible) {
            // For a 640 x 480 target, a view position of (100, 50, 600) lands at x = 50 + 320 =
            // 370 and y = 240 - 25 = 215.
            p.screen_x = static_cast<float>(p.view.x * 300.0 / z + half_w);
            p.screen_y = static_cast<float>(half_h - p.view.y * 300.0 / z);
        }
    }
}

// Brightness and size follow the remaining life (full at 300) and the camera depth; the
// divisor is at least 1, so a particle is never drawn larger than its picture.
void particle_draw(const ParticleSystem* system, ImageMap* target) {
    if (!system->shades || system->shade_count < 1) return;
    // The sprites go to the blitter in runs, whose geometry it works out ahead of their
    // pixels.
    constexpr int32_t kRun = 64;
    DepthSprite run[kRun];
    int32_t queued = 0;
    for (int32_t i = 0; i < system->count; ++i) {
        const Particle& p = system->particles[i];
        if (!p.alive || !p.visible) continue;
        const double z = p.view.z;
        float shade = p.life / 300.0f;
        if (shade > 1.0f) shade = 1.0f;
        if (!(shade > 0.0f)) continue;
        double divisor = (z / (system->size_base + 80.0)) / shade;
        if (!(divisor >= 1.0)) divisor = 1.0;
        int32_t index = trunc_i32(shade * static_cast<float>(system->shade_count));
        if (index > system->shade_count - 1) index = system->shade_count - 1;
        run[queued++] = {system->shades[index], p.screen_x, p.screen_y, static_cast<float>(divisor),
                         depth_of(z)};
        if (queued == kRun) {
            sprite_add_depth_batch(target, run, queued);
            queued = 0;
        }
    }
    sprite_add_depth_batch(target, run, queued);
}

}  // namespace mirror
