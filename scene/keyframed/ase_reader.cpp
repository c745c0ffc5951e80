// ase_reader: reads an ASCII scene export into the AseScene parse tree (materials,
// cameras, geometric objects with meshes and animation, helpers, groups). It does not
// check indices against arrays or load pictures: the scene builder does that.
//
// Supported: the block subset below, read by fixed stepping rules; everything else is
// skipped either token by token (inside material, map, node TM, mesh, object, camera,
// helper and group blocks) or as a whole brace-balanced block (unknown top-level blocks,
// camera settings, mesh normals, unknown animation entries).
// Rejected (the load fails and releases everything): the text ending inside a block, a
// mesh list before its count, a count after its list, a list read twice, a negative count
// or one larger than the rest of the text could hold, a list whose entries run out before
// its count or that goes on after it, groups nested deeper than ASE_MAX_GROUP_DEPTH.
#include <cstdio>
#include <cstring>

#include "scene/keyframed/keyframed.h"
#include "vfs/vfs.h"

namespace {

// State passed by reference through all the block readers. The single tok buffer is overwritten by
// each peek and next, so a keyword has to be compared or turned into an index before another
// reader runs, and text worth keeping must be copied out, as read_text does. The extra byte holds
// the terminator.
struct Reader {
    Tokenizer* tk;
    const char* texture_dir;
    char tok[ASE_TOKEN_MAX + 1];
};

// Shared by every parse in the process rather than held in a Reader, so a change affects all later
// log lines.
bool g_quiet = false;  // ase_set_quiet

void log_line(const char* text) {
    if (!g_quiet) std::fputs(text, stdout);
}

bool is(const char* token, const char* word) {
    return std::strcmp(token, word) == 0;
}

// ---- allocation helpers ---------------------------------------------------------

template <class T>
T* alloc_record() {
    // The readers count on a zeroed record: their failure paths hand half-filled records to the
    // free functions, which need unset pointers to be null and unset counts to be 0. An allocator
    // that left old bytes here would make those paths free garbage.
    return static_cast<T*>(mem_alloc(sizeof(T)));
}

// Appends value, growing the array to the next power of two when it is full (count 0 or
// a power of two), so appending stays linear.
template <class E>
bool push(E*& array, int32_t& count, E value) {
    // On failure neither array nor count changes, so the caller can still release what it holds.
    // The array must have been grown by push alone, because its capacity is not stored but deduced
    // from count.
    if (count < 0) return false;
    // With count 4 the array is full and grows to 8 entries; counts 5, 6 and 7 then store without
    // reallocating, and count 8 grows it to 16.
    if (count == 0 || (count & (count - 1)) == 0) {
        uint64_t capacity = count == 0 ? 1 : static_cast<uint64_t>(count) * 2;
        uint64_t bytes = capacity * sizeof(E);
        // Keeps the cast to 32 bits exact. It also stops count before it can overflow, since at
        // 2^30 entries the doubled capacity is already 2^31 bytes even for one-byte entries.
        if (bytes > 0x7FFFFFFFu) return false;
        void* grown = mem_realloc(array, static_cast<uint32_t>(bytes));
        if (grown == nullptr) return false;
        array = static_cast<E*>(grown);
    }
    array[count++] = value;
    return true;
}

// Copies exactly n characters and adds the terminator itself, so s may go on past n, as it does
// when read_text leaves out a closing quote.
char* text_copy(const char* s, size_t n) {
    auto* out = static_cast<char*>(mem_alloc(static_cast<uint32_t>(n) + 1));
    if (out == nullptr) return nullptr;
    std::memcpy(out, s, n);
    out[n] = 0;
    return out;
}

// ---- release --------------------------------------------------------------------

void free_map(AseMap* m) {
    // Null is accepted here and in the other free functions because optional parts may never have
    // been read, and replace releases a field even when it is still unset.
    if (m == nullptr) return;
    mem_free(m->name);
    mem_free(m->bitmap);
    mem_free(m);
}

void free_material(AseMaterial* m) {
    if (m == nullptr) return;
    mem_free(m->name);
    free_map(m->diffuse);
    mem_free(m);
}

void free_tm(AseNodeTm* tm) {
    if (tm == nullptr) return;
    mem_free(tm->name);
    mem_free(tm);
}

// The key arrays hold plain values, so releasing the three blocks is enough; an empty key list is
// a null pointer with count 0.
void free_animation(AseAnimation* a) {
    if (a == nullptr) return;
    mem_free(a->name);
    mem_free(a->pos_keys);
    mem_free(a->rot_keys);
    mem_free(a->scale_keys);
    mem_free(a);
}

void free_camera(AseCamera* c) {
    if (c == nullptr) return;
    mem_free(c->name);
    free_tm(c->tm);
    free_animation(c->animation);
    mem_free(c);
}

void free_mesh(AseMesh* m) {
    if (m == nullptr) return;
    mem_free(m->vertices);
    mem_free(m->faces);
    mem_free(m->tvertices);
    mem_free(m->tfaces);
    mem_free(m);
}

void free_object(AseGeomObject* o) {
    if (o == nullptr) return;
    mem_free(o->name);
    mem_free(o->parent);
    free_tm(o->tm);
    free_mesh(o->mesh);
    free_animation(o->animation);
    mem_free(o);
}

void free_helper(AseHelper* h) {
    if (h == nullptr) return;
    mem_free(h->name);
    free_tm(h->tm);
    free_animation(h->animation);
    mem_free(h);
}

// Releases the whole subtree, children before the arrays that point to them. The recursion goes no
// deeper than read_group allowed when it built the tree. A partly read group can be passed too,
// because push raises a count only together with storing the item.
void free_group(AseGroup* g) {
    if (g == nullptr) return;
    mem_free(g->name);
    for (int32_t i = 0; i < g->helper_count; ++i) free_helper(g->helpers[i]);
    for (int32_t i = 0; i < g->object_count; ++i) free_object(g->objects[i]);
    for (int32_t i = 0; i < g->group_count; ++i) free_group(g->groups[i]);
    mem_free(g->helpers);
    mem_free(g->objects);
    mem_free(g->groups);
    mem_free(g);
}

// Pushes item, releasing it when the array cannot grow.
template <class E>
bool push_owned(E**& array, int32_t& count, E* item, void (*release)(E*)) {
    // Either way the caller gives up item: it now belongs to the array or has been released, so it
    // must not be touched after a false result.
    if (push(array, count, item)) return true;
    release(item);
    return false;
}

// ---- token helpers --------------------------------------------------------------

bool peek(Reader& r) {
    // Leaves the token pending, so the reader chosen by it starts on its own keyword and steps
    // over that itself.
    return token_peek(r.tk, r.tok) != nullptr;
}

bool next(Reader& r) {
    return token_next(r.tk, r.tok) != nullptr;
}

// Passes no buffer, so the skipped text is not kept in r.tok. A false result means the text ended
// before n tokens were passed.
bool skip(Reader& r, int n = 1) {
    for (int i = 0; i < n; ++i) {
        if (token_next(r.tk, nullptr) == nullptr) return false;
    }
    return true;
}

// Running out is tested once, after all n values, so on failure out may already be partly
// overwritten. Callers then drop the whole record.
bool read_floats(Reader& r, float* out, int n) {
    for (int i = 0; i < n; ++i) out[i] = token_float(r.tk);
    return !token_exhausted(r.tk);
}

bool read_int(Reader& r, int32_t* out) {
    *out = token_int(r.tk);
    return !token_exhausted(r.tk);
}

// Reads the next token as a text value (quotes dropped) into field, replacing any earlier
// value. A quoted token cut at the length limit has lost its closing quote; only the
// quotes actually present are dropped.
bool read_text(Reader& r, char*& field) {
    if (!next(r)) return false;
    const char* s = r.tok;
    size_t n = std::strlen(s);
    // For "Box01" with its quotes, n goes from 7 to 6 to 5 and the copy is Box01. For a token that
    // is just one quote, n becomes 0 and the second test of n keeps s[n - 1] from looking back at
    // the opening quote, which would wrap n below zero.
    if (n > 0 && s[0] == '"') {
        ++s;
        --n;
        if (n > 0 && s[n - 1] == '"') --n;
    }
    // The copy is made before the old value is released, so a failed allocation leaves field valid
    // for the free function that runs later.
    char* copy = text_copy(s, n);
    if (copy == nullptr) return false;
    mem_free(field);
    field = copy;
    return true;
}

// Reads up to the first "{", then to the "}" that closes it.
bool skip_block(Reader& r) {
    for (;;) {
        if (!next(r)) return false;
        if (is(r.tok, "{")) break;
    }
    // Only a token that is exactly one brace counts, so a brace inside a longer token is ignored.
    // For "{ *A { 1 } }" depth runs 1, 2, 1, 0 and the loop ends on the outer brace.
    for (uint32_t depth = 1; depth > 0;) {
        if (!next(r)) return false;
        if (is(r.tok, "{")) ++depth;
        if (is(r.tok, "}")) --depth;
    }
    return true;
}

// The common block body: a "}" ends it; a listed keyword goes to handle(index); any other
// token is skipped by itself. The caller has already stepped over the opening tokens.
template <class F>
bool block_body(Reader& r, const char* keywords, F handle) {
    for (;;) {
        if (!peek(r)) return false;
        // Braces are not counted here: the first "}" seen at this level ends the body. A nested
        // block therefore has to be listed and consumed whole by its handler, which is why camera
        // settings and mesh normals are keywords even though their content is dropped.
        if (is(r.tok, "}")) return skip(r);
        int k = keyword_index(r.tok, keywords);
        if (k == 0) {
            if (!skip(r)) return false;
            continue;
        }
        // The second test catches a handler that reported success although the text ran out under
        // it.
        if (!handle(k) || token_exhausted(r.tk)) return false;
    }
}

// ---- block readers (each returns null on failure, having released its record) ------

AseMap* read_map(Reader& r) {
    AseMap* m = alloc_record<AseMap>();
    if (m == nullptr) return nullptr;
    // The two tokens are the map's own keyword, left pending by read_material, and the opening
    // brace.
    bool ok =
        skip(r, 2) && block_body(r, "*MAP_NAME *BITMAP *UVW_ANGLE", [&](int k) {
            if (!skip(r)) return false;
            if (k == 1) return read_text(r, m->name);
            if (k == 3) return read_floats(r, &m->uvw_angle, 1);
            // Only the bitmap keyword, index 2, gets this far. The picture path in the export is
            // reduced to its file name and placed in texture_dir; with a null or empty texture_dir
            // it is kept as written.
            char* raw = nullptr;
            if (!read_text(r, raw)) return false;
            const char* dir = r.texture_dir == nullptr ? "" : r.texture_dir;
            size_t dir_len = std::strlen(dir);
            char* path = raw;
            if (dir_len > 0) {
                // Both slash kinds count as separators, whatever the platform. With directory
                // "tex", a raw path C:\maps\wood.tga gives base wood.tga and the result
                // tex/wood.tga.
                const char* base = raw;
                for (const char* p = raw; *p; ++p) {
                    if (*p == '/' || *p == '\\') base = p + 1;
                }
                bool slash = dir[dir_len - 1] == '/' || dir[dir_len - 1] == '\\';
                size_t base_len = std::strlen(base);
                // Two bytes beyond the names cover the added slash and the terminator: "tex" and
                // "wood.tga" need 3 + 8 + 2 = 13. One byte stays spare when the directory already
                // ends in a slash.
                path = static_cast<char*>(mem_alloc(static_cast<uint32_t>(dir_len + base_len + 2)));
                if (path != nullptr) {
                    std::snprintf(path, dir_len + base_len + 2, slash ? "%s%s" : "%s/%s", dir,
                                  base);
                }
                // base points into raw, so raw can go only after the path is formatted. Without a
                // directory this branch is not taken and raw itself becomes the stored path.
                mem_free(raw);
                if (path == nullptr) return false;
            }
            mem_free(m->bitmap);
            m->bitmap = path;
            return true;
        });
    if (ok) return m;
    free_map(m);
    return nullptr;
}

AseMaterial* read_material(Reader& r) {
    AseMaterial* m = alloc_record<AseMaterial>();
    if (m == nullptr) return nullptr;
    // The opening tokens are the keyword, the material's index and the brace. The index is only
    // stored; the material's place in the scene array follows the order in the text.
    bool ok = skip(r) && read_int(r, &m->index) && skip(r) &&
              block_body(r, "*MATERIAL_NAME *MAP_DIFFUSE", [&](int k) {
                  if (k == 1) {
                      log_line("Read material name\n");
                      return skip(r) && read_text(r, m->name);
                  }
                  log_line("Read material diffuse map\n");
                  // read_map steps over the pending keyword itself, so there is no skip here. The
                  // earlier map is released only once the new one has been read, and the last map
                  // wins.
                  AseMap* map = read_map(r);
                  if (map == nullptr) return false;
                  free_map(m->diffuse);
                  m->diffuse = map;
                  return true;
              });
    if (ok) return m;
    free_material(m);
    return nullptr;
}

bool read_material_list(Reader& r, AseScene* scene) {
    int32_t count = 0;
    // The three tokens before the number are the list keyword, the opening brace and the count
    // keyword; none of them is compared with an expected word.
    if (!skip(r, 3) || !read_int(r, &count)) return false;
    for (int32_t i = 0; i < count; ++i) {
        AseMaterial* m = read_material(r);
        if (m == nullptr) return false;
        // The array grows one material at a time, so the announced count reserves nothing in
        // advance. Materials stored before a failure belong to the scene and are released with it.
        if (!push_owned(scene->materials, scene->material_count, m, free_material)) {
            return false;
        }
    }
    // The list must end right after its count of materials.
    return next(r) && is(r.tok, "}");
}

AseNodeTm* read_node_tm(Reader& r) {
    AseNodeTm* tm = alloc_record<AseNodeTm>();
    if (tm == nullptr) return nullptr;
    // Defaults for keywords that are absent: an identity matrix with row 3 left at zero, a
    // rotation axis along the third coordinate, and unit scale.
    tm->row[0][0] = tm->row[1][1] = tm->row[2][2] = 1.0f;
    tm->rot_axis[2] = 1.0f;
    for (int i = 0; i < 3; ++i) tm->scale[i] = tm->scale_axis[i] = 1.0f;
    tm->scale_axis_angle = 1.0f;
    bool ok = skip(r, 2) &&
              block_body(r,
                         "*NODE_NAME *TM_ROW0 *TM_ROW1 *TM_ROW2 *TM_ROW3 *TM_POS *TM_ROTAXIS "
                         "*TM_ROTANGLE *TM_SCALE *TM_SCALEAXIS *TM_SCALEAXISANG",
                         [&](int k) {
                             if (!skip(r)) return false;
                             // Records which values came from the text, so a default can be told
                             // from the same value given explicitly. Bit k - 1 follows the keyword
                             // order: the name is bit 0, *TM_ROW0 bit 1, *TM_POS bit 5 and
                             // *TM_SCALEAXISANG bit 10. Reordering the string would change the
                             // meaning of these bits.
                             tm->given |= 1u << (k - 1);
                             switch (k) {
                                 case 1:
                                     return read_text(r, tm->name);
                                 case 2:
                                 case 3:
                                 case 4:
                                 case 5:
                                     // Cases 2 to 5 map to rows 0 to 3, three values each.
                                     return read_floats(r, tm->row[k - 2], 3);
                                 case 6:
                                     return read_floats(r, tm->pos, 3);
                                 case 7:
                                     return read_floats(r, tm->rot_axis, 3);
                                 case 8:
                                     return read_floats(r, &tm->rot_angle, 1);
                                 case 9:
                                     return read_floats(r, tm->scale, 3);
                                 case 10:
                                     return read_floats(r, tm->scale_axis, 3);
                                 default:
                                     return read_floats(r, &tm->scale_axis_angle, 1);
                             }
                         });
    if (ok) return tm;
    free_tm(tm);
    return nullptr;
}

// A control block of key lines: every entry up to the closing brace is a keyword (whatever
// it says), the integer time and `values` floats. The list replaces any earlier one.
bool read_key_list(Reader& r, AseKey*& keys, int32_t& count, int values) {
    // Keys are collected in a local list and handed over only when the closing brace is reached,
    // so a failure leaves the earlier list of the record intact and still owned by it.
    AseKey* list = nullptr;
    int32_t n = 0;
    bool ok = skip(r, 2);
    while (ok) {
        if (!next(r)) {
            ok = false;
            break;
        }
        if (is(r.tok, "}")) break;
        AseKey key{};
        // Each entry takes exactly 2 + values tokens, and nothing realigns the reading. With
        // values 3 that is five tokens; a sixth on the line would be taken as the next entry's
        // keyword and shift everything after it. values must also fit in key.values; slots beyond
        // it stay zero.
        ok = read_int(r, &key.time) && read_floats(r, key.values, values) && push(list, n, key);
    }
    if (!ok) {
        mem_free(list);
        return false;
    }
    mem_free(keys);
    keys = list;
    count = n;
    return true;
}

// Has its own loop instead of block_body because an unlisted entry here is skipped as a whole
// block, so that its closing brace is not mistaken for the end of the animation.
AseAnimation* read_animation(Reader& r) {
    AseAnimation* a = alloc_record<AseAnimation>();
    if (a == nullptr) return nullptr;
    bool ok = skip(r, 2);
    while (ok) {
        if (!peek(r)) {
            ok = false;
            break;
        }
        if (is(r.tok, "}")) {
            ok = skip(r);
            break;
        }
        switch (keyword_index(r.tok,
                              "*NODE_NAME *CONTROL_POS_BEZIER *CONTROL_ROT_TCB "
                              "*CONTROL_SCALE_BEZIER")) {
            case 1:
                ok = skip(r) && read_text(r, a->name);
                break;
            case 2:
                ok = read_key_list(r, a->pos_keys, a->pos_count, ASE_POS_KEY_VALUES);
                break;
            case 3:
                ok = read_key_list(r, a->rot_keys, a->rot_count, ASE_ROT_KEY_VALUES);
                break;
            case 4:
                ok = read_key_list(r, a->scale_keys, a->scale_count, ASE_SCALE_KEY_VALUES);
                break;
            default:
                ok = skip_block(r);
                break;
        }
    }
    if (ok) return a;
    free_animation(a);
    return nullptr;
}

// Replaces *field by the record read with reader (the last one of a block wins).
template <class T>
bool replace(T*& field, T* value, void (*release)(T*)) {
    // The new record is read before this function runs, since it is an argument, so a failed read
    // leaves the old record in field, to be released with its owner.
    if (value == nullptr) return false;
    release(field);
    field = value;
    return true;
}

AseCamera* read_camera(Reader& r) {
    AseCamera* c = alloc_record<AseCamera>();
    if (c == nullptr) return nullptr;
    bool ok = skip(r, 2) &&
              block_body(
                  r, "*NODE_NAME *CAMERA_TYPE *NODE_TM *CAMERA_SETTINGS *TM_ANIMATION", [&](int k) {
                      switch (k) {
                          case 1:
                              return skip(r) && read_text(r, c->name);
                          case 2:
                              // Steps over the keyword and its one value; the camera type is not
                              // kept.
                              return skip(r, 2);
                          case 3:
                              return replace(c->tm, read_node_tm(r), free_tm);
                          case 4:
                              return skip_block(r);
                          default:
                              return replace(c->animation, read_animation(r), free_animation);
                      }
                  });
    if (ok) return c;
    free_camera(c);
    return nullptr;
}

// Checks a list count before its array is allocated: not negative and not more entries
// than the rest of the text could hold at `tokens` tokens (one character and one
// separator each) per entry.
bool count_plausible(const Reader& r, int32_t count, uint32_t tokens) {
    if (count < 0) return false;
    // The last entry needs no separator after it, hence the + 1. With 29 characters left and 5
    // tokens per entry, (29 + 1) / 10 allows 3 entries. This ties the size of the allocation to
    // the size of the text, so a short text cannot request a huge array.
    uint64_t room = (static_cast<uint64_t>(token_bytes_left(r.tk)) + 1) / (2 * tokens);
    return static_cast<uint64_t>(count) <= room;
}

// Entry keyword of the next list entry; a "}" here means the list is shorter than its
// count.
bool entry_start(Reader& r) {
    return next(r) && !is(r.tok, "}");
}

bool list_end(Reader& r) {
    return next(r) && is(r.tok, "}");
}

// count must already have passed count_plausible, because a negative one would turn into a huge
// unsigned value here.
void* alloc_array(int32_t count, uint32_t entry_bytes) {
    uint64_t bytes = static_cast<uint64_t>(count) * entry_bytes;
    if (bytes > 0x7FFFFFF0u) return nullptr;
    // An empty list still gets one byte, so a null result can only mean failure to the callers.
    return mem_alloc(bytes == 0 ? 1 : static_cast<uint32_t>(bytes));
}

// A list of `count` entries "keyword number f0 f1 f2" (floats or integers).
template <class V>
bool read_triple_list(Reader& r, int32_t count, V*& out, V (*read_one)(Tokenizer*)) {
    if (!count_plausible(r, count, 5)) return false;
    // Stored straight into the mesh, so when a later step fails, free_mesh in read_mesh releases
    // the array.
    out = static_cast<V*>(alloc_array(count, 3 * sizeof(V)));
    if (out == nullptr || !skip(r, 2)) return false;
    for (int32_t i = 0; i < count; ++i) {
        // The entry's own number is skipped: entry i of the text fills out[3 * i] to out[3 * i +
        // 2], whatever number it carries.
        if (!entry_start(r) || !skip(r)) return false;
        for (int j = 0; j < 3; ++j) out[3 * i + j] = read_one(r.tk);
        if (token_exhausted(r.tk)) return false;
    }
    return list_end(r);
}

bool read_face_list(Reader& r, AseMesh* m) {
    // The 14 tokens are the keyword, the face number, three corners of label and index, and three
    // edge flags of label and value: 2 + 6 + 6.
    if (!count_plausible(r, m->face_count, 14)) return false;
    m->faces = static_cast<AseFace*>(alloc_array(m->face_count, sizeof(AseFace)));
    if (m->faces == nullptr || !skip(r, 2)) return false;
    for (int32_t i = 0; i < m->face_count; ++i) {
        AseFace& f = m->faces[i];
        if (!entry_start(r) || !skip(r)) return false;  // "*MESH_FACE" and "i:"
        int32_t* corner[3] = {&f.a, &f.b, &f.c};
        for (int j = 0; j < 3; ++j) {
            // The label before each corner is skipped unread, so corners are taken by position.
            if (!skip(r) || !read_int(r, corner[j])) return false;
        }
        for (int j = 0; j < 3; ++j) {
            int32_t flag = 0;
            if (!skip(r) || !read_int(r, &flag)) return false;
            // Any nonzero flag sets bit j, so flags 1, 0, 1 give edges 5. Bits are only ever
            // added, which needs the array to start out zeroed.
            if (flag != 0) f.edges |= 1u << j;
        }
        // Steps over smoothing groups, material ids and anything else of this face.
        for (;;) {
            // Peeking leaves the next *MESH_FACE for entry_start, or the closing brace for
            // list_end, whichever follows.
            if (!peek(r)) return false;
            if (is(r.tok, "*MESH_FACE") || is(r.tok, "}")) break;
            if (!skip(r)) return false;
        }
    }
    return list_end(r);
}

// Gives read_triple_list a reader whose return type matches the float arrays; read_int_token does
// the same for the texture faces.
float read_float_token(Tokenizer* tk) {
    return token_float(tk);
}
int32_t read_int_token(Tokenizer* tk) {
    return token_int(tk);
}

AseMesh* read_mesh(Reader& r) {
    AseMesh* m = alloc_record<AseMesh>();
    if (m == nullptr) return nullptr;
    // Per list (vertices, faces, texture vertices, texture faces): count seen, list seen.
    bool counted[4] = {};
    bool listed[4] = {};
    // Indexed like counted and listed, so one handler can serve all four count keywords.
    int32_t* counts[4] = {&m->vertex_count, &m->face_count, &m->tvertex_count, &m->tface_count};
    bool ok =
        skip(r, 2) &&
        block_body(
            r,
            "*MESH_NUMVERTEX *MESH_NUMFACES *MESH_VERTEX_LIST *MESH_FACE_LIST "
            "*MESH_NUMTVERTEX *MESH_TVERTLIST *MESH_NUMTVFACES *MESH_TFACELIST "
            "*MESH_NORMALS",
            [&](int k) {
                // Both tables are indexed by keyword number: kList gives the list a keyword
                // belongs to, kIsCount whether it is that list's count. Keyword 6,
                // *MESH_TVERTLIST, maps to list 2 and is not a count. Slots 0 and 9 are never used
                // as lists, since unlisted words do not reach the handler and 9 returns first. A
                // new keyword needs an entry in both tables.
                static constexpr int kList[10] = {-1, 0, 1, 0, 1, 2, 2, 3, 3, -1};
                static constexpr bool kIsCount[10] = {false, true,  true, false, false,
                                                      true,  false, true, false, false};
                if (k == 9) return skip_block(r);
                int list = kList[k];
                if (kIsCount[k]) {
                    // The count doubles as the length of the allocated array, so it may not change
                    // once the list is read. Before that a repeated count is accepted and the last
                    // one holds.
                    if (listed[list]) return false;  // would disagree with it
                    counted[list] = true;
                    return skip(r) && read_int(r, counts[list]);
                }
                if (!counted[list] || listed[list]) return false;
                listed[list] = true;
                switch (list) {
                    case 0:
                        return read_triple_list(r, m->vertex_count, m->vertices, read_float_token);
                    case 1:
                        return read_face_list(r, m);
                    case 2:
                        return read_triple_list(r, m->tvertex_count, m->tvertices,
                                                read_float_token);
                    default:
                        return read_triple_list(r, m->tface_count, m->tfaces, read_int_token);
                }
            });
    if (!ok) {
        free_mesh(m);
        return nullptr;
    }
    for (int i = 0; i < 4; ++i) {
        // A count whose list never came is reset, so a mesh that leaves here has no positive count
        // beside a null array.
        if (!listed[i]) *counts[i] = 0;
    }
    return m;
}

AseGeomObject* read_object(Reader& r) {
    AseGeomObject* o = alloc_record<AseGeomObject>();
    if (o == nullptr) return nullptr;
    bool ok =
        skip(r, 2) &&
        block_body(r, "*NODE_NAME *NODE_TM *MESH *MATERIAL_REF *NODE_PARENT *TM_ANIMATION",
                   [&](int k) {
                       switch (k) {
                           case 1:
                               return skip(r) && read_text(r, o->name);
                           case 2:
                               return replace(o->tm, read_node_tm(r), free_tm);
                           case 3:
                               // read_mesh builds a complete new mesh each time, so a second mesh
                               // block replaces the first rather than adding to it.
                               return replace(o->mesh, read_mesh(r), free_mesh);
                           case 4:
                               return skip(r) && read_int(r, &o->material);
                           case 5:
                               return skip(r) && read_text(r, o->parent);
                           default:
                               return replace(o->animation, read_animation(r), free_animation);
                       }
                   });
    if (ok) return o;
    free_object(o);
    return nullptr;
}

AseHelper* read_helper(Reader& r) {
    AseHelper* h = alloc_record<AseHelper>();
    if (h == nullptr) return nullptr;
    bool ok = skip(r, 2) && block_body(r,
                                       "*NODE_NAME *HELPER_CLASS *NODE_TM *BOUNDINGBOX_MIN "
                                       "*BOUNDINGBOX_MAX *TM_ANIMATION",
                                       [&](int k) {
                                           switch (k) {
                                               case 1:
                                                   return skip(r) && read_text(r, h->name);
                                               case 2:
                                                   // The class is a single value that is stepped over
                                                   // together with its keyword and not stored.
                                                   return skip(r, 2);
                                               case 3:
                                                   return replace(h->tm, read_node_tm(r), free_tm);
                                               case 4:
                                                   return skip(r) && read_floats(r, h->box_min, 3);
                                               case 5:
                                                   return skip(r) && read_floats(r, h->box_max, 3);
                                               default:
                                                   return replace(h->animation, read_animation(r),
                                                                  free_animation);
                                           }
                                       });
    if (ok) return h;
    free_helper(h);
    return nullptr;
}

AseGroup* read_group(Reader& r, int depth) {
    // Top-level groups start at depth 1, so depth ASE_MAX_GROUP_DEPTH is still read and one more
    // fails the load. The limit bounds the recursion here and in free_group.
    if (depth > ASE_MAX_GROUP_DEPTH) return nullptr;
    AseGroup* g = alloc_record<AseGroup>();
    if (g == nullptr) return nullptr;
    bool ok =
        skip(r) && read_text(r, g->name) && skip(r) &&
        block_body(r, "*HELPEROBJECT *GEOMOBJECT *GROUP", [&](int k) {
            switch (k) {
                case 1: {
                    AseHelper* h = read_helper(r);
                    return h != nullptr && push_owned(g->helpers, g->helper_count, h, free_helper);
                }
                case 2: {
                    AseGeomObject* o = read_object(r);
                    return o != nullptr && push_owned(g->objects, g->object_count, o, free_object);
                }
                default: {
                    // A child that is too deep returns null like any other failure, which unwinds
                    // through every enclosing group, each releasing what it had read.
                    AseGroup* child = read_group(r, depth + 1);
                    return child != nullptr &&
                           push_owned(g->groups, g->group_count, child, free_group);
                }
            }
        });
    if (ok) return g;
    free_group(g);
    return nullptr;
}

bool read_top_level(Reader& r, AseScene* scene) {
    // The text may end only here, between blocks, which is the normal end and gives true. Inside a
    // block the readers report the end as failure.
    while (peek(r)) {
        bool ok = false;
        switch (keyword_index(r.tok,
                              "*SCENE *MATERIAL_LIST *CAMERAOBJECT *GEOMOBJECT *GROUP "
                              "*HELPEROBJECT")) {
            case 1:
                log_line("Read scene information\n");
                ok = skip_block(r);
                break;
            case 2:
                log_line("Read material list\n");
                ok = read_material_list(r, scene);
                break;
            case 3: {
                log_line("Read camera object\n");
                AseCamera* c = read_camera(r);
                ok =
                    c != nullptr && push_owned(scene->cameras, scene->camera_count, c, free_camera);
                break;
            }
            case 4: {
                log_line("Read geom object\n");
                AseGeomObject* o = read_object(r);
                ok =
                    o != nullptr && push_owned(scene->objects, scene->object_count, o, free_object);
                break;
            }
            case 5: {
                log_line("Read group\n");
                AseGroup* g = read_group(r, 1);
                ok = g != nullptr && push_owned(scene->groups, scene->group_count, g, free_group);
                break;
            }
            case 6: {
                log_line("Read helper object");
                AseHelper* h = read_helper(r);
                ok =
                    h != nullptr && push_owned(scene->helpers, scene->helper_count, h, free_helper);
                break;
            }
            default:
                log_line("Read unkown\n");
                ok = skip_block(r);
                break;
        }
        // Records already pushed stay in the scene on failure; ase_parse releases them with it.
        if (!ok || token_exhausted(r.tk)) return false;
    }
    return true;
}

}  // namespace

void ase_set_quiet(int on) {
    g_quiet = on != 0;
}

// Names and paths in the scene are copies, so text and texture_dir are no longer needed once this
// returns. Null means failure, while a text without blocks gives a scene with no records.
AseScene* ase_parse(const char* text, const char* texture_dir) {
    Reader r{};
    r.tk = tokenizer_create(text);
    r.texture_dir = texture_dir;
    if (r.tk == nullptr) return nullptr;
    AseScene* scene = alloc_record<AseScene>();
    if (scene != nullptr) {
        // The export's header line and its comment: four tokens, not interpreted. A text
        // with fewer tokens is an empty scene.
        for (int i = 0; i < 4; ++i) token_skip(r.tk);
        if (!read_top_level(r, scene)) {
            ase_free(scene);
            scene = nullptr;
        }
    }
    tokenizer_free(r.tk);
    return scene;
}

AseScene* ase_read(const char* path, const char* texture_dir) {
    VfsFile* file = vfs_open(path, "rb");
    if (file == nullptr) return nullptr;
    intptr_t size = vfs_size(file);
    char* text = nullptr;
    // The upper limit keeps both size + 1 and the 32-bit casts below in range.
    if (size >= 0 && size < 0x7FFFFFF0) {
        // The extra byte is the terminator that the tokenizer needs, as no length is passed on. It
        // is not written here, so this relies on mem_alloc returning zeroed memory, as
        // alloc_record does.
        text = static_cast<char*>(mem_alloc(static_cast<uint32_t>(size) + 1));
        if (text != nullptr &&
            vfs_read(text, 1, static_cast<int32_t>(size), file) != static_cast<int32_t>(size)) {
            mem_free(text);
            text = nullptr;
        }
    }
    vfs_close(file);
    // Covers a size out of range, a failed allocation and a short read alike; the file has been
    // closed by then in each case.
    if (text == nullptr) return nullptr;
    AseScene* scene = ase_parse(text, texture_dir);
    mem_free(text);
    return scene;
}

// Takes finished scenes as well as those abandoned halfway by ase_parse. Records go before the
// arrays that list them, and every pointer taken from the scene is invalid afterwards.
void ase_free(AseScene* scene) {
    if (scene == nullptr) return;
    for (int32_t i = 0; i < scene->material_count; ++i) free_material(scene->materials[i]);
    for (int32_t i = 0; i < scene->camera_count; ++i) free_camera(scene->cameras[i]);
    for (int32_t i = 0; i < scene->object_count; ++i) free_object(scene->objects[i]);
    for (int32_t i = 0; i < scene->helper_count; ++i) free_helper(scene->helpers[i]);
    for (int32_t i = 0; i < scene->group_count; ++i) free_group(scene->groups[i]);
    mem_free(scene->materials);
    mem_free(scene->cameras);
    mem_free(scene->objects);
    mem_free(scene->helpers);
    mem_free(scene->groups);
    mem_free(scene);
}
