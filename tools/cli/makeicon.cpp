// makeicon: writes the mascot's placeholder tray icon, a 32 x 32 crescent moon, as a Windows
// .ico file (one 32-bit image with its AND mask). The build compiles it into the program as icon
// group resource 101.
//   makeicon <output.ico>
// Standalone on purpose: the Windows build can also compile it with the host compiler alone.
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

const int kSize = 32;

void put16(std::vector<uint8_t>& out, unsigned v) {
    out.push_back((uint8_t)(v & 0xff));
    out.push_back((uint8_t)((v >> 8) & 0xff));
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

bool inside(int x, int y, double cx, double cy, double r) {
    const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
    return dx * dx + dy * dy <= r * r;
}

// 0: transparent, 1: outline, 2: fill.
int pixel_kind(int x, int y) {
    auto moon = [](int px, int py) { return inside(px, py, 15.0, 16.0, 13.0) && !inside(px, py, 21.0, 11.5, 10.5); };
    if (moon(x, y)) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (!moon(x + dx, y + dy)) return 1;
        return 2;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: makeicon <output.ico>\n");
        return 2;
    }
    const uint32_t maskRowBytes = 4;  // 32 pixels, 1 bit each, rows padded to 4 bytes
    const uint32_t imageBytes = 40 + kSize * kSize * 4 + kSize * maskRowBytes;

    std::vector<uint8_t> out;
    // ICONDIR and its one entry.
    put16(out, 0);
    put16(out, 1);  // icon
    put16(out, 1);  // one image
    out.push_back(kSize);
    out.push_back(kSize);
    out.push_back(0);  // no palette
    out.push_back(0);
    put16(out, 1);   // planes
    put16(out, 32);  // bits per pixel
    put32(out, imageBytes);
    put32(out, 6 + 16);
    // BITMAPINFOHEADER: the height counts the colour image and the mask.
    put32(out, 40);
    put32(out, kSize);
    put32(out, kSize * 2);
    put16(out, 1);
    put16(out, 32);
    put32(out, 0);  // BI_RGB
    put32(out, kSize * kSize * 4);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    // Colour rows, bottom row first, B G R A.
    for (int y = kSize - 1; y >= 0; --y) {
        for (int x = 0; x < kSize; ++x) {
            switch (pixel_kind(x, y)) {
                case 1: out.insert(out.end(), {60, 50, 90, 255}); break;
                case 2: out.insert(out.end(), {110, 215, 255, 255}); break;
                default: out.insert(out.end(), {0, 0, 0, 0}); break;
            }
        }
    }
    // AND mask, bottom row first: 1 = transparent.
    for (int y = kSize - 1; y >= 0; --y) {
        uint32_t bits = 0;
        for (int x = 0; x < kSize; ++x)
            if (pixel_kind(x, y) == 0) bits |= 0x80000000u >> x;
        out.push_back((uint8_t)(bits >> 24));
        out.push_back((uint8_t)(bits >> 16));
        out.push_back((uint8_t)(bits >> 8));
        out.push_back((uint8_t)bits);
    }

    FILE* file = std::fopen(argv[1], "wb");
    if (!file) {
        std::fprintf(stderr, "makeicon: cannot create %s\n", argv[1]);
        return 1;
    }
    const bool ok = std::fwrite(out.data(), 1, out.size(), file) == out.size();
    if (std::fclose(file) != 0 || !ok) {
        std::fprintf(stderr, "makeicon: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
