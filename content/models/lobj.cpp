// lobj models: the lamp's two LightWave objects. "lobj/sph_hol.lwo" is a sphere shell of
// radius 0.72 with eight octagonal portholes of 13 degrees angular radius towards the
// corners of a cube; "lobj/sph_ihol.lwo" holds only the eight caps that sit in those
// holes, slightly inside (0.97 of the shell's radius), each a fan of 8 triangles around a
// centre vertex whose rim matches the hole's rim. Both are centred on the origin and
// visible from outside; the part scales them by 128. The shell names a reflection picture
// under "lboj/" (made by the lobj art). Every cap triangle casts two beam sheets, each
// filled additively over much of the screen, so the caps' triangle count and the holes'
// size set most of the part's frame cost: 64 cap triangles keep it inside its budget.
#include <array>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "content/registry.h"
#include "content/toolkit/toolkit.h"
#include "formats/lwo.h"

namespace {

using tk::Vec3;

constexpr double kPi = 3.14159265358979323846;
constexpr int kRim = 8;                // rim points per hole (and triangles per cap)
constexpr double kHoleAngle = 13.0;    // angular radius of a hole, degrees
constexpr double kSecondRing = 19.0;   // a ring of 16 points just outside each rim
constexpr double kFillClear = 24.5;    // fill points keep this far from every hole axis
constexpr int kFillPoints = 480;       // golden-spiral points before the holes are cleared
constexpr double kShellRadius = 0.72;  // 92 pixels on screen once scaled by 128
constexpr double kCapRadius = 0.97 * kShellRadius;

using tk::Vec3d;

Vec3d unit(Vec3d a) {
    double l = std::sqrt(dot(a, a));
    return {a.x / l, a.y / l, a.z / l};
}

// The eight hole axes: the directions of the corners of a cube.
std::vector<Vec3d> hole_axes() {
    std::vector<Vec3d> axes;
    for (int i = 0; i < 8; ++i)
        axes.push_back(unit({i & 1 ? 1.0 : -1.0, i & 2 ? 1.0 : -1.0, i & 4 ? 1.0 : -1.0}));
    return axes;
}

// count points on the unit sphere at `angle` degrees from axis, starting at `phase` turns.
std::vector<Vec3d> ring(Vec3d axis, double angle, int count, double phase) {
    Vec3d helper = std::fabs(axis.x) < 0.9 ? Vec3d{1, 0, 0} : Vec3d{0, 1, 0};
    Vec3d u = unit(cross(axis, helper)), v = cross(axis, u);
    double a = angle * kPi / 180.0;
    std::vector<Vec3d> out;
    for (int i = 0; i < count; ++i) {
        double t = 2.0 * kPi * (i + phase) / count;
        double c = std::cos(t) * std::sin(a), s = std::sin(t) * std::sin(a);
        out.push_back(unit({axis.x * std::cos(a) + u.x * c + v.x * s,
                            axis.y * std::cos(a) + u.y * c + v.y * s,
                            axis.z * std::cos(a) + u.z * c + v.z * s}));
    }
    return out;
}

// Convex hull of points on a sphere (every point is a hull vertex; points that fall on an
// existing face within the tolerance are left out). Incremental: each new point removes
// the faces it sees and closes the hole with a fan over the horizon. Faces come out with
// their normal (b - a) x (c - a) pointing away from the origin.
std::vector<std::array<int, 3>> hull(const std::vector<Vec3d>& p) {
    std::vector<std::array<int, 3>> faces;
    auto outward = [&](std::array<int, 3> f) {
        Vec3d n = cross(p[f[1]] - p[f[0]], p[f[2]] - p[f[0]]);
        Vec3d c{(p[f[0]].x + p[f[1]].x + p[f[2]].x) / 3, (p[f[0]].y + p[f[1]].y + p[f[2]].y) / 3,
                (p[f[0]].z + p[f[1]].z + p[f[2]].z) / 3};
        if (dot(n, c) < 0) std::swap(f[1], f[2]);
        return f;
    };
    // Start: the first point, the farthest from it, the farthest from their line and the
    // farthest from their plane.
    int a = 0, b = 1, c = 2, d = 3;
    double best = -1;
    for (size_t i = 1; i < p.size(); ++i)
        if (double l = dot(p[i] - p[a], p[i] - p[a]); l > best) best = l, b = static_cast<int>(i);
    best = -1;
    for (size_t i = 0; i < p.size(); ++i) {
        Vec3d n = cross(p[b] - p[a], p[i] - p[a]);
        if (double l = dot(n, n); l > best) best = l, c = static_cast<int>(i);
    }
    best = -1;
    Vec3d n0 = cross(p[b] - p[a], p[c] - p[a]);
    for (size_t i = 0; i < p.size(); ++i)
        if (double l = std::fabs(dot(n0, p[i] - p[a])); l > best) best = l, d = static_cast<int>(i);
    // Orient the tetrahedron's faces away from its centroid (the origin is inside the
    // final hull but not necessarily inside this first tetrahedron).
    Vec3d g{(p[a].x + p[b].x + p[c].x + p[d].x) / 4, (p[a].y + p[b].y + p[c].y + p[d].y) / 4,
            (p[a].z + p[b].z + p[c].z + p[d].z) / 4};
    auto away_from_g = [&](std::array<int, 3> f) {
        Vec3d n = cross(p[f[1]] - p[f[0]], p[f[2]] - p[f[0]]);
        if (dot(n, p[f[0]] - g) < 0) std::swap(f[1], f[2]);
        return f;
    };
    faces = {away_from_g({a, b, c}), away_from_g({a, b, d}), away_from_g({a, c, d}),
             away_from_g({b, c, d})};
    const double eps = 1e-10;
    for (size_t i = 0; i < p.size(); ++i) {
        int q = static_cast<int>(i);
        if (q == a || q == b || q == c || q == d) continue;
        std::vector<char> seen(faces.size(), 0);
        bool any = false;
        for (size_t f = 0; f < faces.size(); ++f) {
            const auto& t = faces[f];
            Vec3d n = cross(p[t[1]] - p[t[0]], p[t[2]] - p[t[0]]);
            if (dot(n, p[q] - p[t[0]]) > eps) seen[f] = 1, any = true;
        }
        if (!any) continue;
        // Horizon: directed edges of seen faces whose reverse belongs to no seen face.
        std::vector<std::array<int, 2>> edges;
        for (size_t f = 0; f < faces.size(); ++f)
            if (seen[f])
                for (int k = 0; k < 3; ++k) edges.push_back({faces[f][k], faces[f][(k + 1) % 3]});
        std::vector<std::array<int, 3>> next;
        for (size_t f = 0; f < faces.size(); ++f)
            if (!seen[f]) next.push_back(faces[f]);
        for (const auto& e : edges) {
            bool twin = false;
            for (const auto& o : edges) twin = twin || (o[0] == e[1] && o[1] == e[0]);
            if (!twin) next.push_back({e[0], e[1], q});
        }
        faces = std::move(next);
    }
    for (auto& f : faces) f = outward(f);
    return faces;
}

// Keeps only the vertices the faces use, renumbered in order.
tk::Mesh compact(const std::vector<Vec3d>& points, const std::vector<std::array<int, 3>>& faces,
                 double radius) {
    std::vector<int> index(points.size(), -1);
    tk::Mesh m;
    for (const auto& f : faces) {
        tk::Polygon poly;
        poly.n = 3;
        for (int k = 0; k < 3; ++k) {
            int v = f[k];
            if (index[v] < 0) {
                index[v] = static_cast<int>(m.vertices.size());
                m.vertices.push_back(Vec3{static_cast<float>(points[v].x * radius),
                                          static_cast<float>(points[v].y * radius),
                                          static_cast<float>(points[v].z * radius)});
            }
            poly.v[k] = index[v];
        }
        m.faces.push_back(poly);
    }
    return m;
}

tk::Mesh holed_shell() {
    const std::vector<Vec3d> axes = hole_axes();
    std::vector<Vec3d> points;
    std::vector<char> centre;  // 1 for the hole centres, removed with their fans
    for (size_t h = 0; h < axes.size(); ++h) {
        points.push_back(axes[h]);
        centre.push_back(1);
        for (const Vec3d& r : ring(axes[h], kHoleAngle, kRim, 0.0))
            points.push_back(r), centre.push_back(0);
        for (const Vec3d& r : ring(axes[h], kSecondRing, 16, 0.5))
            points.push_back(r), centre.push_back(0);
    }
    // Golden-spiral fill, cleared around the holes.
    const double golden = kPi * (3.0 - std::sqrt(5.0));
    const double clear = std::cos(kFillClear * kPi / 180.0);
    for (int i = 0; i < kFillPoints; ++i) {
        double y = 1.0 - 2.0 * (i + 0.5) / kFillPoints;
        double r = std::sqrt(1.0 - y * y);
        Vec3d q{std::cos(golden * i) * r, y, std::sin(golden * i) * r};
        bool near = false;
        for (const Vec3d& a : axes) near = near || dot(a, q) > clear;
        if (!near) points.push_back(q), centre.push_back(0);
    }
    std::vector<std::array<int, 3>> faces;
    for (const auto& f : hull(points))
        if (!centre[f[0]] && !centre[f[1]] && !centre[f[2]]) faces.push_back(f);
    return compact(points, faces, kShellRadius);
}

tk::Mesh hole_caps() {
    std::vector<Vec3d> points;
    std::vector<std::array<int, 3>> faces;
    for (const Vec3d& axis : hole_axes()) {
        int base = static_cast<int>(points.size());
        points.push_back(axis);
        for (const Vec3d& r : ring(axis, kHoleAngle, kRim, 0.0)) points.push_back(r);
        for (int i = 0; i < kRim; ++i) {
            std::array<int, 3> f{base, base + 1 + i, base + 1 + (i + 1) % kRim};
            Vec3d n = cross(points[f[1]] - points[f[0]], points[f[2]] - points[f[0]]);
            if (dot(n, axis) < 0) std::swap(f[1], f[2]);  // visible from outside
            faces.push_back(f);
        }
    }
    return compact(points, faces, kCapRadius);
}

Bytes lwo_bytes(const tk::Mesh& m, const std::string& surface, const std::string& rimg) {
    if (std::string why = tk::mesh_problem(m, 1e-5f); !why.empty())
        throw std::runtime_error("lamp mesh: " + why);
    LwoObject obj = tk::to_lwo(m);
    obj.surface_names = {surface};
    obj.surfaces.clear();
    LwoSurface s(surface);
    s.colr(220, 220, 230);
    if (!rimg.empty()) s.rimg(rimg);
    obj.surfaces.push_back(s);
    std::string why;
    if (!lwo_validate(obj, &why)) throw std::runtime_error("lamp object: " + why);
    return lwo_encode(obj);
}

void make_lamp(ContentOut& out) {
    out.file("lobj/sph_hol.lwo", lwo_bytes(holed_shell(), "Shell", "shellenv.pcx"));
    out.file("lobj/sph_ihol.lwo", lwo_bytes(hole_caps(), "Caps", ""));
}

}  // namespace

void content_lobj_models(ContentOut& out) {
    make_lamp(out);
}
