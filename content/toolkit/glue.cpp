// toolkit glue: turns toolkit pictures into the writers' rasters and file bytes. The
// formats themselves are written by formats/; nothing here knows a file layout.
#include <algorithm>
#include <stdexcept>

#include "content/toolkit/toolkit.h"
#include "formats/gif.h"
#include "formats/jpeg.h"
#include "formats/pcx.h"
#include "formats/scx.h"
#include "formats/tga.h"

namespace tk {

// Pixel i starts at byte 4 * i of the flat R, G, B, A output, so pixel 3 fills bytes 12 to 15. The
// loop follows the length of img.px, which must therefore not exceed w * h.
RgbaImage to_rgba(const Image& img) {
    RgbaImage out(img.w, img.h);
    for (size_t i = 0; i < img.px.size(); ++i) {
        const Color& c = img.px[i];
        uint8_t* p = out.pixels.data() + 4 * i;
        p[0] = to_byte(c.r);
        p[1] = to_byte(c.g);
        p[2] = to_byte(c.b);
        p[3] = to_byte(c.a);
    }
    return out;
}

IndexedImage to_indexed(const Indexed& ix) {
    // An empty palette is raised to one entry, so the output still has an entry 0; the loop below
    // then copies rgb[0] even though count was 0.
    int n = ix.palette.count < 1 ? 1 : ix.palette.count;
    IndexedImage out(ix.w, ix.h, n);
    out.indices = ix.index;
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c) out.palette[3 * i + c] = ix.palette.rgb[i][c];
    return out;
}

GreyImage to_grey(const Field& f) {
    GreyImage out(f.w, f.h);
    for (size_t i = 0; i < f.v.size(); ++i) out.pixels[i] = to_byte(f.v[i]);
    return out;
}

Bytes encode_pcx24(const Image& img) {
    return pcx_encode_rgb(to_rgba(img));
}

Bytes encode_pcx8(const Indexed& ix) {
    return pcx_encode_indexed(to_indexed(ix));
}

Bytes encode_gif(const Indexed& ix) {
    return gif_encode(to_indexed(ix));
}

Bytes encode_tga24(const Image& img) {
    TgaOptions o;
    o.depth = 24;
    return tga_encode(to_rgba(img), o);
}

Bytes encode_tga32(const Image& img) {
    TgaOptions o;
    o.depth = 32;
    return tga_encode(to_rgba(img), o);
}

Bytes encode_jpeg(const Image& img, int quality) {
    JpegOptions o;
    o.quality = quality;
    return jpeg_encode(to_rgba(img), o);
}

Bytes encode_scx(const Field& f) {
    return scx_encode(to_grey(f));
}

// Takes finished bytes, with no to_byte step as in the Field overload; values should hold w * h of
// them.
Bytes encode_scx(int w, int h, const std::vector<uint8_t>& values) {
    GreyImage g;
    g.width = w;
    g.height = h;
    g.pixels = values;
    return scx_encode(g);
}

LwoObject to_lwo(const Mesh& m) {
    LwoObject o;
    for (const Vec3& v : m.vertices) o.points.push_back({v.x, v.y, v.z});
    o.surface_names = m.surfaces;
    for (const std::string& name : m.surfaces) o.surfaces.emplace_back(name);
    for (const Polygon& p : m.faces) {
        LwoPolygon q;
        // LightWave lists vertices clockwise seen from the visible side while toolkit faces run
        // counter-clockwise, so 0, 1, 2, 3 is written as 3, 2, 1, 0. Indices are cut to 16 bits
        // and must stay below 65536.
        for (int k = p.n - 1; k >= 0; --k) q.indices.push_back(static_cast<uint16_t>(p.v[k]));
        // LightWave numbers surfaces from 1, so toolkit surface 0 becomes 1.
        q.surface = static_cast<int16_t>(p.surface + 1);
        o.polygons.push_back(std::move(q));
    }
    return o;
}

AscOutMesh to_asc(const Mesh& m, const std::string& name, bool mapped) {
    AscOutMesh a;
    a.name = name;
    // Mapping needs exactly one uv per vertex; a mesh without uvs, such as one from stellate,
    // comes out unmapped even when the caller asks for mapping.
    a.mapped = mapped && m.uvs.size() == m.vertices.size();
    for (size_t i = 0; i < m.vertices.size(); ++i) {
        AscOutVertex v;
        v.x = m.vertices[i].x;
        v.y = m.vertices[i].y;
        v.z = m.vertices[i].z;
        if (a.mapped) {
            v.u = m.uvs[i].u;
            v.v = m.uvs[i].v;
        }
        a.vertices.push_back(v);
    }
    // Output faces have three corners, so quads are split first, on a copy because m is the
    // caller's. The winding is kept here, unlike in to_lwo.
    Mesh t = m;
    triangulate(t);
    for (const Polygon& p : t.faces) {
        AscOutFace f;
        f.a = p.v[0];
        f.b = p.v[1];
        f.c = p.v[2];
        a.faces.push_back(f);
    }
    return a;
}

Bytes encode_lwo(const Mesh& m) {
    LwoObject o = to_lwo(m);
    std::string why;
    // Validation runs before encoding, so a rejected object stops with its reason instead of
    // yielding bytes.
    if (!lwo_validate(o, &why)) throw std::runtime_error("LightWave object: " + why);
    return lwo_encode(o);
}

Bytes encode_asc(const Mesh& m, const std::string& name, bool mapped) {
    Bytes out;
    std::string why;
    if (!asc_write(to_asc(m, name, mapped), &out, &why))
        throw std::runtime_error("ASCII mesh: " + why);
    return out;
}

}  // namespace tk
