// Packer for the escape-byte LZ blocks that model/ModelLz.h decodes: MV1 bodies, the model shader
// packages and other embedded data are made with it at build time. Never part of the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

enum {
    LZ_LEVEL_FASTEST = 1,
    LZ_LEVEL_DEFAULT = 6,
    LZ_LEVEL_BEST = 9,
};

// Packs `size` bytes into one block (header included). The escape code is the least frequent byte
// of the data, so escaped literals stay rare. Matches use one to three distance bytes, never the
// "previous distance" code. `level` (LZ_LEVEL_FASTEST..LZ_LEVEL_BEST, clamped) trades time for
// size: it sets how many earlier positions the hash chains try and whether the next position is
// tried before a match is taken. Returns an empty vector when the data is too large for a block
// (more than MV1_LZ_MAX_DECODED_SIZE bytes) or `data` is null while `size` is not 0.
std::vector<uint8_t> LzEncodeBlock(const uint8_t* data, size_t size, int level = LZ_LEVEL_DEFAULT);
