// ase writer: formats an AseOutScene as ASCII scene-export text, after checking the rules
// the engine's reader relies on (quoted texts, indices in range, non-zero axes).
#include "formats/ase.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Shortest "%g" text that reads back (strtof) as the same float; -0 is written as 0.
std::string num(float v) {
    // The comparison is true for both signs of zero, so neither reaches "%g", which would print a
    // minus sign for -0.
    if (v == 0.0f) return "0.0";
    char buf[32];
    // Nine significant digits tell any two floats apart, so a finite value finds its match by the
    // last pass at the latest. 0.1f stops at one digit, while the float nearest one third needs
    // eight, 0.33333334, because seven digits read back as its neighbour.
    for (int precision = 1; precision <= 9; ++precision) {
        // "%g" switches to exponent form when the precision is too small for the magnitude, so
        // 100.0f is written as "1e+02", which already reads back equal at one digit.
        std::snprintf(buf, sizeof buf, "%.*g", precision, static_cast<double>(v));
        if (std::strtof(buf, nullptr) == v) break;
    }
    return buf;
}

// Tabs stand only between the three numbers; the caller supplies the separator before and after
// them.
std::string num3(float a, float b, float c) {
    return num(a) + "\t" + num(b) + "\t" + num(c);
}

// A double quote would end the text early in the output, since quoted() escapes nothing, and a
// zero byte is refused too. The limit counts bytes, not characters: 250 pass, 251 fail. An empty
// text passes.
bool text_ok(const std::string& s) {
    return s.size() <= 250 && s.find('"') == std::string::npos && s.find('\0') == std::string::npos;
}

// Adds the quotes and escapes nothing, so it depends on check() having passed the text through
// text_ok() first.
std::string quoted(const std::string& s) {
    return "\"" + s + "\"";
}

// One non-zero component is enough to pass. The axis need not have length 1, because
// write_node_tm() divides by the length; that division is also why an all-zero node axis has to be
// refused.
bool axis_zero(float x, float y, float z) {
    return x == 0.0f && y == 0.0f && z == 0.0f;
}

// Collects the whole export in memory. ase_write() owns the one instance and hands it to the
// helpers in file order, so the order of their calls is the order of the blocks.
struct Writer {
    std::string text;
    // The indent is a number of tabs. Braces are not tracked: each block's writer emits its own
    // opening and closing line at the same indent and its contents one deeper.
    void line(int indent, const std::string& s) {
        text.append(static_cast<size_t>(indent), '\t');
        text += s;
        text += '\n';
    }
};

// Writes the same rotation twice, as matrix rows computed from axis and angle and as the axis and
// angle themselves, so a change to one form has to be made to the other. The axis must not be
// zero. For axis (0, 0, 1) and a quarter turn, c is about 0 and s and t about 1, which gives the
// rows (0, 1, 0), (-1, 0, 0) and (0, 0, 1).
void write_node_tm(Writer& w, int in, const std::string& name, const std::array<float, 3>& pos,
                   const std::array<float, 3>& axis, float angle) {
    // Rows are the images of the x, y and z axes under the rotation, then the pivot.
    float len = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    // The row formulas hold only for a unit axis; any other length would add scale and shear to
    // the rows.
    float x = axis[0] / len, y = axis[1] / len, z = axis[2] / len;
    float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
    float rows[3][3] = {{t * x * x + c, t * x * y + z * s, t * x * z - y * s},
                        {t * x * y - z * s, t * y * y + c, t * y * z + x * s},
                        {t * x * z + y * s, t * y * z - x * s, t * z * z + c}};
    w.line(in, "*NODE_TM {");
    w.line(in + 1, "*NODE_NAME " + quoted(name));
    w.line(in + 1, "*INHERIT_POS 0 0 0");
    for (int r = 0; r < 3; ++r) {
        w.line(in + 1,
               "*TM_ROW" + std::to_string(r) + " " + num3(rows[r][0], rows[r][1], rows[r][2]));
    }
    // The pivot goes out twice, as the matrix's fourth row and again as the position, and both
    // must stay equal.
    w.line(in + 1, "*TM_ROW3 " + num3(pos[0], pos[1], pos[2]));
    w.line(in + 1, "*TM_POS " + num3(pos[0], pos[1], pos[2]));
    // The axis is written as it was given, not as the unit copy used for the rows: (0, 0, 2) stays
    // 2 long.
    w.line(in + 1, "*TM_ROTAXIS " + num3(axis[0], axis[1], axis[2]));
    w.line(in + 1, "*TM_ROTANGLE " + num(angle));
    w.line(in + 1, "*TM_SCALE 1.0\t1.0\t1.0");
    w.line(in + 1, "*TM_SCALEAXIS 0.0\t0.0\t0.0");
    w.line(in + 1, "*TM_SCALEAXISANG 0.0");
    w.line(in, "}");
}

// Keys are written in list order without sorting. This matters most for rotations, where each key
// turns on from the one before it, so a different order gives a different pose.
void write_animation(Writer& w, int in, const std::string& name, const AseOutAnimation& a) {
    if (a.empty()) return;
    w.line(in, "*TM_ANIMATION {");
    w.line(in + 1, "*NODE_NAME " + quoted(name));
    if (!a.position.empty()) {
        w.line(in + 1, "*CONTROL_POS_BEZIER {");
        // Time, value, in and out tangents (unused by the engine: zero) and a flag word.
        for (const AseOutPositionKey& k : a.position) {
            // A key at time 160 and position (1, 0, 2.5) becomes 160, 1, 0.0, 2.5, then six zero
            // tangent values and the flag 0, all separated by tabs.
            w.line(in + 2, "*CONTROL_BEZIER_POS_KEY " + std::to_string(k.time) + "\t" +
                               num3(k.x, k.y, k.z) + "\t0.0\t0.0\t0.0\t0.0\t0.0\t0.0\t0");
        }
        w.line(in + 1, "}");
    }
    if (!a.rotation.empty()) {
        w.line(in + 1, "*CONTROL_ROT_TCB {");
        // Time, axis, angle, then tension, continuity, bias, ease in, ease out (all 0).
        for (const AseOutRotationKey& k : a.rotation) {
            w.line(in + 2, "*CONTROL_TCB_ROT_KEY " + std::to_string(k.time) + "\t" +
                               num3(k.ax, k.ay, k.az) + "\t" + num(k.angle) +
                               "\t0.0\t0.0\t0.0\t0.0\t0.0");
        }
        w.line(in + 1, "}");
    }
    w.line(in, "}");
}

// The counts come before the lists they describe and are taken from the same vectors, so the two
// cannot disagree. The indices in the face lines rely on check() having compared them with the
// vertex list.
void write_mesh(Writer& w, int in, const AseOutObject& o) {
    w.line(in, "*MESH {");
    w.line(in + 1, "*TIMEVALUE 0");
    w.line(in + 1, "*MESH_NUMVERTEX " + std::to_string(o.vertices.size()));
    w.line(in + 1, "*MESH_NUMFACES " + std::to_string(o.faces.size()));
    w.line(in + 1, "*MESH_VERTEX_LIST {");
    for (size_t i = 0; i < o.vertices.size(); ++i) {
        const auto& v = o.vertices[i];
        w.line(in + 2, "*MESH_VERTEX " + std::to_string(i) + "\t" + num3(v[0], v[1], v[2]));
    }
    w.line(in + 1, "}");
    w.line(in + 1, "*MESH_FACE_LIST {");
    for (size_t i = 0; i < o.faces.size(); ++i) {
        const auto& f = o.faces[i];
        char buf[160];
        // The fixed text takes 74 characters; a 64-bit face number adds at most 20 and each index
        // at most 11, so the longest line is 127 characters and fits the buffer. Edge flags,
        // smoothing group and material id are the same for every face.
        std::snprintf(buf, sizeof buf,
                      "*MESH_FACE %zu:\tA: %d B: %d C: %d AB: 1 BC: 1 CA: 1\t*MESH_SMOOTHING 1\t"
                      "*MESH_MTLID 0",
                      i, f[0], f[1], f[2]);
        w.line(in + 2, buf);
    }
    w.line(in + 1, "}");
    // Texture faces decide whether this part exists: texture vertices without any texture face are
    // not written. A texture face belongs to the mesh face with the same number but has its own
    // indices, so one vertex can have different coordinates in different faces.
    if (!o.tfaces.empty()) {
        w.line(in + 1, "*MESH_NUMTVERTEX " + std::to_string(o.tvertices.size()));
        w.line(in + 1, "*MESH_TVERTLIST {");
        for (size_t i = 0; i < o.tvertices.size(); ++i) {
            const auto& v = o.tvertices[i];
            w.line(in + 2, "*MESH_TVERT " + std::to_string(i) + "\t" + num3(v[0], v[1], v[2]));
        }
        w.line(in + 1, "}");
        w.line(in + 1, "*MESH_NUMTVFACES " + std::to_string(o.tfaces.size()));
        w.line(in + 1, "*MESH_TFACELIST {");
        for (size_t i = 0; i < o.tfaces.size(); ++i) {
            const auto& f = o.tfaces[i];
            w.line(in + 2, "*MESH_TFACE " + std::to_string(i) + "\t" + std::to_string(f[0]) + "\t" +
                               std::to_string(f[1]) + "\t" + std::to_string(f[2]));
        }
        w.line(in + 1, "}");
    }
    w.line(in, "}");
}

// Returns the first problem found, or an empty string when the scene can be written. It runs
// before any output is built, and the writers below it repeat none of its tests.
std::string check(const AseOutScene& scene) {
    if (!text_ok(scene.comment)) return "comment: quote or too long";
    for (const AseOutMaterial& m : scene.materials) {
        if (!text_ok(m.name) || !text_ok(m.map_name) || !text_ok(m.bitmap)) {
            return "material " + m.name + ": text with a quote or too long";
        }
    }
    for (const AseOutObject& o : scene.objects) {
        const std::string where = "object " + o.name + ": ";
        if (!text_ok(o.name)) return where + "name with a quote or too long";
        if (axis_zero(o.rot_axis[0], o.rot_axis[1], o.rot_axis[2])) return where + "zero axis";
        for (const auto& f : o.faces) {
            for (int32_t i : f) {
                // The negative test comes first, so the cast to an unsigned type sees only values
                // from 0 up. With three vertices, index 2 passes and 3 fails; with no vertices,
                // any face fails.
                if (i < 0 || static_cast<size_t>(i) >= o.vertices.size()) {
                    return where + "face index out of range";
                }
            }
        }
        if (!o.tfaces.empty() && o.tfaces.size() != o.faces.size()) {
            return where + "texture faces not one per face";
        }
        for (const auto& f : o.tfaces) {
            for (int32_t i : f) {
                if (i < 0 || static_cast<size_t>(i) >= o.tvertices.size()) {
                    return where + "texture face index out of range";
                }
            }
        }
        // A material is required for every object: with an empty material list even the default
        // reference 0 is refused.
        if (o.material < 0 || static_cast<size_t>(o.material) >= scene.materials.size()) {
            return where + "material reference out of range";
        }
        for (const AseOutRotationKey& k : o.animation.rotation) {
            if (axis_zero(k.ax, k.ay, k.az)) return where + "zero rotation key axis";
        }
    }
    // The camera's contents matter only when it will be written; without has_camera they are not
    // looked at.
    if (scene.has_camera) {
        if (!text_ok(scene.camera.name)) return "camera: name with a quote or too long";
        for (const AseOutRotationKey& k : scene.camera.animation.rotation) {
            if (axis_zero(k.ax, k.ay, k.az)) return "camera: zero rotation key axis";
        }
    }
    return "";
}

}  // namespace

// On failure *out keeps its old contents, and on success *error is left alone, so the return value
// is what tells the two apart.
bool ase_write(const AseOutScene& scene, std::vector<uint8_t>* out, std::string* error) {
    std::string problem = check(scene);
    if (!problem.empty()) {
        if (error != nullptr) *error = problem;
        return false;
    }
    Writer w;
    w.line(0, "*3DSMAX_ASCIIEXPORT\t200");
    w.line(0, "*COMMENT " + quoted(scene.comment));
    w.line(0, "*SCENE {");
    // This block is constant and does not follow the scene: keys timed after the last frame do not
    // extend the range. 30 frames per second at 160 ticks each make 4800 ticks per second.
    w.line(1, "*SCENE_FILENAME \"scene\"");
    w.line(1, "*SCENE_FIRSTFRAME 0");
    w.line(1, "*SCENE_LASTFRAME 100");
    w.line(1, "*SCENE_FRAMESPEED 30");
    w.line(1, "*SCENE_TICKSPERFRAME 160");
    w.line(1, "*SCENE_BACKGROUND_STATIC 0.0\t0.0\t0.0");
    w.line(0, "}");
    w.line(0, "*MATERIAL_LIST {");
    w.line(1, "*MATERIAL_COUNT " + std::to_string(scene.materials.size()));
    for (size_t i = 0; i < scene.materials.size(); ++i) {
        const AseOutMaterial& m = scene.materials[i];
        // The number is the material's position in the list, which is the value each object's
        // material reference uses.
        w.line(1, "*MATERIAL " + std::to_string(i) + " {");
        w.line(2, "*MATERIAL_NAME " + quoted(m.name));
        w.line(2, "*MATERIAL_CLASS \"Standard\"");
        w.line(2, "*MATERIAL_AMBIENT 0.1\t0.1\t0.1");
        w.line(2, "*MATERIAL_DIFFUSE 0.8\t0.8\t0.8");
        w.line(2, "*MATERIAL_SHINE 0.1");
        w.line(2, "*MAP_DIFFUSE {");
        w.line(3, "*MAP_NAME " + quoted(m.map_name));
        w.line(3, "*MAP_CLASS \"Bitmap\"");
        w.line(3, "*MAP_SUBNO 1");
        w.line(3, "*MAP_AMOUNT 1.0");
        w.line(3, "*BITMAP " + quoted(m.bitmap));
        w.line(3, "*MAP_TYPE Screen");
        w.line(3, "*UVW_U_OFFSET 0.0");
        w.line(3, "*UVW_V_OFFSET 0.0");
        w.line(3, "*UVW_U_TILING 1.0");
        w.line(3, "*UVW_V_TILING 1.0");
        w.line(3, "*UVW_ANGLE " + num(m.uvw_angle));
        w.line(3, "*BITMAP_FILTER Pyramidal");
        w.line(2, "}");
        w.line(1, "}");
    }
    w.line(0, "}");
    for (const AseOutObject& o : scene.objects) {
        w.line(0, "*GEOMOBJECT {");
        w.line(1, "*NODE_NAME " + quoted(o.name));
        // The node's name is repeated in the transform and animation blocks; passing o.name to
        // both helpers keeps the three equal.
        write_node_tm(w, 1, o.name, o.pivot, o.rot_axis, o.rot_angle);
        write_mesh(w, 1, o);
        w.line(1, "*PROP_MOTIONBLUR 0");
        w.line(1, "*PROP_CASTSHADOW 1");
        w.line(1, "*PROP_RECVSHADOW 1");
        write_animation(w, 1, o.name, o.animation);
        w.line(1, "*MATERIAL_REF " + std::to_string(o.material));
        w.line(0, "}");
    }
    if (scene.has_camera) {
        const AseOutCamera& c = scene.camera;
        w.line(0, "*CAMERAOBJECT {");
        w.line(1, "*NODE_NAME " + quoted(c.name));
        w.line(1, "*CAMERA_TYPE Free");
        // The camera's node block is an identity transform at the origin, as its placement is held
        // only in the key lists. The z axis is passed although the angle is 0, because the helper
        // divides by the axis length.
        write_node_tm(w, 1, c.name, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, 0.0f);
        w.line(1, "*CAMERA_SETTINGS {");
        w.line(2, "*TIMEVALUE 0");
        w.line(2, "*CAMERA_NEAR 0.0");
        w.line(2, "*CAMERA_FAR 1000.0");
        w.line(2, "*CAMERA_FOV 0.7854");
        w.line(2, "*CAMERA_TDIST 160.0");
        w.line(1, "}");
        write_animation(w, 1, c.name, c.animation);
        w.line(0, "}");
    }
    // Replaces whatever *out held; no terminating zero byte is added.
    out->assign(w.text.begin(), w.text.end());
    return true;
}
