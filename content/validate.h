// content validation: checks every generated file against what the show's readers accept
// and what its effects demand — formats, sizes read by index or placed without clipping,
// transparency keys, tiling, glows on black, loops, the start picture's progress strip,
// caption masks, mesh and module structure — and reports each broken rule with the file's
// name. The rules are tables keyed by file-name pattern, one file per kind of data
// (validate_pictures.cpp, validate_objects.cpp, validate_music.cpp, validate_texts.cpp);
// a content source that adds a file adds its rows there. Pictures are decoded by the
// show's own readers (validate_readers.cpp), with the few rules on the file's bytes that
// its readers do not check.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "content/registry.h"

// One broken rule: the pack name (or "readme.txt") and the rule with what was measured.
struct ContentIssue {
    std::string path;
    std::string rule;
};

// Checks a whole set of pack files (names relative to the data root). With
// check_required, every file the show cannot start without must be present too.
// Issues come in file-name order, then rule order; an empty result means the set is sound.
std::vector<ContentIssue> content_validate(const std::map<std::string, Bytes>& files,
                                           bool check_required = true);

// Checks the readme beside the pack: LF line ends, no 0 byte, and a first line that is
// not one of the unlock words.
std::vector<ContentIssue> content_validate_readme(const std::string& text);

// The three words that, alone on the first line of readme.txt, switch the show's mode.
extern const char* const kContentUnlockWords[3];

// A picture as the show's reader decodes it: pixels with red in byte 0, green in byte 1,
// blue in byte 2 and the reader's byte 3. For SCX rasters `gray` holds the bytes and px
// their grey pixels. Empty (w == 0) with `error` set when the file is not a valid picture
// of its kind: the reader refuses it ("the show's reader refuses it: ...") or it breaks a
// rule on its bytes that the reader does not check.
struct ContentPicture {
    int w = 0, h = 0;
    std::vector<uint32_t> px;
    std::vector<uint8_t> gray;
    bool lossy = false;  // JPEG: allow coding noise in measured rules
    std::string error;
};
// Decodes by extension (.pcx, .gif, .tga, .jpg/.jpeg, .scx; case-insensitive). Files of
// other kinds give an error "not a picture". The bytes are served to the reader through
// the memory file device; the file layer is left as it was (see validate_rules.h).
ContentPicture content_decode_picture(const std::string& path, const Bytes& bytes);
// True when the name's extension is one of the picture kinds above.
bool content_is_picture(const std::string& path);
