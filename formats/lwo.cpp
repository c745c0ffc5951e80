// lwo writer: encodes LwoObject records as LightWave LWOB files and checks them against
// the rules the show's reader and effects rely on. Big-endian throughout.
#include "formats/lwo.h"

#include <cmath>
#include <cstring>
#include <set>
#include <stdexcept>

#include "formats/bytes.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The bits are copied with memcpy because reading a float through an integer pointer is undefined
// in C++. Going through put_be32 gives floats the same byte order as every other field: 1.0f has
// the bits 0x3F800000 and is written as 3F 80 00 00.
void put_float(Bytes& b, float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    put_be32(b, bits);
}

// Tests the size of the whole buffer, so b must hold one chunk's data from its start and nothing
// before it.
void pad_even(Bytes& b) {
    if (b.size() % 2) b.push_back(0);
}

// Zero-terminated, padded to even length.
void put_text(Bytes& b, const std::string& s, bool pad = true) {
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
    // The parity is that of the text with its terminator, not of b: "abc" takes 4 bytes and gets
    // no pad, "ab" takes 3 and gets one. A list of names therefore stays even after each name.
    if (pad && (s.size() + 1) % 2) b.push_back(0);
}

void put_id(Bytes& b, const std::string& id) {
    // An id is stored without a length, so one of any other size would shift every field after it.
    if (id.size() != 4) throw std::invalid_argument("lwo: chunk id must be four characters");
    b.insert(b.end(), id.begin(), id.end());
}

// Takes data by value, so the padding never reaches the caller's vector; lwo_encode relies on this
// when it passes the extra chunks of a const object.
void put_chunk(Bytes& out, const std::string& id, Bytes data) {
    pad_even(data);
    if (data.size() > 0xFFFFFFF0u) throw std::invalid_argument("lwo: chunk too large");
    put_id(out, id);
    put_be32(out, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
}

// Writes the vertex count, the indices and the surface number. A negative surface number announces
// that a detail count and the details follow, each in this same form, so nesting is handled by
// recursion. Triangle 0, 1, 2 on surface 2 with one detail gives the words 0003 0000 0001 0002
// FFFE 0001, then the detail.
void put_polygon(Bytes& b, const LwoPolygon& p) {
    if (p.indices.size() > 0xFFFF) throw std::invalid_argument("lwo: polygon too large");
    put_be16(b, static_cast<uint32_t>(p.indices.size()));
    for (uint16_t i : p.indices) put_be16(b, i);
    if (p.details.empty()) {
        put_be16(b, static_cast<uint16_t>(p.surface));
        return;
    }
    put_be16(b, static_cast<uint16_t>(-p.surface));
    if (p.details.size() > 0xFFFF) throw std::invalid_argument("lwo: too many detail polygons");
    put_be16(b, static_cast<uint32_t>(p.details.size()));
    for (const LwoPolygon& d : p.details) put_polygon(b, d);
}

Bytes floats(std::initializer_list<float> values) {
    Bytes b;
    for (float f : values) put_float(b, f);
    return b;
}

Bytes text(const std::string& s) {
    Bytes b;
    put_text(b, s);
    return b;
}

}  // namespace

// The typed methods below all end here, so the id and size rules are kept in one place. Returning
// *this lets calls be chained, and the order of the calls is the order in the file.
LwoSurface& LwoSurface::sub(const std::string& id, std::vector<uint8_t> data) {
    if (id.size() != 4) throw std::invalid_argument("lwo: sub-chunk id must be four characters");
    pad_even(data);
    // Tested after padding, because the padded size is what goes into the 16-bit length field:
    // 65534 bytes fit, while 65535 become 65536 and throw.
    if (data.size() > 0xFFFF) throw std::invalid_argument("lwo: sub-chunk too large");
    subchunks.push_back({id, std::move(data)});
    return *this;
}

LwoSurface& LwoSurface::colr(uint8_t r, uint8_t g, uint8_t b) {
    return sub("COLR", {r, g, b, 0});
}

LwoSurface& LwoSurface::flag(uint16_t flags) {
    // The payload is a plain byte list, so the value is split by hand, high byte first: 0x0104
    // becomes 01 04.
    return sub("FLAG", {static_cast<uint8_t>(flags >> 8), static_cast<uint8_t>(flags)});
}

LwoSurface& LwoSurface::ctex(const std::string& mapping) {
    return sub("CTEX", text(mapping));
}

LwoSurface& LwoSurface::timg(const std::string& file) {
    return sub("TIMG", text(file));
}

LwoSurface& LwoSurface::tflg(uint16_t flags) {
    return sub("TFLG", {static_cast<uint8_t>(flags >> 8), static_cast<uint8_t>(flags)});
}

LwoSurface& LwoSurface::tsiz(float x, float y, float z) {
    return sub("TSIZ", floats({x, y, z}));
}

LwoSurface& LwoSurface::tctr(float x, float y, float z) {
    return sub("TCTR", floats({x, y, z}));
}

LwoSurface& LwoSurface::rimg(const std::string& file) {
    // Built by hand because put_text works out its pad from the name alone and would miss the lead
    // byte. For "ab" the bytes are 0, a, b, 0, already even; put_text would have added a zero too
    // many. sub pads the whole payload instead.
    Bytes b{0};
    b.insert(b.end(), file.begin(), file.end());
    b.push_back(0);
    return sub("RIMG", std::move(b));
}

// Builds everything after the FORM length first, since that length precedes the data it counts.
// The type id is part of the body, so an object with nothing in it gives 12 bytes with a stored
// length of 4. Nothing is checked against lwo_validate here.
std::vector<uint8_t> lwo_encode(const LwoObject& object) {
    Bytes body;
    put_id(body, "LWOB");
    if (!object.points.empty()) {
        Bytes pnts;
        for (const auto& p : object.points) {
            // Each point takes 12 bytes and no count is stored; the number of points follows from
            // the chunk length.
            for (float f : p) put_float(pnts, f);
        }
        put_chunk(body, "PNTS", std::move(pnts));
    }
    if (!object.surface_names.empty()) {
        Bytes srfs;
        for (const std::string& n : object.surface_names) put_text(srfs, n);
        put_chunk(body, "SRFS", std::move(srfs));
    }
    if (!object.polygons.empty()) {
        Bytes pols;
        for (const LwoPolygon& p : object.polygons) put_polygon(pols, p);
        put_chunk(body, "POLS", std::move(pols));
    }
    for (const LwoSurface& s : object.surfaces) {
        Bytes surf;
        // With pad_name false an odd-sized name leaves the sub-chunks at odd offsets; put_chunk
        // then adds the missing byte at the end, so the chunk length is still even.
        put_text(surf, s.name, s.pad_name);
        for (const LwoSubChunk& c : s.subchunks) {
            put_id(surf, c.id);
            // Size and data go out as stored, which relies on sub having padded the data and kept
            // it within 16 bits.
            put_be16(surf, static_cast<uint32_t>(c.data.size()));
            surf.insert(surf.end(), c.data.begin(), c.data.end());
        }
        put_chunk(body, "SURF", std::move(surf));
    }
    for (const LwoChunk& c : object.extra) put_chunk(body, c.id, c.data);
    if (body.size() > 0xFFFFFFF0u) throw std::invalid_argument("lwo: object too large");
    Bytes out;
    put_id(out, "FORM");
    put_be32(out, static_cast<uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Stops at the first broken rule and reports only that one; *error is left alone on success. The
// order matters, as later checks index with values that earlier ones have bounded.
bool lwo_validate(const LwoObject& object, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    const size_t points = object.points.size();
    if (points == 0) return fail("no points");
    // Indices are 16-bit, so 65535 is the last point a polygon can name.
    if (points > 65536) return fail("more than 65536 points");
    for (const auto& p : object.points) {
        // Must come before the area test below: a NaN there would compare false with the threshold
        // and let the face pass.
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]))
            return fail("a point is not finite");
    }
    const size_t surfaces = object.surface_names.size();
    if (surfaces == 0) return fail("no surface names");
    if (surfaces > LWO_MAX_SURFACES) return fail("more than 256 surfaces");
    // Serves twice: a failed insert reveals a duplicate, and the finished set answers the SURF
    // lookups.
    std::set<std::string> names;
    for (const std::string& n : object.surface_names) {
        if (n.empty() || n.size() > LWO_MAX_SURFACE_NAME)
            return fail("surface name '" + n + "' not 1..63 characters");
        if (!names.insert(n).second) return fail("duplicate surface name '" + n + "'");
    }
    for (const LwoSurface& s : object.surfaces) {
        if (!names.count(s.name)) return fail("SURF '" + s.name + "' is not in the surface list");
    }
    if (object.polygons.empty()) return fail("no polygons");
    if (object.polygons.size() > LWO_MAX_POLYGONS) return fail("more than 65536 polygons");
    std::vector<bool> used(points, false);
    for (size_t k = 0; k < object.polygons.size(); ++k) {
        const LwoPolygon& p = object.polygons[k];
        const std::string where = "polygon " + std::to_string(k) + ": ";
        if (!p.details.empty()) return fail(where + "has detail polygons");
        if (p.indices.size() != 3 && p.indices.size() != 4)
            return fail(where + "not 3 or 4 vertices");
        if (p.surface < 1 || static_cast<size_t>(p.surface) > surfaces)
            return fail(where + "surface number outside the list");
        for (uint16_t i : p.indices) {
            // Guards both the write to used and the reads from points in the triangle loop, which
            // starts only when all of the polygon's indices have passed.
            if (i >= points) return fail(where + "index outside the points");
            used[i] = true;
        }
        // Each triangle the reader makes ((a, b, c) and, for a quad, (a, c, d)) must have area.
        const size_t tris = p.indices.size() == 4 ? 2 : 1;
        // Both triangles share corner 0: t = 0 takes corners 0, 1, 2 and t = 1 takes 0, 2, 3.
        for (size_t t = 0; t < tris; ++t) {
            const auto& a = object.points[p.indices[0]];
            const auto& b = object.points[p.indices[1 + t]];
            const auto& c = object.points[p.indices[2 + t]];
            const double ux = b[0] - a[0], uy = b[1] - a[1], uz = b[2] - a[2];
            const double vx = c[0] - a[0], vy = c[1] - a[1], vz = c[2] - a[2];
            const double cx = uy * vz - uz * vy, cy = uz * vx - ux * vz, cz = ux * vy - uy * vx;
            // The cross product is as long as twice the triangle's area. Comparing its square
            // saves a root: 1e-18 means a length of 1e-9, or an area of 5e-10. Corners on one
            // line, or a vertex repeated within the triangle, give about 0 and fail here.
            if (cx * cx + cy * cy + cz * cz <= 1e-18) return fail(where + "degenerate face");
        }
    }
    // Has to wait until all polygons have set their marks.
    for (size_t i = 0; i < points; ++i) {
        if (!used[i]) return fail("point " + std::to_string(i) + " is used by no polygon");
    }
    return true;
}
