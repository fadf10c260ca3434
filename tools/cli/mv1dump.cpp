// mv1dump: prints the sections of an MV1 file as they are stored (header, every record chain with
// its main fields, key-set forms, shape and physics sections), straight from the decoded image and
// without the model system, so that files the reader refuses can be looked at too.
//
//   mv1dump file.mv1 [--image out.bin]   (--image also writes the decoded image)
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "model/ModelLz.h"
#include "platform/core/kit_text.h"
#include "platform/core/kit_types.h"

namespace {

// Decoded model image with the 4 signature bytes kept in front, so each offset below counts from
// the start of this buffer; reads outside it give 0 instead of failing, so bad offsets print as
// zeros.
struct Image {
    std::vector<uint8_t> bytes;
    bool utf8 = false;
    uint32_t strings = 0, stringSize = 0;

    // Summed in 64 bits so a 32-bit offset near the top cannot wrap round and pass.
    bool Has(uint64_t at, uint64_t n) const { return at + n <= bytes.size(); }
    uint32_t U8(uint32_t at) const { return Has(at, 1) ? bytes[at] : 0; }
    // U16 is assembled little-endian; U32 and F32 copy the four bytes in host order.
    uint32_t U16(uint32_t at) const { return Has(at, 2) ? bytes[at] | bytes[at + 1] << 8 : 0; }
    uint32_t U32(uint32_t at) const {
        uint32_t v = 0;
        if (Has(at, 4)) memcpy(&v, &bytes[at], 4);
        return v;
    }
    // Reinterprets the stored bits, so 0xFFFFFFFF prints as -1.
    int I32(uint32_t at) const { return static_cast<int>(U32(at)); }
    float F32(uint32_t at) const {
        float v = 0;
        if (Has(at, 4)) memcpy(&v, &bytes[at], 4);
        return v;
    }
    // A name of the string table, as UTF-8.
    std::string Name(uint32_t offset) const {
        // The offset counts from the string table's start; both the whole table lying in the image
        // and the offset lying inside the table are required.
        if (offset >= stringSize || !Has(strings, stringSize)) return "<bad name offset>";
        const char* text = reinterpret_cast<const char*>(&bytes[strings + offset]);
        // A name must end with a NUL inside the table; strnlen stops at the table's end, and
        // reaching it means no terminator.
        size_t length = strnlen(text, stringSize - offset);
        if (length == stringSize - offset) return "<unterminated>";
        if (utf8) return std::string(text, length);
        // Room for 3 output bytes per input byte plus 4; a negative result from the conversion
        // means the text is not valid code page 932.
        std::vector<char> out(length * 3 + 4);
        int n = kit_convert_string_char_code(text, KIT_CHARCODE_SHIFTJIS, out.data(), static_cast<int>(out.size()),
                                             KIT_CHARCODE_UTF8);
        return n < 0 ? "<not code page 932>" : std::string(out.data(), n);
    }
};

// Walks a chain of `count` records from `first`, calling `each` with the record's offset.
template <typename F>
void Walk(const Image& img, const char* title, uint32_t first, uint32_t count, uint32_t size, F each) {
    // Follows the next-record link at +4 from `first`; count bounds the walk, and a zero offset or
    // a record not wholly in the image stops it with a message, so a looping or damaged chain
    // stays within the image.
    printf("\n%s: %u\n", title, count);
    uint32_t at = first;
    for (uint32_t i = 0; i < count; ++i) {
        if (at == 0 || !img.Has(at, size)) {
            printf("  [%u] chain broken at offset %u\n", i, at);
            return;
        }
        printf("  [%u] @%u ", i, at);
        each(at);
        printf("\n");
        at = img.U32(at + 4);
    }
}

// Header byte offset as text, parsed with atoi when printing, and its label; each value is printed
// as an unsigned 32-bit number.
const char* const kHeaderNames[][2] = {
    {"8", "model flags"},         {"16", "change table 1 bytes"}, {"20", "change table 2 bytes"},
    {"24", "change table 1"},     {"28", "change table 2"},       {"52", "bone references"},
    {"56", "bone-reference list"}, {"100", "bone users"},         {"104", "bone-user list"},
    {"124", "no-skin vertices"},  {"128", "4-bone vertices"},     {"132", "8-bone vertices"},
    {"136", "free-bone bytes"},   {"140", "position bytes"},      {"144", "normals"},
    {"148", "mesh vertices"},     {"152", "faces"},               {"156", "list vertices"},
    {"160", "list indices"},      {"164", "polygon total"},       {"168", "vertex total"},
    {"172", "string table bytes"}, {"176", "string table"},       {"180", "key data bytes"},
    {"196", "key-set stride"},    {"208", "track stride"},        {"240", "shape section"},
    {"244", "physics section"},
};

void Dump(const Image& img) {
    printf("image: %zu bytes, string table %s\n", img.bytes.size(), img.utf8 ? "UTF-8" : "code page 932");
    for (const auto& h : kHeaderNames) printf("  +%-3s %-22s %u\n", h[0], h[1], img.U32(static_cast<uint32_t>(atoi(h[0]))));
    printf("  +248 sort by material     %u\n", img.U8(248));

    // Each chain has its count in the header 4 bytes before the offset of its first record, e.g.
    // frames at 32 and 36, meshes at 76 and 80.
    Walk(img, "frames", img.U32(36), img.U32(32), 244, [&](uint32_t r) {
        printf("#%d \"%s\" parent @%u meshes %d bones %d refs %d positions %d (N %u, flags 0x%x) normals %d flags 0x%x",
               img.I32(r + 12), img.Name(img.U32(r + 8)).c_str(), img.U32(r + 56), img.I32(r + 148), img.I32(r + 156),
               img.I32(r + 164), img.I32(r + 188), img.U16(r + 178), img.U16(r + 176), img.I32(r + 192),
               img.U32(r + 132));
        // Translation is stored at 76, scale at 88 and rotation at 100, printed here in t, r, s
        // order.
        printf(" t(%g %g %g) r(%g %g %g) s(%g %g %g) order %d", img.F32(r + 76), img.F32(r + 80), img.F32(r + 84),
               img.F32(r + 100), img.F32(r + 104), img.F32(r + 108), img.F32(r + 88), img.F32(r + 92), img.F32(r + 96),
               img.I32(r + 112));
        printf(" draw run w%d x%d mask 0x%x, matrix run w%d x%d mask 0x%x", img.I32(r + 16), img.I32(r + 28),
               img.U32(r + 24), img.I32(r + 32), img.I32(r + 44), img.U32(r + 40));
    });
    Walk(img, "meshes", img.U32(80), img.U32(76), 76, [&](uint32_t r) {
        printf("#%d frame @%u material @%u lists %d vertices %d faces %d uv sets %u flags 0x%x visible %u cull %u "
               "shapes %u not-opaque %u draw bit w%d mask 0x%x",
               img.I32(r + 8), img.U32(r + 12), img.U32(r + 16), img.I32(r + 48), img.I32(r + 64), img.I32(r + 68),
               img.U8(r + 58), img.U32(r + 60), img.U8(r + 56), img.U8(r + 57), img.U8(r + 45), img.U8(r + 44),
               img.I32(r + 20), img.U32(r + 28));
    });
    Walk(img, "triangle lists", img.U32(112), img.U32(108), 28, [&](uint32_t r) {
        uint32_t type = img.U16(r + 16), data = img.U32(r + 24);
        printf("#%d mesh @%u type %u flags 0x%x vertices %u indices %u", img.I32(r + 8), img.U32(r + 12), type,
               img.U16(r + 18), img.U16(r + 20), img.U16(r + 22));
        // List types 1 and 2 start their data with a bone count, type 3 with bones per vertex;
        // other types print nothing extra.
        if (type == 1 || type == 2) printf(" bones %u", img.U16(data));
        if (type == 3) printf(" bones per vertex %u", img.U16(data));
    });
    Walk(img, "materials", img.U32(64), img.U32(60), 716, [&](uint32_t r) {
        uint32_t toon = img.U32(r + 712);
        printf("#%d \"%s\" diffuse (%g %g %g %g) layers %d/%d/%d blend %d/%d alpha test %d/%d/%d",
               img.I32(r + 12), img.Name(img.U32(r + 8)).c_str(), img.F32(r + 16), img.F32(r + 20), img.F32(r + 24),
               img.F32(r + 28), img.I32(r + 88), img.I32(r + 284), img.I32(r + 480), img.I32(r + 688),
               img.I32(r + 692), img.I32(r + 676), img.I32(r + 680), img.I32(r + 684));
        // The toon block is a separate 48-byte record reached from +712, printed only when that
        // offset is nonzero and the block lies in the image.
        if (toon && img.Has(toon, 48))
            printf(" toon type %d ramps %d/%d outline %g min %g sphere %u tex %d", img.I32(toon), img.I32(toon + 4),
                   img.I32(toon + 8), img.F32(toon + 20), img.F32(toon + 40), img.U8(toon + 44),
                   static_cast<int16_t>(img.U16(toon + 46)));
    });
    Walk(img, "textures", img.U32(72), img.U32(68), 56, [&](uint32_t r) {
        uint32_t colour = img.U32(r + 16), alpha = img.U32(r + 20);
        // A zero name offset means no file, printed as an empty string.
        printf("\"%s\" colour \"%s\" alpha \"%s\" options 0x%x", img.Name(img.U32(r + 8)).c_str(),
               colour ? img.Name(colour).c_str() : "", alpha ? img.Name(alpha).c_str() : "", img.U8(r + 52));
    });
    Walk(img, "lights", img.U32(88), img.U32(84), 100,
         [&](uint32_t r) { printf("#%d \"%s\"", img.I32(r + 12), img.Name(img.U32(r + 8)).c_str()); });
    Walk(img, "skin bones", img.U32(96), img.U32(92), 84, [&](uint32_t r) {
        printf("#%d users %d @%u pure translation %d offset t(%g %g %g)", img.I32(r + 8), img.I32(r + 68),
               img.U32(r + 72), img.I32(r + 64), img.F32(r + 28), img.F32(r + 44), img.F32(r + 60));
    });
    Walk(img, "animation sets", img.U32(220), img.U32(216), 48, [&](uint32_t r) {
        printf("#%d \"%s\" time %g tracks %d flags 0x%x", img.I32(r + 12), img.Name(img.U32(r + 8)).c_str(),
               img.F32(r + 16), img.I32(r + 20), img.U32(r + 44));
    });
    // Tracks are a flat array, not a linked chain: count at 204, stride at 208, first at 212; the
    // loop stops at the first record not wholly in the image.
    uint32_t tracks = img.U32(204), stride = img.U32(208), firstTrack = img.U32(212);
    printf("\ntracks: %u\n", tracks);
    for (uint32_t i = 0; i < tracks && img.Has(firstTrack + i * stride, 28); ++i) {
        uint32_t r = firstTrack + i * stride;
        printf("  [%u] set @%u frame %d key sets %d from @%u\n", i, img.U32(r + 4), img.I32(r + 8), img.I32(r + 20),
               img.U32(r + 24));
    }
    uint32_t keySets = img.U32(192), firstKey = img.U32(200);
    printf("\nkey sets: %u\n", keySets);
    // Key sets are fixed 20-byte records from the offset at 200, count at 192.
    for (uint32_t i = 0; i < keySets && img.Has(firstKey + 20 * i, 8); ++i) {
        uint32_t r = firstKey + 20 * i, data = img.U32(r + 4), flags = img.U16(r + 2);
        // For target 18 two bytes come before the key count; flag bit 1 means one key, else bit 2
        // an 8-bit count, bit 4 a 16-bit count, otherwise 32-bit, tested in that order, so flags
        // 0x6 read an 8-bit count.
        uint32_t at = data + (img.U8(r + 1) == 18 ? 2 : 0);
        uint32_t count = (flags & 1) ? 1 : (flags & 2) ? img.U8(at) : (flags & 4) ? img.U16(at) : img.U32(at);
        printf("  [%u] type %u target %u flags 0x%x keys %u data @%u\n", i, img.U8(r), img.U8(r + 1), flags, count, data);
    }
    // The shape and physics sections are optional: a zero offset at 240 or 244 skips them.
    if (uint32_t s = img.U32(240)) {
        printf("\nshape section @%u: vertices %d stride %d totals %u %u %u %u %u\n", s, img.I32(s + 24), img.I32(s + 44),
               img.U32(s + 40), img.U32(s + 48), img.U32(s + 52), img.U32(s + 56), img.U32(s + 60));
        Walk(img, "shape frames", img.U32(s + 12), img.U32(s + 8), 28, [&](uint32_t r) {
            printf("#%d \"%s\" frame @%u shapes %d", img.I32(r + 12), img.Name(img.U32(r + 8)).c_str(), img.U32(r + 16),
                   img.I32(r + 20));
        });
        Walk(img, "shapes", img.U32(s + 20), img.U32(s + 16), 28, [&](uint32_t r) {
            printf("#%d mesh @%u vertices %d @%u", img.I32(r + 8), img.U32(r + 12), img.I32(r + 20), img.U32(r + 24));
        });
    }
    if (uint32_t p = img.U32(244)) {
        printf("\nphysics section @%u: gravity %g\n", p, img.F32(p));
        Walk(img, "rigid bodies", img.U32(p + 8), img.U32(p + 4), 96, [&](uint32_t r) {
            printf("#%d \"%s\" frame @%u shape %d mass %g type %d", img.I32(r + 12), img.Name(img.U32(r + 8)).c_str(),
                   img.U32(r + 16), img.I32(r + 28), img.F32(r + 68), img.I32(r + 88));
        });
        Walk(img, "joints", img.U32(p + 16), img.U32(p + 12), 120, [&](uint32_t r) {
            printf("#%d \"%s\" bodies @%u @%u", img.I32(r + 12), img.Name(img.U32(r + 8)).c_str(), img.U32(r + 16),
                   img.U32(r + 20));
        });
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Accepts exactly a file, or a file followed by "--image" and an output path.
    if (argc != 2 && !(argc == 4 && strcmp(argv[2], "--image") == 0)) {
        fprintf(stderr, "usage: mv1dump file.mv1 [--image decoded.bin]\n");
        return 2;
    }
    FILE* in = fopen(argv[1], "rb");
    if (!in) {
        fprintf(stderr, "mv1dump: cannot open %s\n", argv[1]);
        return 1;
    }
    std::vector<uint8_t> file;
    uint8_t buffer[65536];
    // Reads the whole file in 64 KiB pieces; a read error just ends the loop early.
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, in)) > 0;) file.insert(file.end(), buffer, buffer + n);
    fclose(in);
    // The file is the "MV11" signature followed by one LZ block.
    if (file.size() < 4 || memcmp(file.data(), "MV11", 4) != 0) {
        fprintf(stderr, "mv1dump: %s is not an MV1 file\n", argv[1]);
        return 1;
    }
    // A negative size means the block's header is unreadable.
    int size = MV1ReadLzDecodedSize(file.data() + 4, file.size() - 4);
    Image img;
    img.bytes.assign(file.begin(), file.begin() + 4);
    if (size >= 0) img.bytes.resize(static_cast<size_t>(size) + 4);
    // The decoder is bounded by the output size and must produce exactly the announced number of
    // bytes.
    if (size < 0 || MV1DecodeLzBlockBounded(file.data() + 4, file.size() - 4, img.bytes.data() + 4, size) != size) {
        fprintf(stderr, "mv1dump: the packed body of %s is damaged\n", argv[1]);
        return 1;
    }
    // The image is written before the length check below, so even an image too short to dump can
    // be saved and examined.
    if (argc == 4) {
        FILE* out = fopen(argv[3], "wb");
        if (!out || fwrite(img.bytes.data(), 1, img.bytes.size(), out) != img.bytes.size()) {
            fprintf(stderr, "mv1dump: cannot write %s\n", argv[3]);
            return 1;
        }
        fclose(out);
    }
    // 250 bytes covers the header fields read below, the last being the string-encoding byte at
    // 249.
    if (img.bytes.size() < 250) {
        fprintf(stderr, "mv1dump: the image (%zu bytes) is shorter than the header\n", img.bytes.size());
        return 1;
    }
    // Nonzero at 249 marks a UTF-8 string table, otherwise code page 932; these three fields must
    // be set before Dump, because Name depends on them.
    img.utf8 = img.U8(249) != 0;
    img.strings = img.U32(176);
    img.stringSize = img.U32(172);
    Dump(img);
    return 0;
}
