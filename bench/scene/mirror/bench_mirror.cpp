// Benchmarks of the mirror and particle scene engine: a whole frame of a scene the size
// of the mirrors part (a 240-face star, four mirrors, four discs and a 1024-face sphere,
// seven particle systems, a 15-element lens flare, 320 x 240 with feedback between two
// frame images), and the inner loops on their own (triangle filler, additive sprites).
// The meshes and pictures are written with the project's writers and read back through
// the engine's own readers, as the show does. Set MIRROR_BENCH_DUMP=file.ppm to save the
// last rendered frame for a look.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/report.h"
#include "formats/asc.h"
#include "formats/pcx.h"
#include "scene/mirror/mirror.h"

namespace {

using Vec = std::array<double, 3>;

Vec sub(const Vec& a, const Vec& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
// Right-handed, so x cross y gives z; MeshBuilder::add depends on this sign to tell which way a
// face runs.
Vec cross(const Vec& a, const Vec& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot(const Vec& a, const Vec& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
// The input must not be the zero vector, since the division has no guard; the callers pass
// icosahedron corners and sums of neighbouring corners, which are never zero.
Vec unit(const Vec& a) {
    const double l = std::sqrt(dot(a, a));
    return {a[0] / l, a[1] / l, a[2] / l};
}

// Builds meshes in the file's right-handed Z-up axes. A face is seen from the side where
// it runs counter-clockwise; add() turns each face so that its normal points along
// `towards` (outwards or inwards).
struct MeshBuilder {
    AscOutMesh mesh;
    // Runs parallel to mesh.vertices with the same indices, so that add() and the mesh functions
    // can compute with plain positions. Append through vertex() only, or the two fall out of step.
    std::vector<Vec> points;
    int vertex(const Vec& p, double u = 0.5, double v = 0.5) {
        points.push_back(p);
        mesh.vertices.push_back({p[0], p[1], p[2], u, v});
        return static_cast<int>(points.size()) - 1;
    }
    // Swapping b and c reverses the running order and so flips the normal. For corners (0,0,0),
    // (1,0,0), (0,1,0) the normal is (0,0,1); with `towards` (0,0,-1) the dot product is -1 and
    // the face is stored as a, c, b. A dot product of exactly 0 leaves the order as given, so
    // `towards` must not lie in the face's plane.
    void add(int a, int b, int c, const Vec& towards) {
        const Vec n = cross(sub(points[b], points[a]), sub(points[c], points[a]));
        if (dot(n, towards) < 0) std::swap(b, c);
        mesh.faces.push_back({a, b, c});
    }
};

// A spiky ball: a once-subdivided icosahedron with a spike on each of its 80 faces.
AscOutMesh star_mesh() {
    // The golden ratio: with it the twelve corners below are equally far from the origin and form
    // a regular icosahedron, which unit() then brings to radius 1.
    const double t = (1 + std::sqrt(5.0)) / 2;
    std::vector<Vec> ico = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0},
                            {0, -1, t}, {0, 1, t}, {0, -1, -t}, {0, 1, -t},
                            {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
    const int faces[20][3] = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11},
                              {1, 5, 9},  {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
                              {3, 9, 4},  {3, 4, 2},  {3, 2, 6},   {3, 6, 8},  {3, 8, 9},
                              {4, 9, 5},  {2, 4, 11}, {6, 2, 10},  {8, 6, 7},  {9, 8, 1}};
    MeshBuilder b;
    b.mesh.name = "Star";
    std::vector<std::array<int, 3>> tris;
    for (const Vec& p : ico) b.vertex(unit(p));
    // Returns the index of an edge's midpoint pushed out to the unit sphere. Two faces share each
    // edge and both ask for its midpoint, so a point already present is reused: the 30 edges add
    // 30 vertices to the 12, not 60. The tolerance is on the squared distance, so points closer
    // than 1e-6 count as one.
    auto mid = [&](int i, int j) {
        const Vec m = unit({b.points[i][0] + b.points[j][0], b.points[i][1] + b.points[j][1],
                            b.points[i][2] + b.points[j][2]});
        for (size_t k = 0; k < b.points.size(); ++k) {
            if (dot(sub(b.points[k], m), sub(b.points[k], m)) < 1e-12) return static_cast<int>(k);
        }
        return b.vertex(m);
    };
    // Each face becomes three corner triangles and a middle one, 20 * 4 = 80 in all. They are only
    // collected here, because the base triangles themselves are not part of the mesh; the spikes'
    // sides replace them.
    for (const auto& f : faces) {
        const int ab = mid(f[0], f[1]), bc = mid(f[1], f[2]), ca = mid(f[2], f[0]);
        tris.push_back({f[0], ab, ca});
        tris.push_back({ab, f[1], bc});
        tris.push_back({ca, bc, f[2]});
        tris.push_back({ab, bc, ca});
    }
    for (const auto& tri : tris) {
        const Vec c = {(b.points[tri[0]][0] + b.points[tri[1]][0] + b.points[tri[2]][0]) / 3,
                       (b.points[tri[0]][1] + b.points[tri[1]][1] + b.points[tri[2]][1]) / 3,
                       (b.points[tri[0]][2] + b.points[tri[1]][2] + b.points[tri[2]][2]) / 3};
        // The spike's tip is the base triangle's centroid moved out from the origin to 1.8 times
        // its distance. Each base gets its own tip, so the mesh ends with 42 + 80 = 122 vertices
        // and 80 * 3 = 240 faces.
        const int apex = b.vertex({c[0] * 1.8, c[1] * 1.8, c[2] * 1.8});
        for (int k = 0; k < 3; ++k) {
            const int p = tri[k], q = tri[(k + 1) % 3];
            // The edge's midpoint plus the centroid. The midpoint and the tip (1.8 c) both lie in
            // the side's plane, so an outward normal has a positive product with the midpoint and
            // with c alike, and the sum picks the outward side without doubt.
            const Vec side = {(b.points[p][0] + b.points[q][0]) / 2 + c[0],
                              (b.points[p][1] + b.points[q][1]) / 2 + c[1],
                              (b.points[p][2] + b.points[q][2]) / 2 + c[2]};
            b.add(p, q, apex, side);
        }
    }
    return b.mesh;
}

// A 320 x 240 rectangle in the X-Z plane seen from -Y, as an n x n grid, mapped upright.
AscOutMesh mirror_mesh(int n) {
    MeshBuilder b;
    b.mesh.name = "Mirror";
    b.mesh.mapped = true;
    for (int j = 0; j <= n; ++j) {
        for (int i = 0; i <= n; ++i) {
            // The coordinates run from 0.01 to 0.99, which keeps the outer corners just off the
            // picture's edges. Row 0 is at z = 120 with the smallest v, so v grows downwards.
            const double u = 0.01 + 0.98 * i / n, v = 0.01 + 0.98 * j / n;
            b.vertex({-160 + 320.0 * i / n, 0, 120 - 240.0 * j / n}, u, v);
        }
    }
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            // Rows are n + 1 vertices long, so a + n + 1 is the vertex one row down and c, one
            // further, the opposite corner of the cell. With n = 8 the first cell has a = 0, its
            // right neighbour 1, 9 below and c = 10. The grid gives 2 * 8 * 8 = 128 faces.
            const int a = j * (n + 1) + i, c = a + n + 2;
            b.add(a, a + 1, c, {0, -1, 0});
            b.add(a, c, a + n + 1, {0, -1, 0});
        }
    }
    return b.mesh;
}

// A closed slab of radius 248 and thickness 20 in the X-Y plane: both caps and the rim.
AscOutMesh disc_mesh(int segments) {
    MeshBuilder b;
    b.mesh.name = "Disc";
    b.mesh.mapped = true;
    const int top = b.vertex({0, 0, 10}), bottom = b.vertex({0, 0, -10});
    std::vector<int> up, down;
    for (int i = 0; i < segments; ++i) {
        const double a = 2 * M_PI * i / segments, x = 248 * std::cos(a), y = 248 * std::sin(a);
        // The picture's inscribed circle is laid on the cap, with a radius of 0.49 so that u and v
        // stay within 0.01 to 0.99. The upper and lower rim points share their coordinates, so the
        // rim repeats the colour at the cap's edge from top to bottom.
        const double u = 0.5 + 0.49 * std::cos(a), v = 0.5 + 0.49 * std::sin(a);
        up.push_back(b.vertex({x, y, 10}, u, v));
        down.push_back(b.vertex({x, y, -10}, u, v));
    }
    for (int i = 0; i < segments; ++i) {
        // The last segment joins up with point 0, which closes the disc. Each segment gives two
        // cap and two rim faces: 24 segments make 96.
        const int j = (i + 1) % segments;
        b.add(top, up[i], up[j], {0, 0, 1});
        b.add(bottom, down[j], down[i], {0, 0, -1});
        // The sum of two neighbouring rim points points away from the axis through the middle of
        // the segment; z stays 0 because the rim is vertical.
        const Vec out = {b.points[up[i]][0] + b.points[up[j]][0],
                         b.points[up[i]][1] + b.points[up[j]][1], 0};
        b.add(up[i], down[i], down[j], out);
        b.add(up[i], down[j], up[j], out);
    }
    return b.mesh;
}

// A latitude-longitude sphere seen from inside.
AscOutMesh sphere_mesh(int slices, int stacks) {
    MeshBuilder b;
    b.mesh.name = "Sphere";
    b.mesh.mapped = true;
    std::vector<std::vector<int>> ring(stacks + 1);
    for (int j = 0; j <= stacks; ++j) {
        const double lat = M_PI * j / stacks;
        // Runs to `slices` inclusive: the last column lies on the first but has u = 0.99 instead
        // of 0.01. Without it the last slice would run the whole picture backwards across one
        // strip.
        for (int i = 0; i <= slices; ++i) {
            const double lon = 2 * M_PI * i / slices;
            ring[j].push_back(b.vertex({800 * std::sin(lat) * std::cos(lon),
                                        800 * std::sin(lat) * std::sin(lon), 800 * std::cos(lat)},
                                       0.01 + 0.98 * i / slices, 0.01 + 0.98 * j / stacks));
        }
    }
    for (int j = 0; j < stacks; ++j) {
        for (int i = 0; i < slices; ++i) {
            const int a = ring[j][i], c = ring[j + 1][i + 1];
            // The sphere is centred on the origin, so the negated sum of two opposite corners of
            // the cell points to the centre, which makes the faces visible from within.
            const Vec inward = {-b.points[c][0] - b.points[a][0], -b.points[c][1] - b.points[a][1],
                                -b.points[c][2] - b.points[a][2]};
            // All vertices of the first and last ring coincide at a pole, so one of the cell's two
            // triangles has no area there and is left out. With 32 slices and 16 stacks that
            // leaves 32 * (2 * 16 - 2) = 960 faces.
            if (j > 0) b.add(a, ring[j][i + 1], c, inward);
            if (j < stacks - 1) b.add(a, c, ring[j + 1][i], inward);
        }
    }
    return b.mesh;
}

// Fills a new image by calling fn(x, y, w, h) for each pixel. The caller owns the result and must
// free it. fn is a plain function pointer, so a lambda passed here may not capture anything.
ImageMap* pattern_image(int w, int h, uint32_t (*fn)(int, int, int, int)) {
    ImageMap* image = imagemap_create(w, h, IMAGEMAP_CLEAR);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) image->pixels[y * w + x] = fn(x, y, w, h);
    }
    return image;
}

// Clamps before the cast, since converting a negative double to an unsigned integer is undefined,
// then repeats the value in the three low bytes: 200.7 becomes 200 and then 0xC8C8C8.
uint32_t grey(double g) {
    const uint32_t v = static_cast<uint32_t>(std::fmin(255.0, std::fmax(0.0, g)));
    return v * 0x010101u;
}

// A soft round glow on black, the shape of the flare and particle pictures.
uint32_t glow(int x, int y, int w, int h) {
    // Measured from the pixel's centre (+ 0.5), so the glow is symmetric at even and odd sizes. r
    // reaches 1 at the middle of each side, which leaves the corners black and shows no square
    // edge when the picture is added. At 64 x 64 the brightest pixels have r = 0.022 and a value
    // of 191.
    const double dx = (x + 0.5 - w / 2.0) / (w / 2.0), dy = (y + 0.5 - h / 2.0) / (h / 2.0);
    const double r = std::sqrt(dx * dx + dy * dy);
    return grey(r >= 1 ? 0 : 200 * std::pow(1 - r, 2));
}

uint32_t checker(int x, int y, int, int) {
    // Squares of 16 pixels chosen by the parity of column plus row. The darker ones carry a ramp
    // of 0 to 63 in the low byte; 0x40 + 0x3F = 0x7F, so it never carries into the next byte.
    return ((x / 16 + y / 16) & 1) ? 0x8060A0u : 0x203040u + static_cast<uint32_t>(x & 0x3F);
}

uint32_t sky(int x, int y, int w, int h) {
    // The grey is at most 100, negative values being clamped to 0. The mask keeps the high byte
    // whole and one bit each of the others: 80 (0x505050) becomes 0x500040. The middle byte's bit
    // would need 128 and so stays clear; the low byte's appears from 64 on.
    return grey(40 + 60 * std::sin(x * 6.28 / w * 3) * std::cos(y * 3.14 / h * 2)) & 0xFF8040u;
}

// Owns the whole test scene. The constructor builds it through temporary files, frame() advances
// and draws it, and the destructor undoes the sharing of pictures, depth and static tables before
// anything is freed. Copying it would duplicate the owning pointers.
struct MirrorsScene {
    MirrorsScene() {
        // The process id in the name keeps runs at the same time out of each other's files.
        const std::string dir =
            (std::filesystem::temp_directory_path() / ("mirror-bench-" + std::to_string(getpid())))
                .string();
        std::filesystem::create_directories(dir);
        auto write = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
            const std::string path = dir + "/" + name;
            // The stream is a temporary, closed and flushed at the end of this statement, so the
            // file is complete when its path is handed to a reader.
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<std::streamsize>(bytes.size()));
            return path;
        };
        auto write_mesh = [&](const std::string& name, const AscOutMesh& mesh) {
            std::vector<uint8_t> bytes;
            std::string error;
            if (!asc_write(mesh, &bytes, &error)) {
                std::fprintf(stderr, "%s\n", error.c_str());
                std::abort();
            }
            return write(name, bytes);
        };

        // The counts have to be set before scene_alloc, which is given nothing but the scene; the
        // slots filled below are numbered to match them.
        scene = {};
        scene.object_count = 10;
        scene.camera_count = 1;
        scene.mother_count = 7;
        scene.flare_count = 1;
        scene.image_count = 20;
        if (!scene_alloc(&scene)) std::abort();

        scene.images[0] = pattern_image(256, 256, [](int x, int y, int, int) {
            return grey(128 + 120 * std::sin(x * 0.07) * std::cos(y * 0.05));
        });
        scene.images[1] = pattern_image(256, 256, checker);
        // Slot 2 is the mirrors' picture. frame() replaces it with a frame image, so the blank one
        // is also kept in `cleared` for the destructor to free.
        scene.images[2] = cleared = imagemap_create(320, 200, IMAGEMAP_CLEAR);
        scene.images[3] = pattern_image(128, 128, glow);
        for (int i = 0; i < 15; ++i) {
            // Sizes lie between 16 and 95, except for i = 1, which lands in slot 5 with 128
            // pixels. The flare's first index is 5, so its first element is the large one.
            const int size = i == 1 ? 128 : 16 + (i * 23) % 80;
            scene.images[4 + i] = pattern_image(size, size, glow);
        }
        scene.images[19] = pattern_image(512, 256, sky);

        const std::string star = write_mesh("star1.asc", star_mesh());
        const std::string mirror = write_mesh("mirror.asc", mirror_mesh(8));
        const std::string disc = write_mesh("disken.asc", disc_mesh(24));
        const std::string sphere = write_mesh("sphere.asc", sphere_mesh(32, 16));
        // Two thirds and four thirds of pi, and half of pi, rounded: three mirrors stand 120
        // degrees apart on a circle of 560 in the X-Z plane and the fourth lies below at y = -600.
        // Each has a disc 30 units further out.
        const double a1 = 2.0943333, a2 = 4.1886667, q = 1.57075;
        struct Setup {
            const std::string* path;
            int32_t kind, image;
            double radius;
            SceneVec3 position, angles;
        };
        const Setup setups[10] = {
            {&star, 'p', 0, 300, {0, 0, 0}, {1.57, 0, 0}},
            {&mirror, 'k', 2, 200, {560, 0, 0}, {0, -q, 0}},
            {&disc, 'k', 1, 250, {590, 0, 0}, {0, q, q}},
            {&mirror, 'k', 2, 200, {560 * cos(a1), 0, 560 * sin(a1)}, {0, 0.5235833, 0}},
            {&disc, 'k', 1, 250, {590 * cos(a1), 0, 590 * sin(a1)}, {-a1, q, q}},
            {&mirror, 'k', 2, 200, {560 * cos(a2), 0, 560 * sin(a2)}, {0, 2.6179167, 0}},
            {&disc, 'k', 1, 250, {590 * cos(a2), 0, 590 * sin(a2)}, {-a2, q, q}},
            {&mirror, 'k', 2, 200, {0, -600, 0}, {q, -q, q}},
            {&disc, 'k', 1, 250, {0, -630, 0}, {0, -q, 0}},
            {&sphere, 'k', 19, 800, {0, 0, 0}, {0, 0, 0}},
        };
        for (int i = 0; i < 10; ++i) {
            // A file is read again for each object that uses it, so every object has its own mesh
            // to place, scale and free, even where four share a path.
            SceneObject* o = asc_load(setups[i].path->c_str(), nullptr, setups[i].kind);
            if (!o) std::abort();
            o->image = setups[i].image;
            mesh_center(o);
            mesh_scale(o, setups[i].radius);
            mesh_normals(o);
            mesh_radius(o);
            o->position = setups[i].position;
            o->angles = setups[i].angles;
            scene.objects[i] = o;
            faces += o->face_count;
        }

        const std::string colours[5] = {"gold", "blue", "red", "purple", "green"};
        std::string pictures[5];
        for (int i = 0; i < 5; ++i) {
            RgbaImage picture(128, 128);
            for (int y = 0; y < 128; ++y) {
                for (int x = 0; x < 128; ++x) {
                    // The glow is grey, so its low byte is the whole value. The mix depends on i
                    // alone, not on the colour's name: a value of 191 gives 191, 31, 191 for i = 0
                    // and 191, 159, 38 for i = 4.
                    const uint32_t g = glow(x, y, 128, 128) & 0xFF;
                    picture.set(x, y, g, static_cast<uint8_t>(g * (i + 1) / 6),
                                static_cast<uint8_t>(g / (i + 1)));
                }
            }
            pictures[i] = write(colours[i] + ".pcx", pcx_encode_rgb(picture));
        }
        for (int i = 0; i < 3; ++i) {
            scene.mothers[i] =
                particle_create(PARTICLE_DRIZZLE, 300, {0, 0, 0}, pictures[i].c_str(), 20, 100);
        }
        // Mothers 5 and 6 take pictures 3 and 4. Mothers 3 and 4 are created without one and get
        // theirs below.
        for (int i = 3; i < 7; ++i) {
            const char* picture = i >= 5 ? pictures[i - 2].c_str() : nullptr;
            scene.mothers[i] =
                particle_create(PARTICLE_FOUNTAIN, 40, {0, 0, 0}, picture, i >= 5 ? 20 : 0, 300);
        }
        // Has to come before the borrowing, which reads through these pointers.
        for (int i = 0; i < 7; ++i) {
            if (!scene.mothers[i]) std::abort();
        }
        // The 20 repeats the number mothers 0 and 1 were created with, since their shades are the
        // ones used. The lenders stay the owners: the destructor clears the borrowed pointers
        // before freeing.
        for (int i = 3; i < 5; ++i) {  // borrow the pictures of the first two drizzles
            scene.mothers[i]->picture = scene.mothers[i - 3]->picture;
            scene.mothers[i]->shades = scene.mothers[i - 3]->shades;
            scene.mothers[i]->shade_count = 20;
        }

        LensFlare& flare = *scene.flares[0];
        // Both tables are static because the flare keeps bare pointers to them after the
        // constructor returns. The factors are const behind a const_cast, so nothing may write
        // through flare.factors.
        static const float factors[15] = {1.0f,   1.316f,  0.504f,  0.444f,  0.406f,
                                          0.2f,   0.01f,   -0.264f, -0.398f, -0.44f,
                                          -0.46f, -0.636f, -0.656f, -1.0f,   -1.316f};
        static int32_t indices[15] = {5, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
        flare.count = 15;
        flare.images = indices;
        flare.factors = const_cast<float*>(factors);
        flare.scale = 1.0f;
        flare.light = {-300, 900, -300};

        frames[0] = imagemap_create(320, 240, IMAGEMAP_CLEAR | IMAGEMAP_DEPTH);
        frames[1] = imagemap_create(320, 240, IMAGEMAP_CLEAR);
        // One depth buffer serves both frames, as frame() clears it before drawing and nothing in
        // it is carried over. Frame 0 is its owner.
        frames[1]->depth = frames[0]->depth;
        scene.cameras[0]->position = {0, 0, 1000};
        // The files are needed only while the constructor runs.
        std::filesystem::remove_all(dir);
    }

    ~MirrorsScene() {
        // Slot 2 holds one of the two frames after frame() has run. Putting the blank image back
        // lets the loop free it and leaves the frames to be freed once, at the end.
        scene.images[2] = cleared;
        for (int i = 0; i < scene.image_count; ++i) imagemap_free(scene.images[i]);
        for (int i = 0; i < scene.object_count; ++i) asc_free(scene.objects[i]);
        for (int i = 3; i < 5; ++i) {  // borrowed
            scene.mothers[i]->picture = nullptr;
            scene.mothers[i]->shades = nullptr;
        }
        for (int i = 0; i < scene.mother_count; ++i) particle_free(scene.mothers[i]);
        // These point to static arrays, which must not reach scene_release as if they were the
        // scene's own memory.
        scene.flares[0]->images = nullptr;
        scene.flares[0]->factors = nullptr;
        scene_release(&scene);
        frames[1]->depth = nullptr;  // shared with frame 0
        imagemap_free(frames[0]);
        imagemap_free(frames[1]);
    }

    // One frame of the show: animation, particle updates, the feedback swap, the passes.
    void frame(int row) {
        // A fixed step rather than the measured time, so the animation and its load do not depend
        // on the machine's speed.
        const double delta = 1.0;
        t1 += 0.005 * delta;
        // The first emitter circles in the X-Z plane and the second in the Y-Z plane, a third of a
        // turn ahead. The angle grows by 0.01 per frame, so a round takes about 628 frames.
        scene.mothers[0]->emitter = {350 * std::sin(2 * t1), 0, 350 * std::cos(2 * t1)};
        scene.mothers[1]->emitter = {0, 350 * std::sin(2.0933333 + 2 * t1),
                                     350 * std::cos(2.0933333 + 2 * t1)};
        particle_update(scene.mothers[0], 2);
        particle_update(scene.mothers[1], 2);
        // One burst per 64-row pass: the first frame with a row below 16 passes 100 and sets the
        // latch, the following ones up to row 15 make no call for these four, and from row 16 on
        // they are updated with 0 and the latch is released for the next pass.
        if (row >= 16) {
            for (int i = 3; i < 7; ++i) particle_update(scene.mothers[i], 0);
            latch = false;
        } else if (!latch) {
            for (int i = 3; i < 7; ++i) particle_update(scene.mothers[i], 100);
            latch = true;
        }
        t2 += 0.005 * delta;
        // Copies out the frame finished last time, before the swap makes the other image current;
        // the cost of handing on a picture is thus part of the frame. 76800 is 320 * 240.
        std::memcpy(shown.data(), frames[current]->pixels, sizeof(uint32_t) * 76800);
        current ^= 1;
        ImageMap* target = frames[current];
        std::memset(target->depth, 0, sizeof(int32_t) * 76800);
        SceneObject* star = scene.objects[0];
        star->angles = {1.57, star->angles.y + 0.0125 * delta, star->angles.z - 0.0075 * delta};
        scene.cameras[0]->position = {800 * std::sin(t2), 1000 * std::cos(2 * t2), 420};
        // The mirrors show the frame drawn before this one. It must never be `target`, which would
        // be read while it is being written.
        scene.images[2] = frames[current ^ 1];
        // The passes pass their results on through the scene, so the camera, the star's angles and
        // slot 2 all have to be set before the first of them.
        camera_update(&scene);
        scene_transform(&scene);
        scene_project(&scene, target);
        scene_cull(&scene);
        scene_light(&scene);
        scene_draw(&scene, target);
    }

    void dump(const char* path) const {
        std::FILE* f = std::fopen(path, "wb");
        if (!f) return;
        std::fprintf(f, "P6\n320 240\n255\n");
        for (int i = 0; i < 76800; ++i) {
            // `current` changes only at the start of frame(), so here it still names the last
            // picture drawn. P6 wants red, green, blue, and the lowest byte of a pixel is written
            // as red.
            const uint32_t p = frames[current]->pixels[i];
            const unsigned char rgb[3] = {static_cast<unsigned char>(p),
                                          static_cast<unsigned char>(p >> 8),
                                          static_cast<unsigned char>(p >> 16)};
            std::fwrite(rgb, 1, 3, f);
        }
        std::fclose(f);
    }

    Scene scene;
    ImageMap* cleared;
    ImageMap* frames[2];
    // Index of the frame drawn last; the other one is the next target.
    int current = 0;
    // Separate clocks: t1 moves the emitters and t2 the camera.
    double t1 = 1.0, t2 = 1.0;
    bool latch = false;
    int faces = 0;
    std::vector<uint32_t> shown = std::vector<uint32_t>(76800);
};

MirrorsScene& mirrors() {
    static MirrorsScene scene;
    // The benchmark function can be called several times with growing iteration counts; the
    // statics build and warm the scene once, outside the timed loop. 400 frames are six passes of
    // 64 rows and 16 rows more, so the fountains have had seven bursts.
    static const bool warm = [] {
        for (int i = 0; i < 400; ++i) scene.frame(i % 64);  // fill the pools and the feedback
        return true;
    }();
    (void)warm;
    return scene;
}

void BM_MirrorsFrame(benchmark::State& state) {
    MirrorsScene& s = mirrors();
    int n = 0;
    twk_bench::FrameTimes times;
    for (auto _ : state) {
        twk_bench::FrameLap lap(times);
        // The row starts from 0 at each call, while the scene's clocks, particles and latch carry
        // on from where the last call left them.
        s.frame(n++ % 64);
        benchmark::ClobberMemory();
    }
    times.report(state, "MirrorsFrame");
    // Counted once after the loop, so this is the load of the last frame, not an average.
    int live = 0;
    for (int i = 0; i < 7; ++i) {
        for (int k = 0; k < s.scene.mothers[i]->count; ++k)
            live += s.scene.mothers[i]->particles[k].alive;
    }
    state.counters["faces"] = s.faces;
    state.counters["particles"] = live;
    // A frame of the show lasts one 14 ms timer tick or more: frames per second rendered
    // over the 71.4 the timer would ask for at most.
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    if (const char* path = std::getenv("MIRROR_BENCH_DUMP")) s.dump(path);
}
BENCHMARK(BM_MirrorsFrame)->Unit(benchmark::kMicrosecond);

// Triangles of about 200 pixels each, as many as a frame draws, over a 256 x 256 texture.
void BM_TriangleFill(benchmark::State& state) {
    ImageMap* texture = pattern_image(256, 256, checker);
    ImageMap* target = imagemap_create(320, 240, IMAGEMAP_CLEAR | IMAGEMAP_DEPTH);
    std::vector<FillTriangle> tris;
    uint32_t seed = 7;
    auto rnd = [&seed](float range) {
        // The top 24 bits divided by 2^24 give a value in [0, 1) that a float holds exactly. The
        // fixed seed makes the same triangles in every run.
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / 16777216.0f * range;
    };
    for (int i = 0; i < 2000; ++i) {
        const float x = rnd(300), y = rnd(220), d = 1000 + rnd(60000);
        // Braced lists are evaluated left to right, so the random numbers are drawn in a fixed
        // order. On average the sides are (20, 3) and (5, 20), an area of (400 - 15) / 2 = 192
        // pixels. Corners reach x = 330 and y = 250, so some triangles cross the right and bottom
        // edges. All three corners share one depth.
        tris.push_back({{{x, y, rnd(1), rnd(1), d},
                         {x + 10 + rnd(20), y + rnd(6), rnd(1), rnd(1), d},
                         {x + rnd(10), y + 10 + rnd(20), rnd(1), rnd(1), d}},
                        texture,
                        target});
    }
    twk_bench::FrameTimes times;
    for (auto _ : state) {
        twk_bench::FrameLap lap(times);
        // Without this the depths left by one iteration would be met by the next, and its work
        // would differ from the first's. The clear is inside the lap and counts as frame time.
        std::memset(target->depth, 0, sizeof(int32_t) * 76800);
        for (const FillTriangle& t : tris) triangle_fill(&t);
        benchmark::ClobberMemory();
    }
    times.report(state, "TriangleFill");
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(tris.size()));
    imagemap_free(texture);
    imagemap_free(target);
}
BENCHMARK(BM_TriangleFill)->Unit(benchmark::kMicrosecond);

// 64 x 64 glows added at their own size (argument 0) or with the depth test (1).
void BM_SpriteAdd(benchmark::State& state) {
    ImageMap* picture = pattern_image(64, 64, glow);
    ImageMap* target = imagemap_create(320, 240, IMAGEMAP_CLEAR | IMAGEMAP_DEPTH);
    std::memset(target->depth, 0, sizeof(int32_t) * 76800);
    const bool depth = state.range(0) != 0;
    twk_bench::FrameTimes times;
    for (auto _ : state) {
        twk_bench::FrameLap lap(times);
        for (int i = 0; i < 100; ++i) {
            // Spreads the sprites from -10.5 to 328.5 across and from -10.25 to 248.75 down, so
            // some hang over the frame's sides and none sits on a whole pixel.
            const float x = static_cast<float>((i * 37) % 340) - 10.5f;
            const float y = static_cast<float>((i * 53) % 260) - 10.25f;
            if (depth) {
                sprite_add_depth(target, picture, x, y, 1.0f, 1000);
            } else {
                sprite_add(target, picture, x, y, 1.0f);
            }
        }
        benchmark::ClobberMemory();
    }
    // Both variants carry this label; the argument in the benchmark's name, 0 or 1, tells them
    // apart.
    times.report(state, "SpriteAdd");
    state.SetItemsProcessed(state.iterations() * 100);
    imagemap_free(picture);
    imagemap_free(target);
}
BENCHMARK(BM_SpriteAdd)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
