// intro models: "intro/torus.lwo", the wire tori of the intro's logo phase. The part turns
// the object about its y axis and puts that axis at camera (160, 0, -200), off the right
// edge of the screen, so an object centred on the axis only ever shows an edge-on jumble
// of its near side. Instead four equal tori sit on a ring of radius 154 around the axis, a
// quarter of a turn apart: the part's turn carries each in turn across the screen (in from
// the right at the far side, over to the left, out again closer to the eye), and about a
// third of the ring lies in view, so one torus lies wholly on screen in nineteen moments
// of twenty. Each torus (ring radius 32, tube 11, 16 x 8 quads) stands with its axis near
// the line of sight while it crosses (turned 20 degrees from the ring's tangent and tilted
// 25 degrees up), so its wires read as a ring with a hole, not as a flat band. Every vertex
// stays within 197 units of the axis; the faces are written so that the walls facing the
// eye show after the part reverses them.
#include <cmath>

#include "content/registry.h"
#include "content/toolkit/toolkit.h"

namespace {

using tk::Vec3;

constexpr float kPi = 3.14159265f;
constexpr float kOrbit = 154.0f;               // distance of each torus centre from the axis
constexpr float kMajor = 32.0f;                // ring radius of one torus
constexpr float kMinor = 11.0f;                // tube radius
constexpr float kTurn = 20.0f * kPi / 180.0f;  // axis turned from the orbit's tangent
constexpr float kTilt = 25.0f * kPi / 180.0f;  // axis tilted up from the horizontal
constexpr int kTori = 4;

// One torus with its centre at orbit angle a (object x = orbit cos a, z = orbit sin a).
tk::Mesh torus_at(float a) {
    tk::Mesh t = tk::torus(kMajor, kMinor, 16, 8);
    // New axis u (the torus's own y), turned from the tangent (-sin a, 0, cos a).
    const float b = a + kTurn;
    const Vec3 u{-std::sin(b) * std::cos(kTilt), std::sin(kTilt), std::cos(b) * std::cos(kTilt)};
    // A right-handed frame (e1, u, e3) with e1 horizontal, so the faces keep their winding.
    const Vec3 e1 = tk::normalize(tk::cross(u, Vec3{0, 1, 0}));
    const Vec3 e3 = tk::cross(e1, u);
    const Vec3 centre{kOrbit * std::cos(a), 0.0f, kOrbit * std::sin(a)};
    for (Vec3& p : t.vertices) p = centre + e1 * p.x + u * p.y + e3 * p.z;
    return t;
}

void make_intro_models(ContentOut& out) {
    tk::Mesh ring = torus_at(0.0f);
    for (int k = 1; k < kTori; ++k) tk::merge(ring, torus_at(2.0f * kPi * k / kTori));
    ring.surfaces = {"Wire"};
    for (tk::Polygon& p : ring.faces) p.surface = 0;
    // The part reverses every face; written reversed here, the walls facing the eye show.
    tk::flip_faces(ring);
    const std::string problem = tk::mesh_problem(ring);
    if (!problem.empty()) {
        out.fail("intro/torus.lwo", problem);
        return;
    }
    out.file("intro/torus.lwo", tk::encode_lwo(ring));
}

}  // namespace

void content_intro_models(ContentOut& out) {
    make_intro_models(out);
}
