// lzpack: packs one file into one escape-byte LZ block (the form the model reader and the shader
// code set-up unpack). Usage: lzpack [-1..-9] INPUT OUTPUT
#include <cstdio>
#include <cstring>
#include <vector>

#include "tools/lz/LzEncoder.h"

// Appends the file to `data` in 64 KiB reads until fread returns 0, then checks ferror so that a
// read error counts as failure and is not taken for the end of the file.
static bool ReadWholeFile(const char* path, std::vector<uint8_t>& data) {
    FILE* f = fopen(path, "rb");
    if (f == nullptr) return false;
    uint8_t buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) data.insert(data.end(), buffer, buffer + n);
    const bool ok = ferror(f) == 0;
    fclose(f);
    return ok;
}

int main(int argc, char** argv) {
    int level = LZ_LEVEL_DEFAULT;
    int arg = 1;
    // Only an exact two-character argument from "-1" to "-9" sets the level; "-10" or "-x" is
    // taken as the input path, which leaves three paths and fails the count check below.
    if (arg < argc && argv[arg][0] == '-' && argv[arg][1] >= '1' && argv[arg][1] <= '9' && argv[arg][2] == 0) {
        level = argv[arg][1] - '0';
        ++arg;
    }
    if (argc - arg != 2) {
        fprintf(stderr, "usage: lzpack [-1..-9] INPUT OUTPUT\n");
        return 2;
    }
    const char* inputPath = argv[arg];
    const char* outputPath = argv[arg + 1];

    std::vector<uint8_t> data;
    if (!ReadWholeFile(inputPath, data)) {
        fprintf(stderr, "lzpack: cannot read %s\n", inputPath);
        return 1;
    }
    const std::vector<uint8_t> block = LzEncodeBlock(data.data(), data.size(), level);
    // An empty block is the encoder's sign that the input did not fit, reported as too large.
    if (block.empty()) {
        fprintf(stderr, "lzpack: %s is too large for one block\n", inputPath);
        return 1;
    }
    FILE* f = fopen(outputPath, "wb");
    bool ok = f != nullptr && fwrite(block.data(), 1, block.size(), f) == block.size();
    if (f != nullptr && fclose(f) != 0) ok = false;
    if (!ok) {
        fprintf(stderr, "lzpack: cannot write %s\n", outputPath);
        // Deletes a partly written output so that no truncated block is left behind.
        remove(outputPath);
        return 1;
    }
    return 0;
}
