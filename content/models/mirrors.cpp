// mirrors models: the ASCII meshes of the tessel mirrors, in the export's Z-up axes. The
// spiky chrome star ("tessel/star1.asc", environment-mapped, no mapping coordinates), the
// mirror ("mirror.asc", a 320 x 240 panel in the X-Z plane seen from -Y, mapped upright so
// the previous frame shows the right way up), the disc behind each mirror ("disken.asc", a
// closed slab visible from both sides) and the sky sphere seen from inside ("sphere.asc",
// poles on the Z axis, which the engine turns into its up axis).
#include <algorithm>
#include <cmath>

#include "content/registry.h"
#include "content/toolkit/toolkit.h"

namespace {

using namespace tk;

constexpr float kPi = 3.14159265358979f;

// Checks a mesh before writing it: the mirror engine normalises every face and vertex
// normal, so degenerate faces and unused vertices would give it zero vectors.
Bytes write_mesh(ContentOut& out, const std::string& path, const Mesh& m, const std::string& name,
                 bool mapped) {
    const std::string problem = mesh_problem(m, 1e-3f);
    if (!problem.empty()) out.fail(path, problem);
    return encode_asc(m, name, mapped);
}

// A stellated icosahedron: twenty long spikes around a faceted core, outside visible.
Mesh star() {
    Mesh core = icosphere(1.0f, 0);
    return stellate(core, 1.45f);
}

// The mirror: a 4 x 4 grid of quads over X -160..160, Z -120..120 (affine texture mapping
// bends less over small triangles), every face turned to be seen from -Y; u runs from 0.01
// at -X to 0.99 at +X, v from 0.01 at the top (+Z) to 0.99 at the bottom.
Mesh mirror_panel() {
    constexpr int kN = 4;
    Mesh m;
    for (int j = 0; j <= kN; ++j)
        for (int i = 0; i <= kN; ++i) {
            const float fu = static_cast<float>(i) / kN, fv = static_cast<float>(j) / kN;
            m.vertices.push_back({-160.0f + 320.0f * fu, 0.0f, 120.0f - 240.0f * fv});
            m.uvs.push_back({0.01f + 0.98f * fu, 0.01f + 0.98f * fv});
        }
    auto id = [](int i, int j) { return j * (kN + 1) + i; };
    for (int j = 0; j < kN; ++j)
        for (int i = 0; i < kN; ++i) {
            Polygon p;
            p.n = 4;
            p.v = {id(i, j), id(i + 1, j), id(i + 1, j + 1), id(i, j + 1)};
            if (face_normal(m, p).y > 0.0f) std::reverse(p.v.begin(), p.v.begin() + 4);
            m.faces.push_back(p);
        }
    return m;
}

// The sky sphere: 32 x 16, poles moved from Y to Z, faces turned inwards.
Mesh sky_sphere() {
    Mesh m = uv_sphere(800.0f, 32, 16);
    transform(m, {1, 1, 1}, {kPi / 2.0f, 0, 0}, {0, 0, 0});
    flip_faces(m);
    return m;
}

void make_mirrors_models(ContentOut& out) {
    out.file("tessel/star1.asc", write_mesh(out, "tessel/star1.asc", star(), "Star01", false));
    out.file("tessel/mirror.asc",
             write_mesh(out, "tessel/mirror.asc", mirror_panel(), "Mirror01", true));
    out.file("tessel/disken.asc",
             write_mesh(out, "tessel/disken.asc", slab(248.0f, 20.0f, 24), "Disk01", true));
    out.file("tessel/sphere.asc",
             write_mesh(out, "tessel/sphere.asc", sky_sphere(), "Sphere01", true));
}

}  // namespace

void content_mirrors_models(ContentOut& out) {
    make_mirrors_models(out);
}
