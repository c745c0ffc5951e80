// parts tables: the shade and weight tables the parts share, built once at start-up by
// the shell before any part runs (library twk_part_tables).
#pragma once

#include <cstdint>

// Shade table: 64 rows of 256 bytes. Rows 0..31 darken, row r holding trunc(v * r / 32);
// rows 32..63 brighten, row 32 + k holding trunc(v + (255 - v) * k / 32). Returns row 0.
uint8_t* shade_table_build();
// Two identical weight tables of 64 rows of 256 bytes, [w][v] = trunc(v * w / 64). Built
// once; a second call does nothing.
void weight_tables_build();
// Row 0 of the first or second copy; null before weight_tables_build.
const uint8_t* weight_table(int copy);
