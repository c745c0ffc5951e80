// Fuzz target of the content validation: the first byte picks the pack name (and so the
// decoder and the rules), the rest is the file. Every input must be judged without a
// crash, a hang or a read outside the input.
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "content/validate.h"

namespace {

// One name per reader and per rule with checks of its own.
const char* const kNames[] = {
    "loadpic.pcx",          "lillget1.tga",      "qube/flare2.gif",   "qube/envmap.jpg",
    "radblur/coding.scx",   "magnet/rost.pcx",   "intro/torus.lwo",   "lobj/sph_hol.lwo",
    "tessel/mirror.asc",    "tessel/star1.asc",  "tarnwick.xm",       "endpart.xm",
    "hidden/mod0.mod",      "hidden/scrtxt.txt", "hidden/ulvo.txt",   "tessel/phong.bin",
    "3dscene/finaljpg.ase", "radblur/text.scx",  "galaxy/ostrak.pcx", "endp/endscr.pcx",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const char* name = kNames[data[0] % std::size(kNames)];
    std::map<std::string, Bytes> files{{name, Bytes(data + 1, data + size)}};
    (void)content_validate(files, false);
    (void)content_validate_readme(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    return 0;
}
