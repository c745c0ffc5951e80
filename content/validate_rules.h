// content validation, what its parts share: pack-name matching, number texts, the way a
// file's bytes reach the show's own readers, and the entry point of each kind of data
// (pictures, objects and scenes, music, texts). Internal to content/validate*.cpp.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "content/validate.h"

namespace content_rules {

using Files = std::map<std::string, Bytes>;
using Issues = std::vector<ContentIssue>;

// Pack names compare without case, '\\' as '/'.
char fold(char c);
// Case-insensitive glob over pack names ('\\' matches '/'): '?' one character, '*' any
// run inside one path component, "**" any run including '/', "[a-c]" / "[xy]" classes.
bool match(const char* pattern, const std::string& name);
// The file of that name (without case), or null.
const Bytes* find_file(const Files& files, const std::string& name);

std::string str(int v);
std::string size_text(int w, int h);

// Serves bytes under name through the memory file device of vfs/ and calls read(name)
// while it is current, so that the show's readers load the file as they load it from the
// pack. One file at a time (the readers and the tracked allocator are single-threaded);
// the current device, the readers' pixel limit (lowered to what a damaged header may ask
// for) and the recorded file failure are as before afterwards, and the memory device
// serves no file. The readers write nothing to standard output meanwhile (their notes
// and summaries are switched off, and back on afterwards). reason receives the failure
// the readers noted for the file ("" when none).
void with_show_reader(const std::string& name, const Bytes& bytes,
                      const std::function<void(const char* path)>& read, std::string* reason);

// Reads a 3-plane PCX with the mirror engine's own reader (scene/mirror pcx_rgb_load):
// empty when it loads and gives the very pixels (bytes 0-2) the picture reader gave.
std::string mirror_pcx_disagrees(const Bytes& bytes, const ContentPicture& picture);

// A rule over one file: empty when it holds, else what is wrong.
struct FileRule {
    const char* pattern;
    std::function<std::string(const Bytes&)> check;
};

// Pictures (validate_pictures.cpp): the picture table's rules for one file, the rules over
// several pictures, and the patterns of the pictures the show cannot start without.
void check_picture(const std::string& name, const Bytes& bytes, Issues* out);
void check_picture_groups(const Files& files, Issues* out);
void required_pictures(std::set<std::string>* need);

// Objects and scenes (validate_objects.cpp), music (validate_music.cpp) and texts
// (validate_texts.cpp): their rows of the per-file rules, and the rules over several files.
const std::vector<FileRule>& object_rules();
void check_scene_groups(const Files& files, Issues* out);
const std::vector<FileRule>& music_rules();
const std::vector<FileRule>& text_rules();

}  // namespace content_rules
