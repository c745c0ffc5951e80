// Tracked memory and the pseudo-random generator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

#include "vfs/vfs.h"

namespace {

// Taken before any test runs: the generator's first output from its start state.
const int g_first_output = rng_next();

bool all_zero(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    return std::all_of(b, b + n, [](uint8_t v) { return v == 0; });
}

TEST(Memory, BlocksAreZeroFilledAndFreedOnce) {
    const uint32_t live = mem_live_blocks();
    void* p = mem_alloc(10);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(all_zero(p, 10));
    EXPECT_EQ(mem_live_blocks(), live + 1);
    EXPECT_EQ(mem_free(p), 1);
    EXPECT_EQ(mem_free(p), 0);
    EXPECT_EQ(mem_free(nullptr), 0);
    EXPECT_EQ(mem_live_blocks(), live);

    void* empty = mem_alloc(0);  // a zero-size block is still a block that can be freed
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(mem_free(empty), 1);
}

TEST(Memory, ForeignPointersAreRefused) {
    int local = 7;
    auto* p = static_cast<uint8_t*>(mem_alloc(16384));
    ASSERT_NE(p, nullptr);
    p[0] = 0x5A;
    const uint32_t live = mem_live_blocks();
    EXPECT_EQ(mem_free(&local), 0);
    EXPECT_EQ(mem_realloc(&local, 64), nullptr);
    // Inside the block but on another chain than its start: the lookup cannot see it.
    for (size_t offset : {size_t{1}, size_t{16}, size_t{8191}, size_t{8193}}) {
        EXPECT_EQ(mem_free(p + offset), 0) << offset;
        EXPECT_EQ(mem_realloc(p + offset, 64), nullptr) << offset;
    }
    EXPECT_EQ(local, 7);
    EXPECT_EQ(p[0], 0x5A);
    EXPECT_EQ(mem_live_blocks(), live);
    EXPECT_EQ(mem_free(p), 1);
}

// A pointer 8192 bytes (or a multiple) into a block shares the start's chain, and the
// block's range holds it: freeing it releases the whole block (once); resizing it resizes
// the block and returns the block's new start. The end of the block is outside its range.
TEST(Memory, InteriorPointerOnTheStartsChainFindsItsBlock) {
    const uint32_t live = mem_live_blocks();
    auto* p = static_cast<uint8_t*>(mem_alloc(3 * 8192));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(mem_free(p + 3 * 8192), 0);  // one past the end
    EXPECT_EQ(mem_free(p + 8192), 1);
    EXPECT_EQ(mem_live_blocks(), live);
    EXPECT_EQ(mem_free(p), 0);  // already released
    EXPECT_EQ(mem_free(p + 16384), 0);

    auto* q = static_cast<uint8_t*>(mem_alloc(2 * 8192 + 8));
    ASSERT_NE(q, nullptr);
    q[0] = 0x11;
    q[16391] = 0x22;  // the last byte
    auto* r = static_cast<uint8_t*>(mem_realloc(q + 16384, 4 * 8192));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r[0], 0x11);
    EXPECT_EQ(r[16391], 0x22);
    EXPECT_TRUE(all_zero(r + 16392, 4 * 8192 - 16392));
    EXPECT_EQ(mem_live_blocks(), live + 1);
    EXPECT_EQ(mem_free(r + 3 * 8192), 1);  // inside the grown range now
    EXPECT_EQ(mem_live_blocks(), live);
}

TEST(Memory, ReallocKeepsContentsAndZeroesGrowth) {
    auto* p = static_cast<uint8_t*>(mem_realloc(nullptr, 16));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(all_zero(p, 16));
    std::iota(p, p + 16, uint8_t{1});

    p = static_cast<uint8_t*>(mem_realloc(p, 64));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(p[i], i + 1);
    EXPECT_TRUE(all_zero(p + 16, 48));

    // Shrinking records the new size, so growing again zeroes from there.
    std::memset(p, 0xEE, 64);
    p = static_cast<uint8_t*>(mem_realloc(p, 8));
    ASSERT_NE(p, nullptr);
    p = static_cast<uint8_t*>(mem_realloc(p, 32));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[7], 0xEE);
    EXPECT_TRUE(all_zero(p + 8, 24));
    EXPECT_EQ(mem_free(p), 1);
}

TEST(Memory, ManyBlocksFreeInAnyOrder) {
    const uint32_t live = mem_live_blocks();
    std::vector<void*> blocks(20000);
    for (size_t i = 0; i < blocks.size(); ++i) blocks[i] = mem_alloc(static_cast<uint32_t>(i % 97));
    EXPECT_EQ(mem_live_blocks(), live + blocks.size());
    std::shuffle(blocks.begin(), blocks.end(), std::mt19937(5));
    int freed = 0;
    for (void* b : blocks) freed += mem_free(b);
    EXPECT_EQ(freed, 20000);
    EXPECT_EQ(mem_live_blocks(), live);
}

TEST(Memory, CopyAndFillHelpers) {
    uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(mem_copy(nullptr, bytes, 4), 0);
    EXPECT_EQ(mem_copy(bytes, nullptr, 4), 0);
    EXPECT_EQ(mem_copy(bytes + 2, bytes, 4), 1);  // overlapping, forwards
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 8),
              (std::vector<uint8_t>{1, 2, 1, 2, 3, 4, 7, 8}));

    EXPECT_EQ(mem_set(nullptr, 0, 3), 0);
    EXPECT_EQ(mem_set(bytes, 0x1AB, 3), 1);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), (std::vector<uint8_t>{0xAB, 0xAB, 0xAB, 2}));

    uint32_t words[5] = {10, 20, 30, 40, 50};
    EXPECT_EQ(mem_copy_words(words, words + 1, 4), 1);  // overlapping, backwards
    EXPECT_EQ(std::vector<uint32_t>(words, words + 5), (std::vector<uint32_t>{20, 30, 40, 50, 50}));
    EXPECT_EQ(mem_copy_words(nullptr, words, 1), 0);

    uint8_t raw[13] = {};
    EXPECT_EQ(mem_fill_words(raw + 1, 0x04030201, 3), 1);  // destination need not be aligned
    EXPECT_EQ(std::vector<uint8_t>(raw, raw + 13),
              (std::vector<uint8_t>{0, 1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4}));
    EXPECT_EQ(mem_fill_words(nullptr, 0, 1), 0);
}

TEST(Random, StartsFromStateOne) {
    EXPECT_EQ(g_first_output, 41);
    rng_seed(1);
    EXPECT_EQ(rng_next(), 41);
    EXPECT_EQ(rng_next(), 18467);
    EXPECT_EQ(rng_next(), 6334);
}

TEST(Random, SeedRestartsTheSequenceAndStaysIn15Bits) {
    rng_seed(0xDEADBEEF);
    std::vector<int> first;
    for (int i = 0; i < 1000; ++i) first.push_back(rng_next());
    EXPECT_TRUE(
        std::all_of(first.begin(), first.end(), [](int v) { return v >= 0 && v <= 32767; }));
    EXPECT_GT(*std::max_element(first.begin(), first.end()), 32000);
    rng_seed(0xDEADBEEF);
    for (int v : first) ASSERT_EQ(rng_next(), v);
}

}  // namespace
