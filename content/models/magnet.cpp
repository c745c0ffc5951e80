// magnet models: "magnet/spikey.lwo", a spiked ball — an icosahedron of radius 80 with a
// spike on each of its 20 faces (60 triangles) — with one surface that names the chrome
// reflection picture "spikenv.pcx" of its directory. The show loads it and computes its
// normals but never draws it, so it only has to be a sound object.
#include <stdexcept>
#include <string>

#include "content/registry.h"
#include "content/toolkit/toolkit.h"
#include "formats/lwo.h"

namespace {

using namespace tk;

void make_spikey(ContentOut& out) {
    Mesh ball = stellate(icosphere(80.0f, 0), 64.0f);
    ball.surfaces = {"Spikes"};
    for (Polygon& p : ball.faces) p.surface = 0;
    if (std::string problem = mesh_problem(ball); !problem.empty()) {
        out.fail("magnet/spikey.lwo", problem);
        return;
    }
    LwoObject object = to_lwo(ball);
    object.surfaces[0].colr(200, 120, 60).flag(0x4).rimg("spikenv.pcx");
    std::string why;
    if (!lwo_validate(object, &why)) {
        out.fail("magnet/spikey.lwo", why);
        return;
    }
    out.file("magnet/spikey.lwo", lwo_encode(object));
}

}  // namespace

void content_magnet_models(ContentOut& out) {
    make_spikey(out);
}
