// pack writer: entry data as zlib streams in name order, the directory after the data,
// the trailer last, in the layout of formats/pack.h.
#include "formats/pack.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <limits>

#include "formats/bytes.h"

namespace {

constexpr int kLevel = 9;  // fixed, so that a build always yields the same bytes

bool fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

}  // namespace

bool pack_build(const std::vector<PackEntry>& entries, std::vector<uint8_t>* out,
                std::string* error) {
    // Pointers spare a copy of the entry data; they hold because entries does not change during
    // the call.
    std::vector<const PackEntry*> order;
    std::vector<std::string> keys;
    for (const PackEntry& e : entries) {
        if (e.name.empty()) return fail(error, "empty entry name");
        if (e.name.size() > PACK_NAME_MAX)
            return fail(error, "entry name over 255 bytes: " + e.name);
        // The directory ends a name with a 0 byte, so one inside would cut the name short and
        // misplace the next record.
        if (e.name.find('\0') != std::string::npos) return fail(error, "0 byte in entry name");
        order.push_back(&e);
        keys.push_back(pack_folded(e.name));
    }
    // Sorting puts equal folded names side by side, so one pass finds them: "Data\A" and "data/a"
    // both fold to "data/a". Exact duplicates are caught too. From here on keys no longer matches
    // order by position.
    std::sort(keys.begin(), keys.end());
    const auto twin = std::adjacent_find(keys.begin(), keys.end());
    if (twin != keys.end()) return fail(error, "entry names differ only in case: " + *twin);
    // Compares the names as given, byte by byte, so "B" sorts before "a". Equal names were refused
    // above, so there are no ties and the result does not depend on the order of the input.
    std::sort(order.begin(), order.end(),
              [](const PackEntry* a, const PackEntry* b) { return a->name < b->name; });

    std::vector<uint8_t> pack, directory;
    for (const PackEntry* e : order) {
        if (e->data.size() > std::numeric_limits<int32_t>::max()) {
            return fail(error, "entry over 2 GiB: " + e->name);
        }
        // compressBound gives the worst-case size. The pack grows by that much, compress2 writes
        // straight into the new tail and sets packed to the real length, and the second resize
        // drops the rest.
        uLongf packed = compressBound(e->data.size());
        const size_t offset = pack.size();
        pack.resize(offset + packed);
        if (compress2(pack.data() + offset, &packed, e->data.data(), e->data.size(), kLevel) !=
            Z_OK) {
            return fail(error, "cannot compress " + e->name);
        }
        pack.resize(offset + packed);
        // Tested after each stream, so the offset where the next one starts is known to fit its
        // 32-bit field.
        if (pack.size() > std::numeric_limits<uint32_t>::max())
            return fail(error, "pack over 4 GiB");
        put_le32(directory, static_cast<uint32_t>(offset));
        put_le32(directory, static_cast<uint32_t>(e->data.size()));
        put_le32(directory, static_cast<uint32_t>(packed));
        put_le32(directory, 0);
        // The name is stored unfolded; folding serves only the duplicate check.
        directory.insert(directory.end(), e->name.begin(), e->name.end());
        directory.push_back(0);
    }
    const size_t dir_offset = pack.size();
    if (dir_offset + directory.size() + PACK_TRAILER_SIZE > std::numeric_limits<uint32_t>::max()) {
        return fail(error, "pack over 4 GiB");
    }
    pack.insert(pack.end(), directory.begin(), directory.end());
    // These three words are the 12 bytes of PACK_TRAILER_SIZE. They come last so that they can be
    // found from the file length alone. With no entries the pack is just this trailer, with count
    // 0 and directory offset 0.
    put_le32(pack, PACK_TAG);
    put_le32(pack, static_cast<uint32_t>(order.size()));
    put_le32(pack, static_cast<uint32_t>(dir_offset));
    *out = std::move(pack);
    return true;
}

bool pack_write(const std::string& out_path, const std::vector<PackEntry>& entries,
                std::string* error) {
    std::vector<uint8_t> bytes;
    // The pack is complete in memory before a file is opened, so refused entries leave the disk
    // untouched.
    if (!pack_build(entries, &bytes, error)) return false;
    // Written beside the target and renamed, so a failed write never leaves half a pack.
    const std::string temp = out_path + ".part";
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) return fail(error, "cannot write " + out_path);
    // The result is kept rather than acted on at once, so that the file is closed after a short
    // write too.
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Closing comes first because it flushes buffered bytes and can itself fail. The rename is
    // reached only when both the write and the close succeeded, so a failure before it leaves an
    // existing target as it was.
    if (std::fclose(f) != 0 || !written || std::rename(temp.c_str(), out_path.c_str()) != 0) {
        std::remove(temp.c_str());
        return fail(error, "cannot write " + out_path);
    }
    return true;
}
