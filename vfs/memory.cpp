// Tracked memory: zero-filled blocks from the system heap, each recorded in a chained
// table so that freeing or resizing a pointer this allocator did not hand out is refused
// instead of corrupting the heap. Also the copy and fill helpers with null checks.
#include <cstdlib>
#include <cstring>

#include "vfs/vfs.h"

namespace {

// One live block. Records come from the system heap, separately from the blocks.
struct BlockRecord {
    void* address;
    uint32_t size;   // requested size in bytes
    uint32_t guard;  // bytes reserved past the block; always 0 here
    BlockRecord* next;
};

constexpr uintptr_t kChainMask = 0x1FFF;  // 8192 chains, keyed by the low 13 address bits

struct Memory {
    BlockRecord* chains[kChainMask + 1] = {};  // zero-initialised as a static object
    uint32_t live = 0;
};
Memory g_mem;

BlockRecord*& chain_of(const void* p) {
    return g_mem.chains[reinterpret_cast<uintptr_t>(p) & kChainMask];
}

void push(BlockRecord* record) {
    BlockRecord*& head = chain_of(record->address);
    record->next = head;
    head = record;
}

// Unlinks and returns the record of the block that holds p, or null. Only p's own chain
// is walked (the one of its low 13 bits), and its first record whose range
// [address, address + size + guard) contains p is taken: a block's start always matches
// (a zero-size block too), an interior pointer only when its offset from the start is a
// multiple of 8192, the one case that shares the start's chain.
BlockRecord* unlink(const void* p) {
    const auto at = reinterpret_cast<uintptr_t>(p);
    for (BlockRecord** link = &chain_of(p); *link; link = &(*link)->next) {
        BlockRecord* record = *link;
        const auto start = reinterpret_cast<uintptr_t>(record->address);
        const uintptr_t extent = uintptr_t{record->size} + record->guard;
        if (at == start || (at > start && at - start < extent)) {
            *link = record->next;
            return record;
        }
    }
    return nullptr;
}

}  // namespace

void* mem_alloc(uint32_t size) {
    // A zero-size request still gets a distinct block, so that it can be freed.
    void* block = std::calloc(size ? size : 1, 1);
    if (!block) return nullptr;
    auto* record = static_cast<BlockRecord*>(std::malloc(sizeof(BlockRecord)));
    if (!record) {
        std::free(block);
        return nullptr;
    }
    *record = {block, size, 0, nullptr};
    push(record);
    ++g_mem.live;
    return block;
}

void* mem_realloc(void* block, uint32_t size) {
    if (!block) return mem_alloc(size);
    // The record is looked up before the heap sees the pointer: resizing a foreign
    // pointer would already corrupt the heap. A pointer into a block resizes that block.
    BlockRecord* record = unlink(block);
    if (!record) return nullptr;
    void* resized = std::realloc(record->address, size ? size : 1);
    if (!resized) {
        push(record);  // the old block stays valid and registered
        return nullptr;
    }
    if (size > record->size) {
        std::memset(static_cast<uint8_t*>(resized) + record->size, 0, size - record->size);
    }
    record->address = resized;
    record->size = size;
    push(record);
    return resized;
}

int mem_free(void* block) {
    if (!block) return 0;
    BlockRecord* record = unlink(block);
    if (!record) return 0;
    std::free(record->address);  // the block that holds the pointer, not the pointer itself
    std::free(record);
    --g_mem.live;
    return 1;
}

uint32_t mem_live_blocks() {
    return g_mem.live;
}

int mem_copy(void* dst, const void* src, uint32_t n) {
    if (!dst || !src) return 0;
    std::memmove(dst, src, n);
    return 1;
}

int mem_copy_words(void* dst, const void* src, uint32_t n) {
    if (!dst || !src) return 0;
    std::memmove(dst, src, size_t{n} * 4);
    return 1;
}

int mem_set(void* dst, int value, uint32_t n) {
    if (!dst) return 0;
    std::memset(dst, value & 0xFF, n);
    return 1;
}

int mem_fill_words(void* dst, uint32_t value, uint32_t n) {
    if (!dst) return 0;
    auto* byte = static_cast<uint8_t*>(dst);  // copied bytewise: dst need not be aligned
    for (uint32_t i = 0; i < n; ++i) std::memcpy(byte + size_t{i} * 4, &value, 4);
    return 1;
}
