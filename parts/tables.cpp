// The shade and weight tables shared by the parts.
#include "parts/tables.h"

#include <array>

namespace {

struct Tables {
    std::array<uint8_t, 64 * 256> shade{};
    std::array<std::array<uint8_t, 64 * 256>, 2> weight{};
    bool weight_built = false;
};

Tables& tables() {
    static Tables t;
    return t;
}

}  // namespace

uint8_t* shade_table_build() {
    Tables& t = tables();
    for (int r = 0; r < 64; r++) {
        for (int v = 0; v < 256; v++) {
            // base + (target - base) * k / 32 in floating point, truncated toward zero:
            // rows 0..31 go from black (k = r) toward v, rows 32..63 from v toward white.
            double base = r < 32 ? 0.0 : v;
            double target = r < 32 ? v : 255.0;
            int k = r < 32 ? r : r - 32;
            t.shade[r * 256 + v] = static_cast<uint8_t>(base + (target - base) * 0.03125 * k);
        }
    }
    return t.shade.data();
}

void weight_tables_build() {
    Tables& t = tables();
    if (t.weight_built) return;
    t.weight_built = true;
    for (int w = 0; w < 64; w++) {
        for (int v = 0; v < 256; v++) {
            uint8_t value = static_cast<uint8_t>(v * w / 64);
            t.weight[0][w * 256 + v] = value;
            t.weight[1][w * 256 + v] = value;
        }
    }
}

const uint8_t* weight_table(int copy) {
    Tables& t = tables();
    if (!t.weight_built || copy < 0 || copy > 1) return nullptr;
    return t.weight[copy].data();
}
