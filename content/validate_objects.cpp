// content validation, objects and scenes: LightWave objects (structure, the intro's
// torus, the lamp objects), the mirror engine's ASCII meshes and the tunnel's ASCII scene
// with the pictures it names, each read by the show's own reader (render/ lwo_load,
// scene/mirror asc_load, scene/keyframed ase_read) over the memory file device.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "content/toolkit/toolkit.h"
#include "content/validate_rules.h"
#include "render/render.h"
#include "scene/keyframed/keyframed.h"
#include "scene/mirror/mirror.h"

namespace content_rules {
namespace {

using tk::Vec3d;

uint32_t be32(const Bytes& b, size_t at) {
    return (static_cast<uint32_t>(b[at]) << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3];
}
uint16_t be16(const Bytes& b, size_t at) {
    return static_cast<uint16_t>((b[at] << 8) | b[at + 1]);
}
// The IFF layout the LightWave reader passes over without a word (it skips, cuts or drops
// what breaks it): exact FORM length, even chunk and sub-chunk lengths inside their
// chunk, PNTS of whole points, SRFS names terminated, not empty, at most 63 characters
// and at most 256, polygons of 3 or 4 vertices with indices in range and surface numbers
// 1 … surface count (no detail polygons), at most 65,536, every SURF named in SRFS.
std::string lwob_layout(const Bytes& d) {
    if (d.size() < 12 || std::memcmp(d.data(), "FORM", 4) != 0 ||
        std::memcmp(&d[8], "LWOB", 4) != 0)
        return "not an LWOB file (FORM … LWOB)";
    if (be32(d, 4) != d.size() - 8) return "FORM length must be the file length − 8";
    std::vector<std::array<int, 5>> polys;  // n, v0..v3
    std::vector<int> poly_surf;
    std::vector<std::string> names, surf_names;
    bool have_points = false;
    size_t points = 0;
    size_t pos = 12;
    while (pos < d.size()) {
        if (pos + 8 > d.size()) return "chunk header cut short";
        std::string id(reinterpret_cast<const char*>(&d[pos]), 4);
        uint32_t n = be32(d, pos + 4);
        size_t p = pos + 8;
        if (n % 2) return "chunk " + id + " has an odd length";
        if (p + n > d.size()) return "chunk " + id + " runs past the end of the file";
        if (id == "PNTS") {
            if (n % 12) return "PNTS length must be a multiple of 12";
            have_points = true;
            points += n / 12;
        } else if (id == "SRFS") {
            size_t k = p;
            while (k < p + n) {
                size_t e = k;
                while (e < p + n && d[e] != 0) ++e;
                if (e >= p + n) return "SRFS name not terminated";
                std::string name(reinterpret_cast<const char*>(&d[k]), e - k);
                if (name.empty()) return "SRFS holds an empty name";
                if (name.size() > 63) return "surface name over 63 characters";
                names.push_back(name);
                k = e + 1;
                if ((k - p) % 2) ++k;  // pad to even length
            }
        } else if (id == "POLS") {
            size_t k = p;
            while (k < p + n) {
                if (k + 2 > p + n) return "POLS cut short";
                int c = be16(d, k);
                k += 2;
                if (c < 3 || c > 4)
                    return "polygon with " + str(c) + " vertices (only 3 or 4 are drawn)";
                if (k + 2u * c + 2 > p + n) return "POLS cut short";
                std::array<int, 5> poly{c, 0, 0, 0, 0};
                for (int j = 0; j < c; ++j) poly[1 + j] = be16(d, k + 2 * j);
                k += 2u * c;
                int s = static_cast<int16_t>(be16(d, k));
                k += 2;
                if (s < 1)
                    return "surface number " + str(s) +
                           " (must be ≥ 1; detail polygons are dropped)";
                polys.push_back(poly);
                poly_surf.push_back(s);
            }
        } else if (id == "SURF") {
            size_t e = p;
            while (e < p + n && d[e] != 0) ++e;
            if (e >= p + n) return "SURF name not terminated";
            surf_names.emplace_back(reinterpret_cast<const char*>(&d[p]), e - p);
            size_t k = e + 1;
            if ((k - p) % 2) ++k;
            while (k < p + n) {
                if (k + 6 > p + n) return "SURF sub-chunk cut short";
                uint16_t m = be16(d, k + 4);
                if (m % 2) return "SURF sub-chunk with an odd length";
                k += 6u + m;
                if (k > p + n) return "SURF sub-chunk runs past its chunk";
            }
        }
        pos = p + n;
    }
    if (!have_points || points == 0) return "no PNTS chunk";
    if (polys.empty()) return "no polygons";
    if (points > 65535) return "more than 65,535 vertices";
    if (polys.size() > 65536) return "more than 65,536 polygons";
    if (names.size() > 256) return "more than 256 surfaces";
    for (const std::string& s : surf_names)
        if (std::find(names.begin(), names.end(), s) == names.end())
            return "SURF \"" + s + "\" not named in SRFS";
    for (size_t f = 0; f < polys.size(); ++f) {
        if (poly_surf[f] > static_cast<int>(names.size()))
            return "surface number " + str(poly_surf[f]) + " beyond the SRFS names";
        for (int j = 0; j < polys[f][0]; ++j)
            if (polys[f][1 + j] >= static_cast<int>(points))
                return "polygon " + str(static_cast<int>(f)) + " index out of range";
    }
    return {};
}

// The object as the show reads it (render/ lwo_load): its points and its triangles (the
// reader splits each quad into (a, b, c) and (a, c, d)). False when the reader refuses it.
bool lwob_read(const Bytes& d, std::vector<Vec3d>* verts, std::vector<std::array<int, 3>>* faces) {
    bool loaded = false;
    std::string noted;
    with_show_reader(
        "object.lwo", d,
        [&](const char* path) {
            MeshObject* object = mesh_object_create();
            if (object == nullptr) return;
            loaded = lwo_load(path, "textures/", object) != nullptr;
            const Mesh* m = object->mesh;
            loaded = loaded && m != nullptr;
            for (int i = 0; loaded && i < m->vertex_count; ++i)
                verts->push_back({m->vertices[i].x, m->vertices[i].y, m->vertices[i].z});
            for (int f = 0; loaded && f < m->face_count; ++f)
                faces->push_back({m->faces[f].i0, m->faces[f].i1, m->faces[f].i2});
            mesh_object_free(object);
        },
        &noted);
    return loaded;
}

// Layout first, then what the reader made of it: finite points, no degenerate triangle
// (its normal would not be finite), every point used.
std::string check_lwob_object(const Bytes& d, std::vector<Vec3d>* verts) {
    std::string e = lwob_layout(d);
    if (!e.empty()) return e;
    std::vector<std::array<int, 3>> faces;
    if (!lwob_read(d, verts, &faces)) return "the show's LightWave reader refuses it";
    for (const Vec3d& v : *verts)
        if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z))
            return "PNTS holds a non-finite coordinate";
    std::vector<char> used(verts->size(), 0);
    for (size_t f = 0; f < faces.size(); ++f) {
        for (int k : faces[f]) used[k] = 1;
        const Vec3d &a = (*verts)[faces[f][0]], &b = (*verts)[faces[f][1]],
                    &c = (*verts)[faces[f][2]];
        if (tk::length(tk::cross(b - a, c - a)) < 1e-9)
            return "triangle " + str(static_cast<int>(f)) + " is degenerate (non-finite normal)";
    }
    for (size_t i = 0; i < used.size(); ++i)
        if (!used[i]) return "vertex " + str(static_cast<int>(i)) + " is used by no polygon";
    return {};
}

std::string check_lwob(const Bytes& d) {
    std::vector<Vec3d> v;
    return check_lwob_object(d, &v);
}

// The intro's torus: every vertex within 200 units of the object's y axis.
std::string check_torus(const Bytes& d) {
    std::vector<Vec3d> v;
    if (!check_lwob_object(d, &v).empty()) return {};  // reported by the structure rule
    for (const Vec3d& p : v)
        if (std::sqrt(p.x * p.x + p.z * p.z) > 200.0)
            return "a vertex lies more than 200 units from the y axis";
    return {};
}

// The lamp objects: centred on the origin, radius below 3.1 (× 128 must stay in front of
// the eye at z = −400).
std::string check_lamp(const Bytes& d) {
    std::vector<Vec3d> v;
    if (!check_lwob_object(d, &v).empty()) return {};
    Vec3d lo{1e30, 1e30, 1e30}, hi{-1e30, -1e30, -1e30};
    double r = 0;
    for (const Vec3d& p : v) {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
        r = std::max(r, std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z));
    }
    double off =
        std::max({std::fabs(lo.x + hi.x), std::fabs(lo.y + hi.y), std::fabs(lo.z + hi.z)}) * 0.5;
    if (off > 0.05 * std::max(r, 1e-6)) return "object must be centred on the origin";
    if (r >= 3.1) return "object radius must stay below 3.1 (it is scaled by 128)";
    return {};
}

// ---------------------------------------------------------------------------------------
// ASCII meshes
// ---------------------------------------------------------------------------------------

std::vector<std::string> lines_of(const Bytes& d) {
    std::vector<std::string> out;
    std::string cur;
    for (uint8_t c : d) {
        if (c == '\n') {
            out.push_back(cur);
            cur.clear();
        } else {
            cur.push_back(static_cast<char>(c));
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

bool starts(const std::string& s, const char* p) {
    return s.compare(0, std::strlen(p), p) == 0;
}

// The layout the mirror engine's reader takes on trust: lines of at most 100 bytes (it
// splits a longer one), the object name at the 16th character and at most 50 long (it
// cuts a longer one), the vertex count at the 21st character of the "Tri-mesh" line.
std::string asc_layout(const Bytes& d) {
    const auto lines = lines_of(d);
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].size() > 100)
            return "line " + str(static_cast<int>(i + 1)) + " longer than 100 bytes";
    auto first = std::find_if(lines.begin(), lines.end(),
                              [](const std::string& l) { return starts(l, "Named object"); });
    if (first == lines.end()) return "no \"Named object\" line";
    if (!starts(*first, "Named object: \""))
        return "the object name must start at the 16th character";
    const size_t q = first->find('"', 15);
    if ((q == std::string::npos ? first->size() : q) - 15 > 50)
        return "object name over 50 characters";
    auto tri = std::find_if(first, lines.end(),
                            [](const std::string& l) { return starts(l, "Tri-mesh"); });
    if (tri == lines.end()) return "no \"Tri-mesh\" line";
    if (!starts(*tri, "Tri-mesh, Vertices: "))
        return "the vertex count must start at the 21st character";
    return {};
}

// The mesh as the mirror engine reads it (scene/mirror asc_load): read at all, mapped
// (the "Mapped" line between "Tri-mesh" and "Vertex list" gives every vertex U, V, kept
// at 0.01 … 0.99) where the object is texture-mapped, no degenerate face, every vertex
// used by a face.
std::string check_asc(const Bytes& d, bool need_mapping) {
    std::string e = asc_layout(d);
    if (!e.empty()) return e;
    std::vector<Vec3d> v;
    std::vector<std::array<int, 3>> faces;
    bool loaded = false, mapped = false;
    std::string noted;
    with_show_reader(
        "mesh.asc", d,
        [&](const char* path) {
            SceneObject* o = asc_load(path, nullptr, SCENE_KIND_MAPPED);
            if (o == nullptr) return;
            loaded = true;
            for (int i = 0; i < o->vertex_count; ++i) {
                const SceneVertex& s = o->vertices[i];
                v.push_back({s.position.x, s.position.z, s.position.y});  // the file's axes
                mapped |= s.u != 0 || s.v != 0;
            }
            for (int f = 0; f < o->face_count; ++f)
                faces.push_back({o->faces[f].a, o->faces[f].b, o->faces[f].c});
            asc_free(o);
        },
        &noted);
    if (!loaded)
        return "the show's mesh reader refuses it: a line or a count missing or not positive, "
               "a face index out of range, or a value that is not a number";
    if (need_mapping && !mapped)
        return "\"Mapped\" must come between \"Tri-mesh\" and \"Vertex list\"";
    std::vector<char> used(v.size(), 0);
    for (size_t f = 0; f < faces.size(); ++f) {
        for (int k : faces[f]) used[k] = 1;
        const Vec3d &a = v[faces[f][0]], &b = v[faces[f][1]], &c = v[faces[f][2]];
        if (tk::length(tk::cross(b - a, c - a)) < 1e-9)
            return "face " + str(static_cast<int>(f)) + " is degenerate";
    }
    for (size_t k = 0; k < used.size(); ++k)
        if (!used[k]) return "vertex " + str(static_cast<int>(k)) + " is used by no face";
    return {};
}

// ---------------------------------------------------------------------------------------
// ASCII scene (the tunnel), as the scene engine reads it
// ---------------------------------------------------------------------------------------

// What the rules need of a scene export, read by the show's tokenizer and scene reader
// (scene/keyframed ase_read): the opening tokens, and the tree the reader builds.
struct SceneFacts {
    bool loaded = false;
    std::vector<std::string> opening;  // the first four tokens
    std::vector<std::string> bitmaps;  // bare file names of the diffuse maps
    std::vector<std::string> issues;   // what the tree breaks
    int camera_count = 0;
    std::vector<long> pos_keys, rot_keys;  // key times of the first camera's tracks
};

void count_groups(const AseGroup* g, int* groups, int* helpers) {
    ++*groups;
    *helpers += g->helper_count;
    for (int i = 0; i < g->group_count; ++i) count_groups(g->groups[i], groups, helpers);
}

void collect_objects(const AseGroup* g, std::vector<const AseGeomObject*>* objects) {
    for (int i = 0; i < g->object_count; ++i) objects->push_back(g->objects[i]);
    for (int i = 0; i < g->group_count; ++i) collect_objects(g->groups[i], objects);
}

bool zero_axis(const AseNodeTm* tm) {
    return tm && (tm->given & ASE_TM_ROTAXIS) && tm->rot_axis[0] == 0 && tm->rot_axis[1] == 0 &&
           tm->rot_axis[2] == 0;
}

// Bitmaps are looked up in "3dscene/", as the tunnel part reads them.
SceneFacts read_scene(const Bytes& d) {
    SceneFacts f;
    std::string noted;
    with_show_reader(
        "scene.ase", d,
        [&](const char* path) {
            const std::string text(d.begin(), d.end());
            if (Tokenizer* t = tokenizer_create(text.c_str())) {
                char token[ASE_TOKEN_MAX + 1];
                while (f.opening.size() < 4 && token_next(t, token)) f.opening.push_back(token);
                tokenizer_free(t);
            }
            AseScene* scene = ase_read(path, "3dscene/");
            if (scene == nullptr) return;
            f.loaded = true;
            for (int i = 0; i < scene->material_count; ++i) {
                const AseMap* map = scene->materials[i]->diffuse;
                if (map == nullptr || map->bitmap == nullptr) continue;
                const std::string path = map->bitmap;
                f.bitmaps.push_back(path.substr(path.find_last_of("/\\") + 1));
            }
            std::vector<const AseGeomObject*> objects(scene->objects,
                                                      scene->objects + scene->object_count);
            int groups = 0, helpers = scene->helper_count;
            for (int i = 0; i < scene->group_count; ++i) {
                count_groups(scene->groups[i], &groups, &helpers);
                collect_objects(scene->groups[i], &objects);
            }
            for (int i = 0; i < groups; ++i)
                f.issues.push_back("*GROUP blocks are misread: write none");
            for (int i = 0; i < helpers; ++i)
                f.issues.push_back("*HELPEROBJECT blocks are misread: write none");
            bool tvert_reported = false;
            for (const AseGeomObject* o : objects) {
                if (o->material < 0 || o->material >= scene->material_count)
                    f.issues.push_back("*MATERIAL_REF " + str(o->material) + " out of range");
                if (zero_axis(o->tm)) f.issues.push_back("*TM_ROTAXIS must not be zero");
                const AseMesh* m = o->mesh;
                for (int i = 0; m && !tvert_reported && i < m->tvertex_count; ++i) {
                    const float u = m->tvertices[3 * i], v = m->tvertices[3 * i + 1];
                    if (u < 0 || u > 1 || v < 0 || v > 1) {
                        f.issues.push_back("texture vertex " + str(i) +
                                           " outside 0 … 1 (the drawer does not wrap)");
                        tvert_reported = true;
                    }
                }
            }
            for (int i = 0; i < scene->camera_count; ++i)
                if (zero_axis(scene->cameras[i]->tm))
                    f.issues.push_back("*TM_ROTAXIS must not be zero");
            f.camera_count = scene->camera_count;
            if (f.camera_count > 0 && scene->cameras[0]->animation) {
                const AseAnimation* a = scene->cameras[0]->animation;
                for (int i = 0; i < a->pos_count; ++i) f.pos_keys.push_back(a->pos_keys[i].time);
                for (int i = 0; i < a->rot_count; ++i) f.rot_keys.push_back(a->rot_keys[i].time);
            }
            ase_free(scene);
        },
        &noted);
    return f;
}

std::string check_shade_table(const Bytes& b) {
    return b.size() == 65536 ? std::string() : "shade table must be exactly 65,536 bytes";
}

}  // namespace

// The tunnel scene and its pictures.
void check_scene_groups(const Files& files, Issues* out) {
    // The tunnel scene: read by the show's reader; it opens with the four tokens the
    // reader expects (keyword, version, *COMMENT, "text"), every diffuse bitmap is a
    // 3-component JPEG beside it, material references in range, texture vertices inside
    // 0 … 1, no zero rotation axis, no group or helper blocks, and a first camera whose
    // tracks cover the whole flight.
    for (const auto& [name, bytes] : files) {
        if (!match("3dscene/*.ase", name)) continue;
        const SceneFacts f = read_scene(bytes);
        const auto& t = f.opening;
        if (t.size() < 4 || t[2] != "*COMMENT" || t[3].empty() || t[3][0] != '"')
            out->push_back(
                {name, "scene must open with four tokens: keyword, version, *COMMENT, \"text\""});
        if (!f.loaded) {
            out->push_back({name,
                            "the show's scene reader refuses it (a block cut short, or a "
                            "list that disagrees with its count)"});
            continue;
        }
        for (const std::string& base : f.bitmaps) {
            const Bytes* jpg = find_file(files, "3dscene/" + base);
            if (!jpg) {
                out->push_back({name, "bitmap " + base + " is not in the pack under 3dscene/"});
            } else {
                ContentPicture p = content_decode_picture(base, *jpg);
                if (!p.error.empty() || !p.lossy)
                    out->push_back({name, "bitmap " + base + " must be a 3-component JPEG"});
            }
        }
        for (const std::string& i : f.issues) out->push_back({name, i});
        if (f.camera_count == 0) {
            out->push_back({name, "scene needs a camera"});
            continue;
        }
        // The first camera's tracks must cover the whole flight: scene time 7500 up to
        // about 254,400 (a track holds its second key before it and its last-but-one key
        // after it), with at least 4 keys each.
        const std::string& scene_name = name;  // structured bindings cannot be captured
        auto span = [&, scene_name](const std::vector<long>& keys, const char* what, bool needed) {
            if (keys.empty() && !needed) return;
            if (keys.size() < 4) {
                out->push_back(
                    {scene_name, std::string("camera ") + what + " track needs at least 4 keys"});
                return;
            }
            if (keys[1] > 7500 || keys[keys.size() - 2] < 254400)
                out->push_back({scene_name, std::string("camera ") + what +
                                                " track must run from time ≤ 7500 (second key) to "
                                                "≥ 254,400 (last-but-one key)"});
        };
        span(f.pos_keys, "position", true);
        span(f.rot_keys, "rotation", false);
    }
}

const std::vector<FileRule>& object_rules() {
    static const std::vector<FileRule> rules = {
        {"tessel/phong.bin", check_shade_table},
        {"**.lwo", check_lwob},
        {"intro/torus.lwo", check_torus},
        {"lobj/sph_hol.lwo", check_lamp},
        {"lobj/sph_ihol.lwo", check_lamp},
        {"**.asc", [](const Bytes& b) { return check_asc(b, false); }},
        {"tessel/mirror.asc", [](const Bytes& b) { return check_asc(b, true); }},
        {"tessel/disken.asc", [](const Bytes& b) { return check_asc(b, true); }},
        {"tessel/sphere.asc", [](const Bytes& b) { return check_asc(b, true); }},
    };
    return rules;
}

}  // namespace content_rules
