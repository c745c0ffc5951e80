// toolkit meshes: vector helpers, the builders (torus, spheres, discs, slabs, boxes,
// stars, stellation), mesh operations and the soundness check. Formats live elsewhere.
#include <algorithm>
#include <cmath>
#include <map>

#include "content/toolkit/toolkit.h"

namespace tk {

namespace {

constexpr float kTau = 6.28318530718f;

// The fourth index is only filler; p.n = 3 tells readers to stop before it.
Polygon tri(int a, int b, int c, int s = 0) {
    Polygon p;
    p.n = 3;
    p.v = {a, b, c, 0};
    p.surface = s;
    return p;
}

Polygon quad(int a, int b, int c, int d, int s = 0) {
    Polygon p;
    p.n = 4;
    p.v = {a, b, c, d};
    p.surface = s;
    return p;
}

// Makes a face face away from `centre` (used by builders of convex closed solids whose
// faces are easier to list than to wind by hand).
void orient_outward(Mesh& m, Polygon& p, Vec3 centre) {
    // The face's vertices must already be in m. The normal is compared with the direction from
    // `centre` to the average of the corners; a negative dot product means the face looks inward.
    Vec3 n = face_normal(m, p);
    Vec3 c{};
    for (int i = 0; i < p.n; ++i) c = c + m.vertices[p.v[i]];
    c = c * (1.0f / p.n);
    // Only the first p.n entries are reversed; reversing all four would pull a triangle's filler
    // index into the face.
    if (dot(n, c - centre) < 0) std::reverse(p.v.begin(), p.v.begin() + p.n);
}

// Squeezes 0..1 into 0.01..0.99, which keeps coordinates off the very edge of the picture: 0 gives
// 0.01, 0.5 stays 0.5, and anything above 1 gives 0.99.
float uv_clamp(float t) {
    return 0.01f + 0.98f * std::clamp(t, 0.0f, 1.0f);
}

}  // namespace

// Newell's method: summing a term per edge uses every corner, so a slightly bent quad still gets a
// sensible normal. Counter-clockwise order points the normal at the viewer: the unit square (0,0),
// (1,0), (1,1), (0,1) at z = 0 sums to n.z = 2, which normalizes to +Z. The winding in the
// builders relies on this sign.
Vec3 face_normal(const Mesh& m, const Polygon& p) {
    Vec3 n{};
    for (int i = 0; i < p.n; ++i) {
        const Vec3& a = m.vertices[p.v[i]];
        const Vec3& b = m.vertices[p.v[(i + 1) % p.n]];
        n.x += (a.y - b.y) * (a.z + b.z);
        n.y += (a.z - b.z) * (a.x + b.x);
        n.z += (a.x - b.x) * (a.y + b.y);
    }
    return normalize(n);
}

// Makes segments * sides shared vertices, ring by ring, and joins neighbours with quads. Counts
// below 3 are raised to 3, the fewest that enclose anything.
Mesh torus(float major, float minor, int segments, int sides) {
    Mesh m;
    segments = std::max(3, segments);
    sides = std::max(3, sides);
    for (int i = 0; i < segments; ++i) {
        float a = kTau * i / segments;
        for (int j = 0; j < sides; ++j) {
            float b = kTau * j / sides;
            float r = major + minor * std::cos(b);
            // Ring in the XZ plane around Y; tube angle b = 0 on the outer equator.
            m.vertices.push_back({r * std::cos(a), minor * std::sin(b), -r * std::sin(a)});
            m.uvs.push_back({uv_clamp(static_cast<float>(i) / segments),
                             uv_clamp(static_cast<float>(j) / sides)});
        }
    }
    // Both indices wrap, so the last ring joins the first and each tube cross-section closes. With
    // 3 segments and 4 sides, id(3, 4) is id(0, 0), vertex 0.
    auto id = [&](int i, int j) { return (i % segments) * sides + (j % sides); };
    for (int i = 0; i < segments; ++i)
        for (int j = 0; j < sides; ++j) {
            Polygon p = quad(id(i, j), id(i + 1, j), id(i + 1, j + 1), id(i, j + 1));
            // Outward = away from the tube's centre line at this segment.
            float a = kTau * (i + 0.5f) / segments;
            // The half step puts this centre midway between the two rings the quad spans. The
            // torus's own centre would not do, because faces on the inner side of the tube look
            // towards it.
            Vec3 centre{major * std::cos(a), 0, -major * std::sin(a)};
            orient_outward(m, p, centre);
            m.faces.push_back(p);
        }
    return m;
}

// Lays out a grid of stacks + 1 rows by slices + 1 columns, turns it into faces, then compacts the
// vertices. The extra column repeats the first position with u at the far end, so the texture
// doesn't run backwards across the seam.
Mesh uv_sphere(float radius, int slices, int stacks) {
    Mesh m;
    slices = std::max(3, slices);
    stacks = std::max(2, stacks);
    // Poles get one vertex per slice so every face has its own longitude for uv.
    for (int j = 0; j <= stacks; ++j) {
        float lat = kTau * 0.5f * j / stacks;  // 0 at +Y, π at −Y
        for (int i = 0; i <= slices; ++i) {
            float lon = kTau * i / slices;
            float s = std::sin(lat);
            m.vertices.push_back(
                {radius * s * std::cos(lon), radius * std::cos(lat), -radius * s * std::sin(lon)});
            m.uvs.push_back({uv_clamp(static_cast<float>(i) / slices),
                             uv_clamp(static_cast<float>(j) / stacks)});
        }
    }
    // The row stride is slices + 1 because of the seam column, and nothing wraps: i + 1 may reach
    // slices.
    auto id = [&](int i, int j) { return j * (slices + 1) + i; };
    for (int j = 0; j < stacks; ++j)
        for (int i = 0; i < slices; ++i) {
            // Next to a pole two corners of a quad would coincide, leaving a half with no area, so
            // those rows use triangles. With stacks = 2 both rows are pole rows and there are no
            // quads.
            Polygon p;
            if (j == 0)
                p = tri(id(i, 0), id(i, 1), id(i + 1, 1));
            else if (j == stacks - 1)
                p = tri(id(i, j), id(i, j + 1), id(i + 1, j));
            else
                p = quad(id(i, j), id(i, j + 1), id(i + 1, j + 1), id(i + 1, j));
            orient_outward(m, p, Vec3{});
            m.faces.push_back(p);
        }
    // The pole rows (and the seam column) hold vertices that no face uses or duplicate
    // positions; drop the unused ones so the mesh passes mesh_problem.
    std::vector<int> used(m.vertices.size(), 0);
    for (const Polygon& p : m.faces)
        for (int k = 0; k < p.n; ++k) used[p.v[k]] = 1;
    // Old index to new index, with -1 for dropped vertices. The faces use neither pole vertex of
    // the last column, so 3 slices and 2 stacks go from 12 vertices to 10. Vertices and uvs are
    // copied together to stay parallel.
    std::vector<int> remap(m.vertices.size(), -1);
    Mesh out;
    out.surfaces = m.surfaces;
    for (size_t i = 0; i < m.vertices.size(); ++i)
        if (used[i]) {
            remap[i] = static_cast<int>(out.vertices.size());
            out.vertices.push_back(m.vertices[i]);
            out.uvs.push_back(m.uvs[i]);
        }
    for (Polygon p : m.faces) {
        for (int k = 0; k < p.n; ++k) p.v[k] = remap[p.v[k]];
        out.faces.push_back(p);
    }
    return out;
}

// Starts from a 20-face icosahedron and splits each triangle into four per level, so level 1 has
// 80 faces and 42 vertices, and level 0 or less leaves the icosahedron. Faces grow fourfold with
// each level. No uvs are made.
Mesh icosphere(float radius, int level) {
    Mesh m;
    const float t = (1.0f + std::sqrt(5.0f)) * 0.5f;
    const float base[12][3] = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0},
                               {0, -1, t}, {0, 1, t}, {0, -1, -t}, {0, 1, -t},
                               {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
    for (auto& v : base) m.vertices.push_back(normalize(Vec3{v[0], v[1], v[2]}));
    const int faces[20][3] = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11},
                              {1, 5, 9},  {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
                              {3, 9, 4},  {3, 4, 2},  {3, 2, 6},   {3, 6, 8},  {3, 8, 9},
                              {4, 9, 5},  {2, 4, 11}, {6, 2, 10},  {8, 6, 7},  {9, 8, 1}};
    for (auto& f : faces) m.faces.push_back(tri(f[0], f[1], f[2]));
    for (int l = 0; l < level; ++l) {
        // Shared edges must yield one shared vertex, so midpoints are cached per edge, with the
        // smaller index first because neighbouring faces walk the edge in opposite directions. The
        // cache is new for each level, since the edges are too.
        std::map<std::pair<int, int>, int> mid;
        auto midpoint = [&](int a, int b) {
            auto key = std::minmax(a, b);
            auto it = mid.find(key);
            if (it != mid.end()) return it->second;
            int id = static_cast<int>(m.vertices.size());
            // Normalizing pushes the midpoint out from the flat edge onto the unit sphere; without
            // it the subdivision would only add flat triangles.
            m.vertices.push_back(normalize(m.vertices[a] + m.vertices[b]));
            mid[key] = id;
            return id;
        };
        std::vector<Polygon> next;
        for (const Polygon& p : m.faces) {
            int a = p.v[0], b = p.v[1], c = p.v[2];
            int ab = midpoint(a, b), bc = midpoint(b, c), ca = midpoint(c, a);
            // Three corner triangles and the middle one, each wound like its parent. They collect
            // in `next` because m.faces is still being read.
            next.push_back(tri(a, ab, ca));
            next.push_back(tri(b, bc, ab));
            next.push_back(tri(c, ca, bc));
            next.push_back(tri(ab, bc, ca));
        }
        m.faces = std::move(next);
    }
    // Scaling waits until the subdivision is done, because midpoints are normalized to length 1
    // and would not match vertices already at another radius.
    for (Vec3& v : m.vertices) v = v * radius;
    for (Polygon& p : m.faces) orient_outward(m, p, Vec3{});
    return m;
}

// A fan around vertex 0 with the rim at 1..segments; the modulo joins the last rim vertex to the
// first. It has a single side, facing +Z.
Mesh disc(float radius, int segments) {
    Mesh m;
    segments = std::max(3, segments);
    m.vertices.push_back({0, 0, 0});
    m.uvs.push_back({0.5f, 0.5f});
    for (int i = 0; i < segments; ++i) {
        float a = kTau * i / segments;
        float c = std::cos(a), s = std::sin(a);
        m.vertices.push_back({radius * c, radius * s, 0});
        // v falls as y rises, so the top of the picture lands at +Y: at s = 1, v is 0.01.
        m.uvs.push_back({uv_clamp(0.5f + 0.5f * c), uv_clamp(0.5f - 0.5f * s)});
    }
    for (int i = 0; i < segments; ++i) m.faces.push_back(tri(0, 1 + i, 1 + (i + 1) % segments));
    return m;  // counter-clockwise seen from +Z
}

Mesh slab(float radius, float thickness, int segments) {
    Mesh m;
    segments = std::max(3, segments);
    float hz = thickness * 0.5f;
    // Separate vertex rings for caps and rim so each keeps its own uv.
    auto ring = [&](float z, bool cap_uv) {
        // The index of the ring's first vertex is returned so that faces can address the ring as
        // first + i.
        int first = static_cast<int>(m.vertices.size());
        for (int i = 0; i < segments; ++i) {
            float a = kTau * i / segments;
            float c = std::cos(a), s = std::sin(a);
            m.vertices.push_back({radius * c, radius * s, z});
            if (cap_uv)
                m.uvs.push_back({uv_clamp(0.5f + 0.5f * c), uv_clamp(0.5f - 0.5f * s)});
            else
                m.uvs.push_back(
                    {uv_clamp(static_cast<float>(i) / segments), z > 0 ? 0.01f : 0.99f});
        }
        return first;
    };
    // Each centre's index is taken just before its vertex is pushed. In all there are two centres
    // and four rings, 4 * segments + 2 vertices.
    int top_c = static_cast<int>(m.vertices.size());
    m.vertices.push_back({0, 0, hz});
    m.uvs.push_back({0.5f, 0.5f});
    int top = ring(hz, true);
    int bot_c = static_cast<int>(m.vertices.size());
    m.vertices.push_back({0, 0, -hz});
    m.uvs.push_back({0.5f, 0.5f});
    int bot = ring(-hz, true);
    int rim_t = ring(hz, false), rim_b = ring(-hz, false);
    for (int i = 0; i < segments; ++i) {
        int j = (i + 1) % segments;
        m.faces.push_back(tri(top_c, top + i, top + j));  // +Z cap, seen from +Z
        m.faces.push_back(tri(bot_c, bot + j, bot + i));  // −Z cap, seen from −Z
        Polygon p = quad(rim_t + i, rim_b + i, rim_b + j, rim_t + j);
        orient_outward(m, p, Vec3{});
        m.faces.push_back(p);
    }
    return m;
}

Mesh box(float sx, float sy, float sz) {
    Mesh m;
    float x = sx * 0.5f, y = sy * 0.5f, z = sz * 0.5f;
    // Four vertices per side so every side has its own uv square.
    const float n[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (int f = 0; f < 6; ++f) {
        Vec3 nn{n[f][0], n[f][1], n[f][2]};
        // The helper axis must not be parallel to the normal, or the cross product below would be
        // zero; the ±Y sides therefore use X and the others use Y.
        Vec3 u = std::fabs(nn.y) > 0.5f ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
        Vec3 t = cross(u, nn);  // tangent
        Vec3 b = cross(nn, t);
        Vec3 ext{x, y, z};
        auto scale = [&](Vec3 v) { return Vec3{v.x * ext.x, v.y * ext.y, v.z * ext.z}; };
        int first = static_cast<int>(m.vertices.size());
        const float corner[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (auto& c : corner) {
            // Normal plus or minus both tangents gives a corner of the cube from -1 to 1, which
            // the half sizes then stretch. For box(2, 4, 6) the first corner of the +X side is (1,
            // -1, 1), scaled to (1, -2, 3).
            m.vertices.push_back(scale(nn + t * c[0] + b * c[1]));
            m.uvs.push_back({uv_clamp(0.5f + 0.5f * c[0]), uv_clamp(0.5f - 0.5f * c[1])});
        }
        Polygon p = quad(first, first + 1, first + 2, first + 3);
        orient_outward(m, p, Vec3{});
        m.faces.push_back(p);
    }
    return m;
}

// Rim vertices alternate between outer tips and inner notches, hence points * 2 per side. Caps and
// rim share vertices, and no uvs are made.
Mesh star_prism(int points, float outer, float inner, float depth) {
    Mesh m;
    points = std::max(3, points);
    int n = points * 2;
    float hz = depth * 0.5f;
    for (int side = 0; side < 2; ++side) {
        float z = side == 0 ? hz : -hz;
        m.vertices.push_back({0, 0, z});
        for (int i = 0; i < n; ++i) {
            float a = kTau * i / n + kTau * 0.25f;  // first tip points up (+Y)
            float r = (i % 2 == 0) ? outer : inner;
            m.vertices.push_back({r * std::cos(a), r * std::sin(a), z});
        }
    }
    // Each side stores its centre first and then its n rim vertices. For 5 points n is 10: front
    // centre 0, front rim 1..10, back centre 11, back rim 12..21.
    int fc = 0, bc = n + 1;
    for (int i = 0; i < n; ++i) {
        int j = (i + 1) % n;
        m.faces.push_back(tri(fc, fc + 1 + i, fc + 1 + j));  // front, seen from +Z
        m.faces.push_back(tri(bc, bc + 1 + j, bc + 1 + i));  // back, seen from −Z
        Polygon p = quad(fc + 1 + i, bc + 1 + i, bc + 1 + j, fc + 1 + j);
        // The rim is not convex around the origin: orient by the edge's outward normal
        // in the XY plane (perpendicular to the edge, away from the centre line).
        Vec3 a = m.vertices[fc + 1 + i], b = m.vertices[fc + 1 + j];
        Vec3 e = b - a;
        Vec3 out{e.y, -e.x, 0};  // right-hand perpendicular of a counter-clockwise loop
        Vec3 nn = face_normal(m, p);
        if (dot(nn, out) < 0) std::reverse(p.v.begin(), p.v.begin() + 4);
        m.faces.push_back(p);
    }
    return m;
}

// Replaces each triangle with three that meet at an apex, `height` along the normal from its
// centroid; the base triangle itself is left out. Quads are split first and so get two spikes. An
// icosahedron's 20 faces become 60, with 20 new vertices. A negative height dents the faces
// inward.
Mesh stellate(const Mesh& src, float height) {
    Mesh m;
    m.vertices = src.vertices;
    m.surfaces = src.surfaces;
    Mesh tris = src;
    triangulate(tris);
    for (const Polygon& p : tris.faces) {
        Vec3 c = (m.vertices[p.v[0]] + m.vertices[p.v[1]] + m.vertices[p.v[2]]) * (1.0f / 3.0f);
        Vec3 n = face_normal(tris, p);
        int apex = static_cast<int>(m.vertices.size());
        m.vertices.push_back(c + n * height);
        // Walking the edges in the parent's order keeps the new faces outward for a positive
        // height, and each inherits the parent's surface.
        for (int k = 0; k < 3; ++k)
            m.faces.push_back(tri(p.v[k], p.v[(k + 1) % 3], apex, p.surface));
    }
    return m;  // uvs dropped: a stellated solid is environment-mapped, not textured
}

void flip_faces(Mesh& m) {
    // Stops at p.n so that a triangle's filler index stays in the fourth slot.
    for (Polygon& p : m.faces) std::reverse(p.v.begin(), p.v.begin() + p.n);
}

// Splits quads along the diagonal from corner 0 to corner 2, keeping winding and surface. Vertices
// and uvs are untouched, so indices held elsewhere stay valid.
void triangulate(Mesh& m) {
    std::vector<Polygon> out;
    out.reserve(m.faces.size() * 2);
    for (const Polygon& p : m.faces) {
        if (p.n == 4) {
            out.push_back(tri(p.v[0], p.v[1], p.v[2], p.surface));
            out.push_back(tri(p.v[0], p.v[2], p.v[3], p.surface));
        } else {
            out.push_back(p);
        }
    }
    m.faces = std::move(out);
}

// Applies scale, then rotation about X, Y and Z in that order, in radians, then the move.
// Reordering the steps changes the result.
void transform(Mesh& m, Vec3 scale, Vec3 rotate, Vec3 move) {
    float cx = std::cos(rotate.x), sx = std::sin(rotate.x);
    float cy = std::cos(rotate.y), sy = std::sin(rotate.y);
    float cz = std::cos(rotate.z), sz = std::sin(rotate.z);
    // An odd number of negative factors is a reflection; two negative factors amount to a half
    // turn and need no flip.
    bool mirrored = (scale.x * scale.y * scale.z) < 0;
    for (Vec3& v : m.vertices) {
        Vec3 p{v.x * scale.x, v.y * scale.y, v.z * scale.z};
        // The right side is fully computed from the old p before it is assigned, so each rotation
        // sees consistent coordinates. A quarter turn about Z takes (1, 0, 0) to (0, 1, 0).
        p = {p.x, p.y * cx - p.z * sx, p.y * sx + p.z * cx};
        p = {p.x * cy + p.z * sy, p.y, -p.x * sy + p.z * cy};
        p = {p.x * cz - p.y * sz, p.x * sz + p.y * cz, p.z};
        v = p + move;
    }
    if (mirrored) flip_faces(m);  // a reflection would turn every face inside out
}

void merge(Mesh& a, const Mesh& b) {
    // Both offsets must be read before anything is appended, as they shift b's indices past a's. b
    // must be a different mesh from a, because it is read while a grows.
    int base = static_cast<int>(a.vertices.size());
    int sbase = static_cast<int>(a.surfaces.size());
    // uvs survive only if both meshes have them, with a mesh without vertices counting as a match.
    // Otherwise they are cleared, since a partly filled list would break the rule of one uv per
    // vertex.
    bool uv = !a.uvs.empty() || a.vertices.empty();
    uv = uv && (!b.uvs.empty() || b.vertices.empty());
    a.vertices.insert(a.vertices.end(), b.vertices.begin(), b.vertices.end());
    if (uv)
        a.uvs.insert(a.uvs.end(), b.uvs.begin(), b.uvs.end());
    else
        a.uvs.clear();
    a.surfaces.insert(a.surfaces.end(), b.surfaces.begin(), b.surfaces.end());
    for (Polygon p : b.faces) {
        for (int k = 0; k < p.n; ++k) p.v[k] += base;
        // Surface names are appended without joining equal ones, so a plain offset is enough: with
        // 2 surfaces in a, b's surface 0 becomes 2.
        p.surface += sbase;
        a.faces.push_back(p);
    }
}

// Returns the first problem found, or an empty string for a sound mesh. The order matters: the
// corner count is checked before p.v is read, and the indices before the area test looks up
// vertices.
std::string mesh_problem(const Mesh& m, float min_area) {
    int nv = static_cast<int>(m.vertices.size());
    if (!m.uvs.empty() && m.uvs.size() != m.vertices.size())
        return "uv count " + std::to_string(m.uvs.size()) + " differs from vertex count " +
               std::to_string(nv);
    std::vector<char> used(m.vertices.size(), 0);
    for (size_t f = 0; f < m.faces.size(); ++f) {
        const Polygon& p = m.faces[f];
        if (p.n < 3 || p.n > 4)
            return "face " + std::to_string(f) + " has " + std::to_string(p.n) + " vertices";
        for (int k = 0; k < p.n; ++k) {
            if (p.v[k] < 0 || p.v[k] >= nv)
                return "face " + std::to_string(f) + " index " + std::to_string(p.v[k]) +
                       " out of range";
            used[p.v[k]] = 1;
        }
        if (p.surface < 0 || p.surface >= static_cast<int>(m.surfaces.size()))
            return "face " + std::to_string(f) + " has no surface name";
        // Area of the (first) triangle and of the second half of a quad.
        for (int t = 0; t + 2 < p.n; ++t) {
            // Fans from corner 0, the same split triangulate makes, so both halves of a quad must
            // reach min_area. The comparison is strict: with min_area = 0 a face of no area
            // passes.
            Vec3 a = m.vertices[p.v[0]], b = m.vertices[p.v[t + 1]], c = m.vertices[p.v[t + 2]];
            if (length(cross(b - a, c - a)) * 0.5f < min_area)
                return "face " + std::to_string(f) + " is degenerate";
        }
    }
    for (int i = 0; i < nv; ++i)
        if (!used[i]) return "vertex " + std::to_string(i) + " is used by no face";
    return {};
}

}  // namespace tk
