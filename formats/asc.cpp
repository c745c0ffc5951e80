// asc writer: the text of one ASCII mesh export, checked against the reader's limits.
#include "formats/asc.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace {

// Turns a mesh into the text of an export, built whole in memory before the caller sees it.
// asc_write first has check reject meshes that cannot be written, then appends header, vertices
// and faces through one line helper that also watches the length limit. The output vector is
// replaced only at the very end, so a failure leaves it untouched and gives the reason through
// error, if that is not null.
constexpr size_t kLineMax = ASC_LINE_MAX;
constexpr size_t kNameMax = ASC_NAME_MAX;

// Returns false in every case, so a caller can report and leave in one statement.
bool fail(std::string* error, const std::string& why) {
    if (error) *error = "asc: " + why;
    return false;
}

// The attribute makes the compiler check the arguments against the pattern; it sits on a separate
// declaration because GCC rejects it there on a definition.
std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* pattern, ...) {
    char buffer[256];
    va_list args;
    va_start(args, pattern);
    const int n = std::vsnprintf(buffer, sizeof buffer, pattern, args);
    va_end(args);
    // vsnprintf returns the full length even when it cut the text. A 300-character result comes
    // back as its first 255, still long enough to trip the line limit in asc_write.
    return n < 0
               ? std::string()
               : std::string(buffer, static_cast<size_t>(n) < sizeof buffer ? static_cast<size_t>(n)
                                                                            : sizeof buffer - 1);
}

// Returns the first broken rule as text; an empty string means the mesh can be written.
std::string check(const AscOutMesh& mesh) {
    if (mesh.name.size() > kNameMax) return "name longer than 50 characters";
    if (mesh.name.find_first_of("\"\r\n") != std::string::npos) {
        return "name holds a quote or a line break";
    }
    if (mesh.vertices.empty()) return "no vertex";
    if (mesh.faces.empty()) return "no face";
    const auto count = static_cast<int64_t>(mesh.vertices.size());
    for (size_t i = 0; i < mesh.vertices.size(); ++i) {
        const AscOutVertex& v = mesh.vertices[i];
        // u and v are tested only for a mapped mesh, since otherwise they are never written.
        if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z) ||
            (mesh.mapped && (!std::isfinite(v.u) || !std::isfinite(v.v)))) {
            return "vertex " + std::to_string(i) + " is not finite";
        }
    }
    for (size_t i = 0; i < mesh.faces.size(); ++i) {
        const AscOutFace& f = mesh.faces[i];
        // With 8 vertices the valid corners are 0 to 7. The ab, bc and ca values are written
        // unchecked.
        for (const int32_t index : {f.a, f.b, f.c}) {
            if (index < 0 || index >= count) {
                return "face " + std::to_string(i) + " indexes outside the vertex list";
            }
        }
    }
    return {};
}

}  // namespace

bool asc_write(const AscOutMesh& mesh, std::vector<uint8_t>* out, std::string* error) {
    if (!out) return fail(error, "no output");
    if (const std::string why = check(mesh); !why.empty()) return fail(error, why);
    const std::string eol = mesh.crlf ? "\r\n" : "\n";
    std::string text;
    std::string too_long;
    auto line = [&](const std::string& s) {
        // The carriage return counts towards the limit, the line feed does not: 100 bytes pass
        // with "\n" but fail with "\r\n". Only the first offender is kept for the message.
        if (s.size() + (mesh.crlf ? 1 : 0) > kLineMax && too_long.empty()) too_long = s;
        text += s;
        text += eol;
    };
    // "Named object: \"" is 15 characters, so the name starts at the 16th; "Tri-mesh,
    // Vertices: " is 20, so the vertex count starts at the 21st and the colon after
    // "Faces" always lies at or after the 25th.
    line("Named object: \"" + mesh.name + "\"");
    // With a one-digit vertex count, the colon after "Faces" is the 32nd character.
    line(format("Tri-mesh, Vertices: %zu     Faces: %zu", mesh.vertices.size(), mesh.faces.size()));
    if (mesh.mapped) line("Mapped");
    line("Vertex list:");
    for (size_t i = 0; i < mesh.vertices.size(); ++i) {
        const AscOutVertex& v = mesh.vertices[i];
        if (mesh.mapped) {
            line(format("Vertex %zu:  X:%f  Y:%f  Z:%f  U:%f  V:%f", i, v.x, v.y, v.z, v.u, v.v));
        } else {
            line(format("Vertex %zu:  X:%f  Y:%f  Z:%f", i, v.x, v.y, v.z));
        }
    }
    line("Face list:");
    for (size_t i = 0; i < mesh.faces.size(); ++i) {
        const AscOutFace& f = mesh.faces[i];
        line(format("Face %zu:    A:%d B:%d C:%d AB:%d BC:%d CA:%d", i, f.a, f.b, f.c, f.ab, f.bc,
                    f.ca));
        // The line carries no face number, so it must directly follow its face; zero is expressed
        // by leaving it out.
        if (f.smoothing != 0) line(format("Smoothing:  %d", f.smoothing));
    }
    if (!too_long.empty()) {
        return fail(error, "line longer than 100 bytes: " + too_long.substr(0, 40) + "...");
    }
    out->assign(text.begin(), text.end());
    return true;
}
