// The i_cube's two face loops as the show decodes them: each picture's detail moves on to
// the next (most of the change between neighbouring pictures is explained by shifting
// small blocks a few texels) while the loop's mean brightness hardly varies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "content/registry.h"
#include "content/validate.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kSize = 256;
// Every picture has a steel frame (kFrame texels) and an inner shadow that do not move:
// brightness is measured inside the frame, motion inside the shadow too.
constexpr int kFrame = 10;
constexpr int kInset = 24;
constexpr int kBlock = 16;
constexpr int kReach = 8;  // the largest shift (texels, both axes) a block is tried at

// One picture as luma rows (Rec. 601 weights on the decoded red, green and blue bytes).
using Luma = std::vector<float>;

Luma luma_of(const ContentPicture& p) {
    Luma out(p.px.size());
    for (size_t k = 0; k < p.px.size(); ++k) {
        const uint32_t v = p.px[k];
        out[k] = 0.299f * (v & 255) + 0.587f * ((v >> 8) & 255) + 0.114f * ((v >> 16) & 255);
    }
    return out;
}

float at(const Luma& l, int x, int y) {
    return l[static_cast<size_t>(y) * kSize + x];
}

struct Motion {
    double light;     // mean luma of the first picture inside its frame
    double change;    // mean absolute luma change from the first picture to the second
    double residual;  // the same after moving each block of the first by its best shift
};

// Compares two pictures inside the frame: the plain change, and what is left of it when
// each 16 × 16 block of the later picture is matched against the earlier one shifted by
// up to kReach texels (the shift giving the smallest difference wins).
Motion compare(const Luma& a, const Luma& b) {
    Motion m{0, 0, 0};
    int framed = 0, pixels = 0;
    for (int y = kFrame; y < kSize - kFrame; ++y)
        for (int x = kFrame; x < kSize - kFrame; ++x) {
            m.light += at(a, x, y);
            ++framed;
        }
    for (int y = kInset; y < kSize - kInset; ++y)
        for (int x = kInset; x < kSize - kInset; ++x) {
            m.change += std::fabs(at(b, x, y) - at(a, x, y));
            ++pixels;
        }
    int blocks = 0;
    for (int by = kInset; by + kBlock <= kSize - kInset; by += kBlock)
        for (int bx = kInset; bx + kBlock <= kSize - kInset; bx += kBlock) {
            double best = 1e30;
            for (int dy = -kReach; dy <= kReach; ++dy)
                for (int dx = -kReach; dx <= kReach; ++dx) {
                    double d = 0;
                    for (int y = by; y < by + kBlock; ++y)
                        for (int x = bx; x < bx + kBlock; ++x)
                            d += std::fabs(at(b, x, y) - at(a, x - dx, y - dy));
                    best = std::min(best, d);
                }
            m.residual += best / (kBlock * kBlock);
            ++blocks;
        }
    m.light /= framed;
    m.change /= pixels;
    m.residual /= blocks;
    return m;
}

// The measure of a loop: per neighbouring pair (the last picture to the first included),
// the smallest change, the largest share of the change that no shift explains, and the
// spread (largest minus smallest) of the pictures' mean brightness.
struct LoopMeasure {
    double least_change = 1e30;
    double most_unexplained = 0;
    double light_spread = 0;
    double light = 0;  // the loop's mean brightness
};

LoopMeasure measure(const std::vector<Luma>& loop) {
    LoopMeasure out;
    double lo = 1e30, hi = -1e30;
    for (size_t i = 0; i < loop.size(); ++i) {
        const Motion m = compare(loop[i], loop[(i + 1) % loop.size()]);
        out.least_change = std::min(out.least_change, m.change);
        out.most_unexplained = std::max(out.most_unexplained, m.residual / m.change);
        out.light += m.light / static_cast<double>(loop.size());
        lo = std::min(lo, m.light);
        hi = std::max(hi, m.light);
    }
    out.light_spread = hi - lo;
    return out;
}

// What a face must show: every step changes the picture visibly (a mean luma step of at
// least 6 on 255 inside the shadow), at least 70 % of every step is detail that moves, and
// the pictures' mean brightness spreads over no more than 5 % of the loop's mean.
constexpr double kLeastChange = 6.0;
constexpr double kMostUnexplained = 0.3;
constexpr double kLightSpread = 0.05;  // largest minus smallest, as a share of the mean

// The 32 face pictures exactly as the content source makes them.
std::vector<Luma> loop_of(char set) {
    static const ContentOut made = [] {
        ContentOut out;
        for (const ContentSource& s : content_sources())
            if (std::string(s.name) == "icube_art") s.make(out);
        return out;
    }();
    std::vector<Luma> loop;
    for (int i = 1; i <= 16; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "icube/anim/%c%02d.jpg", set, i);
        const auto it = made.files().find(name);
        if (it == made.files().end()) {
            ADD_FAILURE() << name << " is not made";
            return {};
        }
        const ContentPicture p = content_decode_picture(name, it->second);
        if (p.w != kSize || p.h != kSize) {
            ADD_FAILURE() << name << " decodes to " << p.w << " x " << p.h << ": " << p.error;
            return {};
        }
        loop.push_back(luma_of(p));
    }
    return loop;
}

TEST(IcubeArt, BothLoopsMoveTheirDetailAtASteadyBrightness) {
    for (char set : {'f', 'v'}) {
        SCOPED_TRACE(std::string("set ") + set);
        const std::vector<Luma> loop = loop_of(set);
        ASSERT_EQ(loop.size(), 16u);
        const LoopMeasure m = measure(loop);
        std::printf(
            "set %c: least change %.1f, most unexplained %.2f, brightness %.1f, spread %.1f\n", set,
            m.least_change, m.most_unexplained, m.light, m.light_spread);
        EXPECT_GE(m.least_change, kLeastChange);
        EXPECT_LE(m.most_unexplained, kMostUnexplained);
        EXPECT_LE(m.light_spread, kLightSpread * m.light);
    }
}

// The measure itself on two made-up loops of a striped picture: scrolled by 3 texels a
// picture it is all motion; flashed brighter and darker in place it is all change that no
// shift explains, with a wide brightness spread.
TEST(IcubeArt, TheMeasureTellsMotionFromAPulse) {
    auto stripes = [](int frame, bool scroll) {
        Luma l(kSize * kSize);
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                const double shift = scroll ? 3.0 * frame : 0.0;
                const double wave = std::sin(2 * kPi * (x + 0.5 * y - shift) / 48.0);
                const double gain = scroll ? 1.0 : 0.6 + 0.4 * std::cos(2 * kPi * frame / 16);
                l[static_cast<size_t>(y) * kSize + x] =
                    static_cast<float>(gain * (110.0 + 90.0 * wave));
            }
        return l;
    };
    std::vector<Luma> scrolled, pulsed;
    for (int i = 0; i < 16; ++i) {
        scrolled.push_back(stripes(i, true));
        pulsed.push_back(stripes(i, false));
    }
    const LoopMeasure s = measure(scrolled), p = measure(pulsed);
    EXPECT_GE(s.least_change, kLeastChange);
    EXPECT_LT(s.most_unexplained, 0.01);
    EXPECT_LT(s.light_spread, 1.0);
    EXPECT_GT(p.most_unexplained, kMostUnexplained);
    EXPECT_GT(p.light_spread, kLightSpread * p.light);
}

}  // namespace
