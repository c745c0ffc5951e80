// The scene-export tokenizer: splitting, quoted tokens, the length cut, number reading
// and keyword lookup.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scene/keyframed/keyframed.h"
#include "vfs/vfs.h"

namespace {

// Collects tokens until token_next returns null. It returns a value, so the creation check has to
// be an EXPECT: GoogleTest's ASSERT macros need a void function.
std::vector<std::string> tokens_of(const std::string& text) {
    std::vector<std::string> out;
    Tokenizer* t = tokenizer_create(text.c_str());
    EXPECT_NE(t, nullptr);
    // Room for the longest token plus its terminator, the size that token_next and token_peek are
    // given throughout these tests.
    char buf[ASE_TOKEN_MAX + 1];
    while (token_next(t, buf) != nullptr) out.emplace_back(buf);
    tokenizer_free(t);
    return out;
}

struct SplitCase {
    const char* text;
    std::vector<std::string> tokens;
};

// Quotes stay part of the token, so a reader can tell a quoted text from a bare word. Blanks and
// line breaks inside quotes do not split.
TEST(Tokenizer, SplitsAtBlanksAndKeepsQuotedTokensWhole) {
    const SplitCase cases[] = {
        {"", {}},
        {" \t\r\n ", {}},
        {"a  b\tc\r\nd", {"a", "b", "c", "d"}},
        {"*BITMAP \"C:\\my maps\\wall 1.jpg\" *UVW_ANGLE",
         {"*BITMAP", "\"C:\\my maps\\wall 1.jpg\"", "*UVW_ANGLE"}},
        // Characters glued to either quote are tokens of their own.
        {"abc\"def ghi\"jkl", {"abc", "\"def ghi\"", "jkl"}},
        {"\"a\"\"b\"", {"\"a\"", "\"b\""}},
        {"\"\" x", {"\"\"", "x"}},
        {"\"line\nbreak\"", {"\"line\nbreak\""}},
        // A quote that is never closed ends the stream.
        {"x \"unterminated y z", {"x"}},
        {"x y\"", {"x", "y"}},
    };
    for (const SplitCase& c : cases) {
        EXPECT_EQ(tokens_of(c.text), c.tokens) << "text: " << c.text;
    }
}

TEST(Tokenizer, LongTokensAreCutWithoutOverflow) {
    const std::string plain(300, 'p');
    // This is 343 characters long with its quotes. The cut at 255 keeps the opening quote, 140 q,
    // the blank and 113 r, and loses the closing quote.
    const std::string quoted = "\"" + std::string(140, 'q') + " " + std::string(200, 'r') + "\"";
    auto toks = tokens_of(plain + " " + quoted + " next");
    ASSERT_EQ(toks.size(), 3u);
    EXPECT_EQ(toks[0], std::string(255, 'p'));
    EXPECT_EQ(toks[1], quoted.substr(0, 255));
    // The cut tokens are still consumed to their real end, so no remainder turns up as an extra
    // token.
    EXPECT_EQ(toks[2], "next");
}

// Peeking does not advance, so the same token comes back until it is skipped or read.
TEST(Tokenizer, PeekSkipAndExhaustion) {
    Tokenizer* t = tokenizer_create("one two three");
    ASSERT_NE(t, nullptr);
    char buf[ASE_TOKEN_MAX + 1];
    ASSERT_NE(token_peek(t, buf), nullptr);
    EXPECT_STREQ(buf, "one");
    ASSERT_NE(token_peek(t, buf), nullptr);
    EXPECT_STREQ(buf, "one");
    token_skip(t);
    ASSERT_NE(token_next(t, buf), nullptr);
    EXPECT_STREQ(buf, "two");
    // The blank before "three" is still unread: 1 + 5 bytes.
    EXPECT_EQ(token_bytes_left(t), 6u);
    token_skip(t);
    EXPECT_EQ(token_peek(t, buf), nullptr);
    EXPECT_EQ(token_exhausted(t), 0);  // peeking at the end is not a failed read
    // A read past the end yields 0, the same as a real zero, so only the exhausted flag tells them
    // apart.
    EXPECT_EQ(token_int(t), 0);
    EXPECT_EQ(token_exhausted(t), 1);
    tokenizer_free(t);
    EXPECT_EQ(tokenizer_create(nullptr), nullptr);
}

// Any character other than a digit or sign makes the value 0, so "12:" is not 12. Otherwise
// conversion stops where the number ends, as in "3-4", and values out of range are clamped to the
// int32 limits.
TEST(Tokenizer, IntegersAcceptOnlyDigitsAndSigns) {
    const struct {
        const char* token;
        int32_t value;
    } cases[] = {
        {"12", 12},
        {"-7", -7},
        {"+3", 3},
        {"0", 0},
        {"12:", 0},
        {"A:", 0},
        {"1.5", 0},
        {"3-4", 3},
        {"+-3", 0},
        {"-", 0},
        {"99999999999", 2147483647},
        {"-99999999999", -2147483647 - 1},
        {"\"5\"", 0},
    };
    for (const auto& c : cases) {
        Tokenizer* t = tokenizer_create(c.token);
        EXPECT_EQ(token_int(t), c.value) << c.token;
        tokenizer_free(t);
    }
}

// Unlike integers, a float keeps its valid prefix, so "1.25x" gives 1.25. "1e50" does not fit a
// float and becomes 0, like nan and inf.
TEST(Tokenizer, FloatsFollowScanfRulesAndRejectNonFinite) {
    const struct {
        const char* token;
        float value;
    } cases[] = {
        {"1.5", 1.5f}, {"-2e3", -2000.0f}, {"0.0000", 0.0f}, {"1.25x", 1.25f}, {"abc", 0.0f},
        {"nan", 0.0f}, {"inf", 0.0f},      {"1e50", 0.0f},   {"42", 42.0f},    {"-0.5", -0.5f},
    };
    for (const auto& c : cases) {
        Tokenizer* t = tokenizer_create(c.token);
        EXPECT_EQ(token_float(t), c.value) << c.token;
        tokenizer_free(t);
    }
}

// Positions count from 1 because 0 means not found. Only whole words match, so neither a prefix
// nor an extension of a listed keyword is accepted.
TEST(Tokenizer, KeywordIndexIsExactAndOneBased) {
    const char* list = "*SCENE *MATERIAL_LIST *CAMERAOBJECT";
    EXPECT_EQ(keyword_index("*SCENE", list), 1);
    EXPECT_EQ(keyword_index("*CAMERAOBJECT", list), 3);
    EXPECT_EQ(keyword_index("*scene", list), 0);
    EXPECT_EQ(keyword_index("*MATERIAL", list), 0);
    EXPECT_EQ(keyword_index("*MATERIAL_LIST_X", list), 0);
    EXPECT_EQ(keyword_index("", list), 0);
    EXPECT_EQ(keyword_index("*SCENE", ""), 0);
}

TEST(Tokenizer, FreeReleasesEverything) {
    const uint32_t live = mem_live_blocks();
    Tokenizer* t = tokenizer_create("a b c");
    ASSERT_NE(t, nullptr);
    // Shows that the tokenizer's memory is counted at all; without this, the final comparison
    // could pass trivially.
    EXPECT_GT(mem_live_blocks(), live);
    tokenizer_free(t);
    EXPECT_EQ(mem_live_blocks(), live);
}

}  // namespace
