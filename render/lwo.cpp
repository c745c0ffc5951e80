// render/lwo: the LightWave object reader (IFF "FORM" of type "LWOB", big-endian), the
// mesh records it fills, vertex normals, face flipping and texture-coordinate generation
// from the surfaces' image-map descriptions.
//
// Supported: chunks PNTS, SRFS, POLS (1- to 4-vertex polygons, quads split into two
// triangles, detail polygons skipped) and SURF with the sub-chunks COLR, FLAG, CTEX,
// TIMG, TFLG, TSIZ, TCTR and RIMG; textures in PCX or GIF. Everything else is skipped.
// The file is read whole through the file API and parsed with a cursor bounded by the
// form, the chunk and the sub-chunk, so no length can make it read past its data. Only
// the first PNTS, SRFS and POLS chunks are used; at most 256 surfaces and 65536
// polygons are kept; polygons whose vertex indices or surface number fall outside the
// object are dropped and counted as unsupported, so every face indexes valid arrays.
#include "formats/lwo.h"

#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "render/render.h"
#include "vfs/vfs.h"

namespace {

constexpr size_t kMaxSurfaces = LWO_MAX_SURFACES;
constexpr size_t kMaxPolygons = LWO_MAX_POLYGONS;
// Ties the published name limit to the record's real field size, so changing one without the other
// stops the build.
static_assert(sizeof(Surface::name) == LWO_MAX_SURFACE_NAME + 1);
constexpr float kPi = 3.14159265358979f;

// Image-map description of one surface: type 0 none, 1 planar, 2 spherical,
// 3 cylindrical, 4 cubic, 5 reflection image; axis 0 x, 1 y, 2 z.
struct ImageMap {
    int type = 0;
    // Stays y when the surface has no TFLG, or one whose low three bits do not have exactly one
    // bit set.
    int axis = 1;
    Vector3 size = {0, 0, 0};
    Vector3 centre = {0, 0, 0};
    float repeat_width = 1.0f;
    float repeat_height = 1.0f;
};

// One state serves the whole reader, so two loads must not overlap. The switches persist from load
// to load, while the maps are reset at the start of each.
struct LwoState {
    bool verbose = false;  // the chunk-by-chunk messages
    bool quiet = false;    // no line at all on standard output
    // Entry i describes surface i of the mesh being loaded. read_surface fills it and
    // generate_coordinates reads it before the same lwo_load returns; the next load wipes it.
    std::array<ImageMap, kMaxSurfaces> maps;
};
LwoState g_lwo;

// Every line the reader writes goes through here, so that the quiet switch holds them all.
__attribute__((format(printf, 1, 2))) void say(const char* format, ...) {
    if (g_lwo.quiet) return;
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
}

// Big-endian reads within [pos, end) of base; a read past end yields zeros and clears ok.
struct Cursor {
    // Not owned. Positions are offsets from this base, so cursors for the form, a chunk and a
    // sub-chunk can share it and differ only in pos and end.
    const uint8_t* base;
    size_t pos;
    size_t end;
    // Never set back to true by a read, so a caller can read several values and test once
    // afterwards.
    bool ok = true;

    size_t left() const { return pos < end ? end - pos : 0; }
    uint8_t u8() {
        if (pos >= end) {
            ok = false;
            return 0;
        }
        return base[pos++];
    }
    uint16_t u16() {
        // Read in its own statement because the two operands of | may be evaluated in either
        // order. Bytes 01 02 give 0x0102, which is 258.
        const uint16_t hi = u8();
        return static_cast<uint16_t>((hi << 8) | u8());
    }
    uint32_t u32() {
        const uint32_t hi = u16();
        return (hi << 16) | u16();
    }
    float f32() {
        const uint32_t bits = u32();
        float f;
        // Copies the bit pattern rather than converting the number: the bytes 3F 80 00 00 become
        // 1.0.
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    Vector3 vec3() {
        Vector3 v;
        v.x = f32();
        v.y = f32();
        v.z = f32();
        return v;
    }
    // Compares n with what is left instead of adding first, so a huge n cannot wrap pos around.
    void skip(size_t n) { pos = n > left() ? end : pos + n; }
    // A zero-terminated text (the terminator is consumed); stops at end without one.
    std::string text() {
        std::string s;
        while (pos < end) {
            const char c = static_cast<char>(base[pos++]);
            if (c == 0) return s;
            s.push_back(c);
        }
        return s;
    }
};

// Copies at most 63 characters and the terminator into a 64-byte field.
void copy_name(char (&field)[64], const std::string& s) {
    // A longer name loses its tail: 70 characters keep the first 63. read_surface cuts its name
    // through this same function, so long names still match the stored ones.
    const size_t n = s.size() < 63 ? s.size() : 63;
    std::memcpy(field, s.data(), n);
    field[n] = 0;
}

bool same_id(const uint8_t* p, const char* id) {
    // Looks at exactly four bytes and needs no terminator in the data; the caller must make sure
    // that four bytes are there.
    return std::memcmp(p, id, 4) == 0;
}

void free_image(SurfaceImage* image) {
    if (!image) return;
    if (image->pixmap) pixmap_free(image->pixmap);
    mem_free(image);
}

// Releases everything the mesh owns and also takes a half-filled one: arrays whose chunk never
// came are null and are handed to mem_free like that.
void free_mesh(Mesh* mesh) {
    if (!mesh) return;
    // The images hang off the surface records, so they have to go before the surfaces array does.
    for (int32_t i = 0; i < mesh->surface_count && mesh->surfaces; ++i) {
        free_image(mesh->surfaces[i].texture);
        free_image(mesh->surfaces[i].environment);
    }
    mem_free(mesh->surfaces);
    mem_free(mesh->faces);
    mem_free(mesh->vertices);
    mem_free(mesh->normals);
    for (Vector3* w : mesh->work) mem_free(w);
    mem_free(mesh);
}

// ext must be given in lower case, since only the letters of the name are folded. "WOOD.PCX"
// matches "pcx", while "wood.pcx.bak" has the extension "bak".
bool extension_is(const std::string& name, const char* ext) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    const std::string e = name.substr(dot + 1);
    // Equal lengths are settled first, which keeps ext[i] inside its string in the loop below.
    if (e.size() != std::strlen(ext)) return false;
    for (size_t i = 0; i < e.size(); ++i) {
        char c = e[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != ext[i]) return false;
    }
    return true;
}

// Stores the base name (after the last '\' or '/') and loads the picture from the texture
// directory by extension: PCX or GIF in any case; anything else loads nothing.
void load_image(SurfaceImage* image, const std::string& stored, const char* dir) {
    // Stored names may carry a full path from another machine. With the directory "maps",
    // "C:\art\brick.pcx" is looked for as "maps/brick.pcx".
    const size_t cut = stored.find_last_of("\\/");
    const std::string base = cut == std::string::npos ? stored : stored.substr(cut + 1);
    copy_name(image->name, base);
    // A second TIMG for the same texture replaces the picture, so the earlier pixmap is released
    // first.
    if (image->pixmap) {
        pixmap_free(image->pixmap);
        image->pixmap = nullptr;
    }
    std::string path;
    if (!dir) {
        path = base;
    } else {
        path = dir;
        if (path.empty() || path.back() != '/') path += '/';
        path += base;
    }
    const bool pcx = extension_is(base, "pcx"), gif = extension_is(base, "gif");
    // The name is already stored at this point; the image keeps it and has a null pixmap, just as
    // after a failed load.
    if (!pcx && !gif) return;
    image->pixmap = pcx ? pcx_load(path.c_str()) : gif_load(path.c_str());
    if (!image->pixmap && g_lwo.verbose) say("Unable to load texture: %s\n", path.c_str());
}

// The cursor comes by value, so reading here does not move the caller. position and length serve
// only the message.
void read_points(Mesh* mesh, Cursor c, size_t position, uint32_t length) {
    if (g_lwo.verbose)
        say("[#] Found points chunk, position %d, size %d\n", static_cast<int>(position),
            static_cast<int>(length));
    if (mesh->vertices) return;  // only the first points chunk counts
    // A point takes three 4-byte floats in the file, and an incomplete last one is dropped: 30
    // bytes give 2 points.
    const size_t count = c.left() / 12;
    // The upper bound keeps the byte count within the 32-bit size that mem_alloc is given. After
    // an empty chunk vertices stays null, so a later PNTS can still be used.
    if (count == 0 || count > 0x7FFFFFFF / 12) return;
    const uint32_t bytes = static_cast<uint32_t>(count * sizeof(Vector3));
    // The positions, the normals and three work arrays, all of the same length. They are obtained
    // together or not at all.
    Vector3* arrays[5];
    bool ok = true;
    for (Vector3*& a : arrays) {
        a = static_cast<Vector3*>(mem_alloc(bytes));
        ok = ok && a;
    }
    if (!ok) {
        for (Vector3* a : arrays) mem_free(a);
        return;
    }
    for (size_t i = 0; i < count; ++i) arrays[0][i] = c.vec3();
    // Attached only once everything has succeeded, so a positive vertex_count implies that all
    // five arrays exist.
    mesh->vertices = arrays[0];
    mesh->normals = arrays[1];
    for (int k = 0; k < 3; ++k) mesh->work[k] = arrays[2 + k];
    mesh->vertex_count = static_cast<int32_t>(count);
}

// The order of the names matters: POLS refers to surfaces by their position in this list, counted
// from 1, and SURF refers to them by name.
void read_surfaces(Mesh* mesh, Cursor c) {
    if (mesh->surfaces) return;  // only the first surface list counts
    std::vector<std::string> names;
    while (c.left() > 0) {
        std::string name = c.text();
        // Names are padded to an even length. "Blue" takes five bytes with its terminator plus one
        // zero, which reads as an empty name and must not use up a surface number.
        if (!name.empty()) names.push_back(std::move(name));
    }
    if (names.empty()) {
        say("[&] Empty surface chunk, skipping!\n");
        return;
    }
    // The same limit sizes the image-map table, so each surface index kept here is valid there
    // too.
    if (names.size() > kMaxSurfaces) names.resize(kMaxSurfaces);
    auto* surfaces =
        static_cast<Surface*>(mem_alloc(static_cast<uint32_t>(names.size() * sizeof(Surface))));
    if (!surfaces) return;
    for (size_t i = 0; i < names.size(); ++i) {
        copy_name(surfaces[i].name, names[i]);
        surfaces[i].flags = 0x201;
        surfaces[i].colour[0] = surfaces[i].colour[1] = surfaces[i].colour[2] = 200;
    }
    mesh->surfaces = surfaces;
    mesh->surface_count = static_cast<int32_t>(names.size());
    say("[-] Found %d surfaces(materials)\n", mesh->surface_count);
}

// Works in two passes: the first checks and counts the polygons and notes where the good ones
// start, the second decodes those into an array of exactly the right size. PNTS and SRFS must have
// been read before, because with no vertices or surfaces the checks drop every polygon.
void read_polygons(Mesh* mesh, Cursor c) {
    if (mesh->faces) return;  // only the first polygon list counts
    int dots = 0, lines = 0, triangles = 0, quads = 0, unsupported = 0;
    int detailed = 0, details = 0;
    // How many of the coming records are detail polygons still to be passed over.
    int pending = 0;
    std::vector<size_t> kept;
    while (c.left() >= 2) {
        const size_t start = c.pos;
        const uint16_t count = c.u16();
        // Two bytes per index and two for the surface number: a quad needs 10 bytes after its
        // count.
        if (c.left() < size_t{count} * 2 + 2) break;  // polygon cut off by the chunk's end
        bool indices_ok = true;
        // Reads every index even after a bad one, so that the cursor ends up on the surface
        // number.
        for (uint16_t k = 0; k < count; ++k) {
            if (c.u16() >= static_cast<uint32_t>(mesh->vertex_count)) indices_ok = false;
        }
        const int16_t surface = static_cast<int16_t>(c.u16());
        if (pending > 0) {
            --pending;
            ++details;
            continue;
        }
        // A negative surface number announces a further word, the number of detail polygons that
        // follow. With 3 in that word, the next three records are skipped.
        if (surface < 0) {
            if (c.left() < 2) break;
            pending = c.u16();
            ++detailed;
            if (g_lwo.verbose)
                say("[#] Detail description encountered, with %d polygons.\n", pending);
            continue;
        }
        // Surface numbers start at 1. These checks let the second pass, and later
        // generate_coordinates, index without testing again.
        const bool sound = indices_ok && surface >= 1 && surface <= mesh->surface_count &&
                           kept.size() < kMaxPolygons;
        // The 1 to 4 limit also protects the second pass, where idx has four places and kKind is
        // indexed by count - 1.
        if (count < 1 || count > 4 || !sound) {
            ++unsupported;
            continue;
        }
        (count == 1 ? dots : count == 2 ? lines : count == 3 ? triangles : quads) += 1;
        kept.push_back(start);
    }

    say("[-] Object consists of:\n");
    if (dots) say("    %4d dots\n", dots);
    if (lines) say("    %4d lines\n", lines);
    if (triangles) say("    %4d triangular polygons\n", triangles);
    if (quads) say("    %4d 4-sided polygons = 2 x triangular polygons\n", quads);
    if (unsupported) say("    %4d unsupported polygons\n", unsupported);
    if (detailed) {
        say("    %4d detailed surfaces\n", detailed);
        say("    %4d detail polygons\n", details);
    }
    // Quads count twice: 3 triangles and 2 quads need 7 faces. This must agree with what the
    // second pass writes.
    const int face_count = dots + lines + triangles + 2 * quads;
    if (face_count == 0) {
        say("[&] No supported polygons, skipping!\n");
        return;
    }
    auto* faces = static_cast<Face*>(mem_alloc(static_cast<uint32_t>(face_count * sizeof(Face))));
    if (!faces) return;
    int f = 0;
    for (size_t start : kept) {
        c.pos = start;
        const uint16_t count = c.u16();
        // Dots and lines leave the unused places at 0, which is still a valid vertex because a
        // kept polygon has at least one good index.
        int32_t idx[4] = {0, 0, 0, 0};
        for (uint16_t k = 0; k < count; ++k) idx[k] = c.u16();
        // From the file's numbering, which starts at 1, to an index into mesh->surfaces.
        const int32_t surface = static_cast<int16_t>(c.u16()) - 1;
        static constexpr uint32_t kKind[4] = {FACE_DOT, FACE_LINE, FACE_TRIANGLE, FACE_TRIANGLE};
        Face& face = faces[f++];
        face.surface = surface;
        face.kind = kKind[count - 1];
        face.i0 = idx[0];
        face.i1 = idx[1];
        face.i2 = idx[2];
        // Vertices 4, 5, 6, 7 become (4, 5, 6) and (4, 6, 7), both wound the same way as the quad.
        if (count == 4) {  // (a, b, c) above, then (a, c, d)
            Face& second = faces[f++];
            second.surface = surface;
            second.kind = FACE_TRIANGLE;
            second.i0 = idx[0];
            second.i1 = idx[2];
            second.i2 = idx[3];
        }
    }
    mesh->faces = faces;
    mesh->face_count = face_count;
}

// Empties the slot before refilling it, so a repeated description leaks nothing. If memory runs
// out the slot holds null; otherwise the mesh owns the image and the returned pointer is only
// borrowed.
SurfaceImage* new_image(SurfaceImage*& slot) {
    free_image(slot);
    slot = static_cast<SurfaceImage*>(mem_alloc(sizeof(SurfaceImage)));
    return slot;
}

// Fills in a surface that SRFS has already created, found by name. Without that list,
// surface_count is 0 and the chunk ends in the "not found" message.
void read_surface(Mesh* mesh, Cursor c, const char* dir) {
    const std::string name = c.text();
    // Name and terminator together take an even number of bytes: "Red" fills four and needs no
    // pad, "Blue" fills five and is followed by one.
    if ((name.size() + 1) % 2 == 1 && c.left() > 0) {
        if (c.u8() != 0) {
            say("[&] Warning, expecting alignment byte (0)\n");
            // The byte was not padding, so it is given back as the first byte of the next
            // sub-chunk's id.
            --c.pos;
        }
    }
    char cut[64];
    copy_name(cut, name);
    int index = -1;
    // With duplicate names the first surface takes the description.
    for (int32_t i = 0; i < mesh->surface_count; ++i) {
        if (std::strcmp(mesh->surfaces[i].name, cut) == 0) {
            index = i;
            break;
        }
    }
    if (index < 0) {
        say("[!] Error, Surface not found in index!\n");
        return;
    }
    Surface& surface = mesh->surfaces[index];
    ImageMap& map = g_lwo.maps[index];
    SurfaceImage* current = nullptr;  // the colour texture being described
    // A sub-chunk header is six bytes: a four-byte id and, unlike a chunk's 32-bit length, a
    // 16-bit one.
    while (c.left() >= 6) {
        const uint8_t* id = c.base + c.pos;
        c.skip(4);
        const uint16_t length = c.u16();
        const size_t next = c.pos + length;
        // A sub-chunk that claims more than the chunk holds is cut at the chunk's end; its reads
        // then fail through sub.ok.
        Cursor sub{c.base, c.pos, next < c.end ? next : c.end};
        if (same_id(id, "COLR")) {
            const uint8_t r = sub.u8(), g = sub.u8(), b = sub.u8();
            // A truncated colour is ignored as a whole, so the surface never ends up with a mix of
            // old and new components.
            if (sub.ok) surface.colour[0] = r, surface.colour[1] = g, surface.colour[2] = b;
        } else if (same_id(id, "FLAG")) {
            const uint16_t flags = sub.u16();
            if (sub.ok) {
                if (flags & 0x100) surface.flags |= TRI_TWO_SIDED;
                if (flags & 0x4) surface.flags = TRI_SMOOTH;
            }
        } else if (same_id(id, "CTEX")) {
            if (surface.flags & 0x4) {
                say("[&] Multiple textures not supported!\n");
                current = nullptr;
            } else {
                surface.flags = (surface.flags & ~0x1u) | 0x4u;
                // Null when memory runs out, and then the TIMG, TSIZ, TCTR and TFLG that follow
                // are ignored.
                current = new_image(surface.texture);
                const std::string mapping = sub.text();
                if (mapping == "Planar Image Map") map.type = 1;
                if (mapping == "Spherical Image Map") map.type = 2;
                if (mapping == "Cylindrical Image Map") map.type = 3;
                if (mapping == "Cubic Image Map") map.type = 4;
            }
        } else if (same_id(id, "RIMG")) {
            if (surface.flags & 0x10) {
                say("[&] Multiple envmaps not supported!\n");
                current = nullptr;
            } else {
                surface.flags = 0x10;
                SurfaceImage* env = new_image(surface.environment);
                sub.skip(1);
                const std::string file = sub.text();
                if (env) load_image(env, file, dir);
                // map_vertex has no coordinates for this type, so faces with a reflection image
                // keep their uv values untouched.
                map.type = 5;
            }
        } else if (same_id(id, "TIMG")) {
            if (current) load_image(current, sub.text(), dir);
        } else if (same_id(id, "TCTR") || same_id(id, "TSIZ")) {
            if (current) {
                const Vector3 v = sub.vec3();
                if (sub.ok) (same_id(id, "TCTR") ? map.centre : map.size) = v;
            }
        } else if (same_id(id, "TFLG")) {
            if (current) {
                const uint16_t flags = sub.u16();
                if (sub.ok) {
                    switch (flags & 7) {
                        case 1:
                            map.axis = 0;
                            break;
                        case 2:
                            map.axis = 1;
                            break;
                        case 4:
                            map.axis = 2;
                            break;
                        default:
                            break;
                    }
                }
            }
        } else if (same_id(id, "BTEX") || same_id(id, "DTEX") || same_id(id, "RTEX") ||
                   same_id(id, "STEX") || same_id(id, "TTEX")) {
            // These open a texture of another kind. The TIMG, TSIZ and similar sub-chunks after
            // them belong to it, and clearing current keeps them from overwriting the colour
            // texture.
            current = nullptr;
        } else if (g_lwo.verbose) {
            say("[!] Unknown subchunk '%c%c%c%c', length %d bytes\n", id[0], id[1], id[2], id[3],
                static_cast<int>(length));
        }
        if (next >= c.end) break;
        // Moves on by the declared length, however much of the sub-chunk its branch has read.
        c.pos = next;
    }
}

// Heading of a point with horizontal coordinates a and c.
float heading(float a, float c) {
    if (a == 0.0f && c == 0.0f) return 0.0f;
    // The quotient below would divide by zero here, so its limits, a quarter turn either way, are
    // given directly.
    if (c == 0.0f) return a < 0.0f ? kPi / 2 : -kPi / 2;
    // The arctangent covers only half a turn; adding pi for negative c supplies the other half.
    // (1, 1) gives -pi/4 and (0, -1) gives pi.
    const float h = -std::atan(a / c);
    return c > 0.0f ? h : h + kPi;
}

float fraction(float v) {
    // Keeps the sign: 1.25 becomes 0.25 and -1.25 becomes -0.25. generate_coordinates adds 1 to
    // bring the result above zero.
    return v - std::trunc(v);
}

// (s, t) of one vertex for the image map; false for the types without coordinates.
bool map_vertex(const ImageMap& m, const Vector3& p, float* s, float* t) {
    const Vector3 q = {p.x - m.centre.x, p.y - m.centre.y, p.z - m.centre.z};
    // The point rotated so that the map axis becomes the vertical: (a, b', c).
    Vector3 r;
    switch (m.axis) {
        case 0:
            r = {q.z, q.x, -q.y};
            break;
        case 2:
            r = {-q.x, q.z, -q.y};
            break;
        default:
            r = {-q.x, q.y, q.z};
            break;
    }
    // The position along the map axis in units of the map's size, 0 at the centre. The cylindrical
    // map takes t from it.
    const float along = m.axis == 0   ? q.x / m.size.x
                        : m.axis == 2 ? q.z / m.size.z
                                      : q.y / m.size.y;
    switch (m.type) {
        // Drops the coordinate along the axis and spreads the other two over the map, with the
        // centre at 0.5. A point a quarter of the width to the right gets s = 0.75.
        case 1:
            if (m.axis == 0) {
                *s = q.z / m.size.z + 0.5f;
                *t = 0.5f - q.y / m.size.y;
            } else if (m.axis == 1) {
                *s = q.x / m.size.x + 0.5f;
                *t = 0.5f - q.z / m.size.z;
            } else {
                *s = q.x / m.size.x + 0.5f;
                *t = 0.5f - q.y / m.size.y;
            }
            break;
        case 3:
            *s = 1.0f - heading(r.x, r.z) * (2.0f / kPi);
            if (m.repeat_width != 1.0f) *s = fraction(*s) * m.repeat_width;
            *t = 0.5f - along;
            break;
        case 2: {
            *s = 1.0f - heading(r.x, r.z) * (2.0f / kPi);
            if (m.repeat_width != 1.0f) *s = fraction(*s) * m.repeat_width;
            const float horizontal = std::sqrt(r.x * r.x + r.z * r.z);
            // A point on the axis has no horizontal distance to divide by and counts as straight
            // up or down, the centre itself as up. Level points get t = 0.5 and straight up gives
            // 0.
            const float pitch = horizontal == 0.0f ? (r.y < 0.0f ? -kPi / 2 : kPi / 2)
                                                   : std::atan(r.y / horizontal);
            *t = 0.5f - pitch * (1.0f / kPi);
            if (m.repeat_height != 1.0f) *t = fraction(*t) * m.repeat_height;
            break;
        }
        // Both values are angles measured from the z axis and scaled to 0..1; the map axis plays
        // no part. They need no reduction to a fraction, hence the early return.
        case 4:
            *s = (std::atan2(q.x, q.z) + kPi) / (2 * kPi);
            *t = (std::atan2(q.y, q.z) + kPi) / (2 * kPi);
            return true;
        default:
            return false;
    }
    *s = fraction(*s);
    *t = fraction(*t);
    return true;
}

// Coordinates are stored per face corner, not per vertex, so a vertex shared by two surfaces can
// have different ones in each.
void generate_coordinates(Mesh* mesh) {
    for (int32_t f = 0; f < mesh->face_count; ++f) {
        Face& face = mesh->faces[f];
        const ImageMap& m = g_lwo.maps[face.surface];
        if (m.type == 0) continue;
        const int32_t idx[3] = {face.i0, face.i1, face.i2};
        for (int k = 0; k < 3; ++k) {
            float s, t;
            // The answer depends only on the map type, so a failure comes at the first corner and
            // leaves the face unchanged.
            if (!map_vertex(m, mesh->vertices[idx[k]], &s, &t)) break;
            // Takes -1..1 to 0..256: s = 0.5 becomes 192 and s = 0 becomes 128.
            face.triangle.uv[2 * k] = (s + 1.0f) * 128.0f;
            face.triangle.uv[2 * k + 1] = (t + 1.0f) * 128.0f;
        }
    }
}

}  // namespace

void lwo_set_verbose(int on) {
    g_lwo.verbose = on != 0;
}

void lwo_set_quiet(int on) {
    g_lwo.quiet = on != 0;
}

MeshObject* mesh_object_create() {
    auto* object = static_cast<MeshObject*>(mem_alloc(sizeof(MeshObject)));
    if (object) object->flags = 0x100;
    return object;
}

// The object owns its mesh, so a mesh pointer taken from it must not be used after this.
void mesh_object_free(MeshObject* object) {
    if (!object) return;
    free_mesh(object->mesh);
    mem_free(object);
}

// Returns the object it was given, or null on failure, in which case the object keeps its previous
// mesh. Missing chunks are no failure: the mesh simply lacks those arrays.
MeshObject* lwo_load(const char* path, const char* texture_dir, MeshObject* object) {
    g_lwo.maps.fill(ImageMap{});
    if (!path || !object) return nullptr;
    VfsFile* file = vfs_open(path, "rb");
    if (!file) return nullptr;
    uint8_t header[12];
    if (vfs_read(header, 1, 12, file) != 12 || !same_id(header, "FORM") ||
        !same_id(header + 8, "LWOB")) {
        vfs_close(file);
        return nullptr;
    }
    // Built in 64 bits so that adding 8 to the largest length cannot wrap.
    const uint64_t form_length = (uint64_t{header[4]} << 24) | (uint64_t{header[5]} << 16) |
                                 (uint64_t{header[6]} << 8) | header[7];
    // The chunks run to the end of the form or of the file, whichever comes first.
    const intptr_t file_size = vfs_size(file);
    // The form's length leaves out its first eight bytes, the id and the length itself: 100 means
    // the data ends at 108.
    uint64_t end = form_length + 8;
    if (file_size >= 12 && static_cast<uint64_t>(file_size) < end)
        end = static_cast<uint64_t>(file_size);
    if (end < 12 || end > 0x7FFFFFFF) end = end < 12 ? 12 : 0x7FFFFFFF;
    auto* data = static_cast<uint8_t*>(mem_alloc(static_cast<uint32_t>(end)));
    // Nothing here clears the record, and the readers' "only the first chunk" tests expect null
    // pointers, so this relies on mem_alloc returning zeroed memory.
    Mesh* mesh = static_cast<Mesh*>(mem_alloc(sizeof(Mesh)));
    if (!data || !mesh) {
        mem_free(data);
        mem_free(mesh);
        vfs_close(file);
        return nullptr;
    }
    // Keeping the header in front makes offsets in the buffer equal to offsets in the file, as the
    // points message reports them.
    std::memcpy(data, header, 12);
    int32_t got = end > 12 ? vfs_read(data + 12, 1, static_cast<int32_t>(end - 12), file) : 0;
    vfs_close(file);
    if (got < 0) got = 0;
    // After a short read the end moves back to the bytes that really arrived, and the chunk loop
    // relies on that.
    end = 12 + static_cast<uint64_t>(got);

    // The old mesh is given up only here, after the last step that can return null.
    free_mesh(object->mesh);
    object->mesh = mesh;
    uint64_t pos = 12;
    while (pos + 8 <= end) {
        Cursor head{data, static_cast<size_t>(pos), static_cast<size_t>(end)};
        const uint8_t* id = data + pos;
        head.skip(4);
        const uint32_t length = head.u32();
        const uint64_t start = pos + 8;
        const uint64_t stop = start + length < end ? start + length : end;
        Cursor c{data, static_cast<size_t>(start), static_cast<size_t>(stop)};
        if (same_id(id, "PNTS")) {
            read_points(mesh, c, static_cast<size_t>(start), length);
        } else if (same_id(id, "SRFS")) {
            read_surfaces(mesh, c);
        } else if (same_id(id, "POLS")) {
            read_polygons(mesh, c);
        } else if (same_id(id, "SURF")) {
            read_surface(mesh, c, texture_dir);
        } else if (g_lwo.verbose) {
            say("[?] Ignoring chunk '%c%c%c%c', length %d bytes\n", id[0], id[1], id[2], id[3],
                static_cast<int>(length));
        }
        // Uses the declared length, not the clipped one, so a chunk running past the end also ends
        // the loop. Each turn advances by at least the eight header bytes.
        pos = start + length;
    }
    // The readers have copied all they need, so nothing in the mesh points into this buffer.
    mem_free(data);
    // Waits until every chunk has been read, because the SURF descriptions may come after the
    // polygons that use them.
    if ((object->flags & MESH_OBJECT_TEXCOORDS) && mesh->faces) generate_coordinates(mesh);
    return object;
}

// Returns 1 also when there is nothing to compute; 0 means only that the counters could not be
// allocated.
int mesh_compute_normals(Mesh* mesh) {
    if (!mesh || mesh->vertex_count <= 0 || !mesh->normals) return 1;
    auto* uses = static_cast<int32_t*>(
        mem_alloc(static_cast<uint32_t>(mesh->vertex_count) * sizeof(int32_t)));
    if (!uses) return 0;
    // Starts the sums from zero, so the function can be called again after the vertices or faces
    // have changed.
    for (int32_t i = 0; i < mesh->vertex_count; ++i) mesh->normals[i] = {0, 0, 0};
    const Vector3* p = mesh->vertices;
    for (int32_t f = 0; f < mesh->face_count; ++f) {
        const Face& face = mesh->faces[f];
        Vector3 a, b, n;
        vec3_sub(&a, &p[face.i0], &p[face.i1]);
        vec3_sub(&b, &p[face.i2], &p[face.i1]);
        vec3_cross(&n, &a, &b);
        // Brought to unit length before adding, so each face weighs the same at a vertex whatever
        // its area.
        vec3_normalize(&n, &n);
        for (int32_t i : {face.i0, face.i1, face.i2}) {
            vec3_add(&mesh->normals[i], &mesh->normals[i], &n);
            ++uses[i];
        }
    }
    for (int32_t i = 0; i < mesh->vertex_count; ++i) {
        const float count = static_cast<float>(uses[i]);
        // A plain average that is not normalised again: two faces at right angles give a normal
        // about 0.71 long.
        mesh->normals[i] = {mesh->normals[i].x / count, mesh->normals[i].y / count,
                            mesh->normals[i].z / count};
    }
    mem_free(uses);
    return 1;
}

// Exchanging the outer two indices reverses the winding, and a second call restores it. Normals
// already computed keep their direction until mesh_compute_normals runs again.
void mesh_flip_faces(Mesh* mesh) {
    if (!mesh) return;
    for (int32_t f = 0; f < mesh->face_count; ++f) std::swap(mesh->faces[f].i0, mesh->faces[f].i2);
}
