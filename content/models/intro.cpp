// intro models: "intro/torus.lwo", the wire torus of the intro's logo phase. A ring of
// major radius 150 and tube radius 40 around the object's y axis, 24 x 12 quads, one
// surface; every vertex stays within 190 units of the axis, so after the part's shift
// (x + 160, z - 200) the whole ring stays in front of the eye while it sweeps the screen.
#include "content/registry.h"
#include "content/toolkit/toolkit.h"

namespace {

void make_intro_models(ContentOut& out) {
    tk::Mesh ring = tk::torus(150.0f, 40.0f, 24, 12);
    ring.surfaces = {"Wire"};
    const std::string problem = tk::mesh_problem(ring);
    if (!problem.empty()) {
        out.fail("intro/torus.lwo", problem);
        return;
    }
    out.file("intro/torus.lwo", tk::encode_lwo(ring));
}

}  // namespace

TWK_CONTENT_SOURCE(intro_models, make_intro_models);
