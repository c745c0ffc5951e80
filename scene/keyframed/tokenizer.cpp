// tokenizer: splits a scene-export text into blank-separated and quoted tokens. Knows
// nothing of the export's keywords beyond the word-list lookup.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "scene/keyframed/keyframed.h"
#include "vfs/vfs.h"

struct Tokenizer {
    char* text;       // private zero-terminated copy (mem_alloc)
    uint32_t length;  // bytes before the terminating zero
    uint32_t pos;     // offset of the next unread byte
    int exhausted;    // a read found no token
    char scratch[ASE_TOKEN_MAX + 1];
};

namespace {

bool is_separator(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Finds the token at or after pos. On success copies it (cut to ASE_TOKEN_MAX characters)
// into buffer when buffer is not null and returns the offset just past it; returns -1 at
// the end of the stream (end of text, or a quote that is never closed).
int64_t scan(const Tokenizer* t, uint32_t pos, char* buffer) {
    const char* s = t->text;
    while (pos < t->length && is_separator(s[pos])) ++pos;
    if (pos >= t->length) return -1;
    uint32_t begin = pos;
    uint32_t end;
    if (s[pos] == '"') {
        const void* close = std::memchr(s + pos + 1, '"', t->length - pos - 1);
        if (close == nullptr) return -1;
        end = static_cast<uint32_t>(static_cast<const char*>(close) - s) + 1;
    } else {
        end = pos;
        while (end < t->length && !is_separator(s[end]) && s[end] != '"') ++end;
    }
    if (buffer != nullptr) {
        uint32_t n = end - begin;
        if (n > static_cast<uint32_t>(ASE_TOKEN_MAX)) n = ASE_TOKEN_MAX;
        std::memcpy(buffer, s + begin, n);
        buffer[n] = 0;
    }
    return end;
}

}  // namespace

Tokenizer* tokenizer_create(const char* text) {
    if (text == nullptr) return nullptr;
    size_t length = std::strlen(text);
    if (length >= 0xFFFFFFFFu - sizeof(Tokenizer)) return nullptr;
    auto* t = static_cast<Tokenizer*>(mem_alloc(sizeof(Tokenizer)));
    if (t == nullptr) return nullptr;
    t->text = static_cast<char*>(mem_alloc(static_cast<uint32_t>(length) + 1));
    if (t->text == nullptr) {
        mem_free(t);
        return nullptr;
    }
    std::memcpy(t->text, text, length);
    t->length = static_cast<uint32_t>(length);
    return t;
}

char* token_next(Tokenizer* t, char* buffer) {
    if (t == nullptr) return nullptr;
    if (buffer == nullptr) buffer = t->scratch;
    int64_t next = scan(t, t->pos, buffer);
    if (next < 0) {
        t->pos = t->length;  // an unclosed quote ends the stream for good
        t->exhausted = 1;
        return nullptr;
    }
    t->pos = static_cast<uint32_t>(next);
    return buffer;
}

char* token_peek(Tokenizer* t, char* buffer) {
    if (t == nullptr || buffer == nullptr) return nullptr;
    return scan(t, t->pos, buffer) < 0 ? nullptr : buffer;
}

void token_skip(Tokenizer* t) {
    token_next(t, nullptr);
}

int32_t token_int(Tokenizer* t) {
    if (t == nullptr || token_next(t, t->scratch) == nullptr) return 0;
    const char* s = t->scratch;
    for (const char* p = s; *p; ++p) {
        if (!((*p >= '0' && *p <= '9') || *p == '+' || *p == '-')) return 0;
    }
    // One optional sign, then digits up to the first other character (so "3-4" is 3 and
    // "+-3" is 0); saturated instead of overflowing.
    bool negative = false;
    if (*s == '+' || *s == '-') negative = *s++ == '-';
    int64_t value = 0;
    for (; *s >= '0' && *s <= '9'; ++s) {
        value = value * 10 + (*s - '0');
        if (value > 0x80000000LL) value = 0x80000000LL;
    }
    if (negative) value = -value;
    if (value > 0x7FFFFFFFLL) value = 0x7FFFFFFFLL;
    return static_cast<int32_t>(value);
}

float token_float(Tokenizer* t) {
    if (t == nullptr || token_next(t, t->scratch) == nullptr) return 0.0f;
    char* end = nullptr;
    errno = 0;
    float value = std::strtof(t->scratch, &end);
    if (end == t->scratch || !std::isfinite(value)) return 0.0f;
    return value;
}

int keyword_index(const char* token, const char* list) {
    if (token == nullptr || list == nullptr) return 0;
    size_t n = std::strlen(token);
    int index = 1;
    const char* p = list;
    while (*p) {
        while (*p == ' ') ++p;
        if (!*p) break;
        const char* word = p;
        while (*p && *p != ' ') ++p;
        if (static_cast<size_t>(p - word) == n && std::memcmp(word, token, n) == 0) {
            return index;
        }
        ++index;
    }
    return 0;
}

int token_exhausted(const Tokenizer* t) {
    return t == nullptr ? 1 : t->exhausted;
}

uint32_t token_bytes_left(const Tokenizer* t) {
    return t == nullptr ? 0 : t->length - t->pos;
}

void tokenizer_free(Tokenizer* t) {
    if (t == nullptr) return;
    mem_free(t->text);
    mem_free(t);
}
