// tunnel models: the tunnel scene "3dscene/finaljpg.ase". A closed tube of radius 220
// swept along a trefoil knot (ring radius 3000, lobes 1300; about 45,400 units long), in
// 198 sections of 12 sides, seen from inside; every ninth section is a rib, the other
// sections carry hull plates with a spiral of light panels. The camera rides the tube's
// centre line, looking a little ahead along it with a slow roll, keyed every 1,200 time
// units from 0 to 264,000 so that the whole flight (time 7,500 to at most 254,357) lies
// between the second and the last-but-one key. The generator checks that the tube never
// comes near itself and that the camera stays well inside it, so the geometry covers the
// screen in every frame (the part never clears it).
#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "content/registry.h"
#include "content/toolkit/toolkit.h"
#include "formats/ase.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTau = 2.0 * kPi;

// The centre line, a (2, 3) torus knot in the file's Z-up axes.
constexpr double kRing = 3000.0, kLobe = 1300.0, kLift = 1300.0;
constexpr double kTube = 220.0;         // tube radius
constexpr int kSections = 198;          // along the knot, a multiple of 9
constexpr int kSides = 12;              // around the tube, a multiple of 3
constexpr int kSamples = 16384;         // centre-line table
constexpr double kLoopTime = 160000.0;  // time units for one trip round the knot
constexpr int kKeyStep = 1200, kKeyEnd = 264000;

struct D3 {
    double x = 0, y = 0, z = 0;
};
D3 operator+(D3 a, D3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
D3 operator-(D3 a, D3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
D3 operator*(D3 a, double s) {
    return {a.x * s, a.y * s, a.z * s};
}
double dot(D3 a, D3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
D3 cross(D3 a, D3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double len(D3 a) {
    return std::sqrt(dot(a, a));
}
D3 unit(D3 a) {
    return a * (1.0 / len(a));
}
// Rotation of v about the unit axis k by angle a (Rodrigues).
D3 rotate(D3 v, D3 k, double a) {
    return v * std::cos(a) + cross(k, v) * std::sin(a) + k * (dot(k, v) * (1.0 - std::cos(a)));
}

D3 knot(double s) {
    const double r = kRing + kLobe * std::cos(3.0 * s);
    return {r * std::cos(2.0 * s), r * std::sin(2.0 * s), kLift * std::sin(3.0 * s)};
}

// The centre line by arc length, with a rotation-minimising frame whose closing twist is
// spread evenly over the loop, so the frame joins up with itself.
struct CentreLine {
    std::vector<D3> point, tangent, normal;
    std::vector<double> arc;  // arc length at each sample
    double length = 0;

    CentreLine() {
        point.resize(kSamples);
        for (int i = 0; i < kSamples; ++i) point[i] = knot(kTau * i / kSamples);
        arc.resize(kSamples + 1);
        arc[0] = 0;
        for (int i = 0; i < kSamples; ++i)
            arc[i + 1] = arc[i] + len(point[(i + 1) % kSamples] - point[i]);
        length = arc[kSamples];
        tangent.resize(kSamples);
        for (int i = 0; i < kSamples; ++i)
            tangent[i] = unit(point[(i + 1) % kSamples] - point[(i + kSamples - 1) % kSamples]);
        normal.resize(kSamples + 1);
        normal[0] = unit(cross(tangent[0], D3{0, 0, 1}));
        for (int i = 0; i < kSamples; ++i) {
            const D3 a = tangent[i], b = tangent[(i + 1) % kSamples];
            const D3 axis = cross(a, b);
            const double s = len(axis);
            D3 n = normal[i];
            if (s > 1e-12) n = rotate(n, axis * (1.0 / s), std::atan2(s, dot(a, b)));
            n = unit(n - b * dot(n, b));
            normal[i + 1] = n;
        }
        // Twist between the transported normal after one loop and the first one.
        const D3 t0 = tangent[0];
        const double twist = std::atan2(dot(cross(normal[0], normal[kSamples]), t0),
                                        dot(normal[0], normal[kSamples]));
        for (int i = 0; i < kSamples; ++i)
            normal[i] = unit(rotate(normal[i], tangent[i], -twist * arc[i] / length));
    }

    // Point and frame (tangent, normal) at arc length a (any value: the loop repeats).
    void at(double a, D3* p, D3* t, D3* n) const {
        a = std::fmod(a, length);
        if (a < 0) a += length;
        const int i =
            static_cast<int>(std::upper_bound(arc.begin(), arc.end(), a) - arc.begin()) - 1;
        const int j = (i + 1) % kSamples;
        const double f = (a - arc[i]) / (arc[i + 1] - arc[i]);
        *p = knot(kTau * (i + f) / kSamples);
        *t = unit(tangent[i] * (1.0 - f) + tangent[j] * f);
        const D3 nn = normal[i] * (1.0 - f) + normal[j] * f;
        *n = unit(nn - *t * dot(nn, *t));
    }
};

// ---------------------------------------------------------------------------------------
// The tube
// ---------------------------------------------------------------------------------------

enum Material { kWall = 0, kRib = 1, kLight = 2 };

// One geometric object per material: vertices shared inside the object, texture
// vertices written per face corner.
struct ObjectBuilder {
    AseOutObject object;
    std::map<std::pair<int, int>, int> index;
    int vertex(const std::vector<D3>& ring_points, int k, int j) {
        const auto key = std::make_pair(k % kSections, j % kSides);
        auto it = index.find(key);
        if (it != index.end()) return it->second;
        const D3 p = ring_points[key.first * kSides + key.second];
        object.vertices.push_back(
            {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)});
        const int id = static_cast<int>(object.vertices.size()) - 1;
        index[key] = id;
        return id;
    }
};

void build_tube(const CentreLine& line, AseOutScene& scene) {
    std::vector<D3> ring(kSections * kSides), centre(kSections);
    for (int k = 0; k < kSections; ++k) {
        D3 p, t, n;
        line.at(line.length * k / kSections, &p, &t, &n);
        const D3 b = cross(t, n);
        centre[k] = p;
        for (int j = 0; j < kSides; ++j) {
            const double a = kTau * j / kSides;
            ring[k * kSides + j] = p + (n * std::cos(a) + b * std::sin(a)) * kTube;
        }
    }
    const char* names[3] = {"tube_plates", "tube_ribs", "tube_lights"};
    ObjectBuilder obj[3];
    for (int m = 0; m < 3; ++m) {
        obj[m].object.name = names[m];
        obj[m].object.material = m;
    }
    for (int k = 0; k < kSections; ++k) {
        const int section = k / 9, slot = k % 9;
        for (int j = 0; j < kSides; ++j) {
            const int group = j / 3;
            Material mat;
            float v0, v1;
            if (slot == 0) {
                mat = kRib;
                v0 = 0.0f;
                v1 = 1.0f;
            } else {
                const int pair = (slot - 1) / 2, half = (slot - 1) % 2;
                mat = (group + pair + section) % 4 == 0 ? kLight : kWall;
                v0 = 0.5f * half;
                v1 = v0 + 0.5f;
            }
            const float u0 = static_cast<float>(j - 3 * group) / 3.0f, u1 = u0 + 1.0f / 3.0f;
            ObjectBuilder& o = obj[mat];
            const int q[4] = {o.vertex(ring, k, j), o.vertex(ring, k + 1, j),
                              o.vertex(ring, k + 1, j + 1), o.vertex(ring, k, j + 1)};
            const std::array<float, 2> uv[4] = {{u0, v0}, {u0, v1}, {u1, v1}, {u1, v0}};
            // Visible from inside: the face normal (b - a) x (c - a) points at the centre.
            const D3 pa = ring[k * kSides + j], pb = ring[((k + 1) % kSections) * kSides + j],
                     pc = ring[((k + 1) % kSections) * kSides + (j + 1) % kSides];
            const D3 mid = (centre[k] + centre[(k + 1) % kSections]) * 0.5;
            const bool inward = dot(cross(pb - pa, pc - pa), mid - pa) > 0;
            const int tri[2][3] = {{0, 1, 2}, {0, 2, 3}};
            for (const auto& t : tri) {
                int a = t[0], b = t[1], c = t[2];
                if (!inward) std::swap(b, c);
                o.object.faces.push_back({q[a], q[b], q[c]});
                const int tv = static_cast<int>(o.object.tvertices.size());
                for (int corner : {a, b, c})
                    o.object.tvertices.push_back({uv[corner][0], uv[corner][1], 0.0f});
                o.object.tfaces.push_back({tv, tv + 1, tv + 2});
            }
        }
    }
    for (ObjectBuilder& o : obj) scene.objects.push_back(std::move(o.object));
}

// ---------------------------------------------------------------------------------------
// The camera
// ---------------------------------------------------------------------------------------

struct Quat {
    double w = 1, x = 0, y = 0, z = 0;
};
Quat mul(Quat a, Quat b) {
    return {a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z,
            a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
}
Quat conj(Quat q) {
    return {q.w, -q.x, -q.y, -q.z};
}

// Quaternion of the rotation that takes the x, y and z axes to c0, c1 and c2.
Quat from_axes(D3 c0, D3 c1, D3 c2) {
    const double m00 = c0.x, m10 = c0.y, m20 = c0.z;  // columns of the rotation
    const double m01 = c1.x, m11 = c1.y, m21 = c1.z;
    const double m02 = c2.x, m12 = c2.y, m22 = c2.z;
    const double tr = m00 + m11 + m22;
    Quat q;
    if (tr > 0) {
        const double s = std::sqrt(tr + 1.0) * 2.0;
        q = {0.25 * s, (m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s};
    } else if (m00 > m11 && m00 > m22) {
        const double s = std::sqrt(1.0 + m00 - m11 - m22) * 2.0;
        q = {(m21 - m12) / s, 0.25 * s, (m01 + m10) / s, (m02 + m20) / s};
    } else if (m11 > m22) {
        const double s = std::sqrt(1.0 + m11 - m00 - m22) * 2.0;
        q = {(m02 - m20) / s, (m01 + m10) / s, 0.25 * s, (m12 + m21) / s};
    } else {
        const double s = std::sqrt(1.0 + m22 - m00 - m11) * 2.0;
        q = {(m10 - m01) / s, (m02 + m20) / s, (m12 + m21) / s, 0.25 * s};
    }
    const double l = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
    return {q.w / l, q.x / l, q.y / l, q.z / l};
}

// File (x, y, z) to the engine's Y-up (x, z, y) and back: the same exchange.
D3 swap_yz(D3 v) {
    return {v.x, v.z, v.y};
}

struct CameraPose {
    D3 position, forward, up;  // file axes
};

// The camera at scene time t: on the centre line (with a small drift), looking 400 units
// ahead along it, rolling slowly.
CameraPose camera_at(const CentreLine& line, double t) {
    const double a = line.length * t / kLoopTime;
    D3 p, tan, n;
    line.at(a, &p, &tan, &n);
    const D3 b = cross(tan, n);
    const D3 drift = n * (45.0 * std::sin(a / 1700.0)) + b * (45.0 * std::cos(a / 2300.0));
    D3 ahead, t2, n2;
    line.at(a + 400.0, &ahead, &t2, &n2);
    const D3 pos = p + drift;
    const D3 fwd = unit(ahead - pos);
    const double roll = kTau * a / 38000.0 + 0.5 * std::sin(a / 5000.0);
    D3 up = rotate(n, tan, roll);
    up = unit(up - fwd * dot(up, fwd));
    return {pos, fwd, up};
}

void build_camera(const CentreLine& line, AseOutScene& scene, ContentOut& out) {
    AseOutAnimation& anim = scene.camera.animation;
    Quat previous;  // identity before the first key
    double worst_offset = 0;
    for (int t = 0; t <= kKeyEnd; t += kKeyStep) {
        const CameraPose pose = camera_at(line, t);
        anim.position.push_back({t, static_cast<float>(pose.position.x),
                                 static_cast<float>(pose.position.y),
                                 static_cast<float>(pose.position.z)});
        // In engine axes the camera looks along -row 1 with row 2 up: rows are the images
        // of the x, y and z axes, row 0 = row 1 x row 2.
        const D3 r1 = swap_yz(pose.forward) * -1.0, r2 = swap_yz(pose.up);
        const D3 r0 = cross(r1, r2);
        Quat absolute = from_axes(r0, r1, r2);
        const double d = absolute.w * previous.w + absolute.x * previous.x +
                         absolute.y * previous.y + absolute.z * previous.z;
        if (d < 0) absolute = {-absolute.w, -absolute.x, -absolute.y, -absolute.z};
        const Quat rel = mul(absolute, conj(previous));
        previous = absolute;
        const double s = std::sqrt(rel.x * rel.x + rel.y * rel.y + rel.z * rel.z);
        AseOutRotationKey key;
        key.time = t;
        if (s < 1e-9) {
            key.ax = 0.0f;
            key.ay = 0.0f;
            key.az = 1.0f;
            key.angle = 0.0f;
        } else {
            const D3 axis = swap_yz(D3{rel.x / s, rel.y / s, rel.z / s});
            key.ax = static_cast<float>(axis.x);
            key.ay = static_cast<float>(axis.y);
            key.az = static_cast<float>(axis.z);
            key.angle = static_cast<float>(2.0 * std::atan2(s, rel.w));
        }
        anim.rotation.push_back(key);
        // How far the camera strays from the centre line.
        D3 p, tan, n;
        line.at(line.length * t / kLoopTime, &p, &tan, &n);
        worst_offset = std::max(worst_offset, len(pose.position - p));
    }
    if (worst_offset > kTube - 120.0)
        out.fail("3dscene/finaljpg.ase", "the camera strays too close to the tube wall");
}

// The tube must never come near itself, or the camera could look out through a crossing.
void check_clearance(const CentreLine& line, ContentOut& out) {
    double closest = 1e30;
    const int step = 16;
    for (int i = 0; i < kSamples; i += step)
        for (int j = i + step; j < kSamples; j += step) {
            double da = std::fabs(line.arc[i] - line.arc[j]);
            da = std::min(da, line.length - da);
            if (da < 4.0 * kPi * kTube) continue;  // neighbouring stretches of the tube
            closest = std::min(closest, len(line.point[i] - line.point[j]));
        }
    if (closest < 2.0 * kTube + 600.0)
        out.fail("3dscene/finaljpg.ase", "the tube passes too close to itself");
}

void make_tunnel_models(ContentOut& out) {
    const CentreLine line;
    check_clearance(line, out);
    AseOutScene scene;
    scene.comment = "tarnwick tunnel flight";
    scene.materials = {
        {"plates", "platesmap", "maps\\wall.jpg", 0.0f},
        {"ribs", "ribsmap", "maps\\ring.jpg", 0.0f},
        {"lights", "lightsmap", "maps\\panel.jpg", 0.0f},
    };
    build_tube(line, scene);
    build_camera(line, scene, out);
    std::vector<uint8_t> text;
    std::string error;
    if (!ase_write(scene, &text, &error)) out.fail("3dscene/finaljpg.ase", error);
    out.file("3dscene/finaljpg.ase", std::move(text));
}

}  // namespace

void content_tunnel_models(ContentOut& out) {
    make_tunnel_models(out);
}
