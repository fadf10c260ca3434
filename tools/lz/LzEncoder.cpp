// Hash-chain packer for the escape-byte LZ blocks (format in model/ModelLz.h).
//
// Every position is entered into a hash table of its next four bytes, chained to the previous
// position with the same hash. At each position the chain is walked (nearest first, up to the
// level's depth, within the 16 MiB reach of three distance bytes) for the match that saves the most
// bytes over plain literals; with lazy matching a better match one byte further on wins over it.
#include "tools/lz/LzEncoder.h"

#include <algorithm>
#include <cstring>

#include "model/ModelLz.h"

// ---- internal helpers ----------------------------------------------------------------------

namespace {

constexpr uint32_t kNone = 0xffffffffu;

struct LevelSettings {
    int chainDepth;
    bool lazy;
};

const LevelSettings kLevels[LZ_LEVEL_BEST + 1] = {
    {2, false},  // 0 is clamped to 1
    {2, false}, {4, false}, {8, false}, {16, true}, {32, true},
    {64, true}, {128, true}, {256, true}, {1024, true},
};

inline uint32_t Read32(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

inline uint64_t Read64(const uint8_t* p) {
    uint64_t v;
    memcpy(&v, p, 8);
    return v;
}

inline void PutLe32(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

// Bytes a match token takes: escape, code, optional length extension, distance bytes.
inline int MatchCost(size_t length, size_t distance) {
    const size_t d = distance - 1;
    const int distanceBytes = d < 0x100 ? 1 : (d < 0x10000 ? 2 : 3);
    return 2 + (length - MV1_LZ_MIN_MATCH > 31 ? 1 : 0) + distanceBytes;
}

struct Match {
    size_t length = 0;
    size_t distance = 0;
    int saving = 0;  // bytes saved over sending the same bytes as literals
};

struct Encoder {
    const uint8_t* data;
    size_t size;
    int chainDepth;
    bool lazy;
    int hashShift;
    size_t window;  // power of two; chains never follow a distance of `window` or more
    std::vector<uint32_t> head;
    std::vector<uint32_t> prev;  // indexed by position & (window - 1)
    size_t inserted = 0;         // positions below this are in the chains

    uint32_t Hash(size_t pos) const { return (Read32(data + pos) * 2654435761u) >> hashShift; }

    // Enters every position below `end` (that has four bytes after it) into the chains.
    void InsertUpTo(size_t end) {
        const size_t last = size >= 4 ? size - 3 : 0;
        if (end > last) end = last;
        for (size_t pos = inserted; pos < end; ++pos) {
            const uint32_t h = Hash(pos);
            prev[pos & (window - 1)] = head[h];
            head[h] = (uint32_t)pos;
        }
        if (end > inserted) inserted = end;
    }

    size_t CommonLength(size_t a, size_t b, size_t limit) const {
        size_t n = 0;
        while (n + 8 <= limit) {
            const uint64_t diff = Read64(data + a + n) ^ Read64(data + b + n);
            if (diff != 0) return n + ((size_t)__builtin_ctzll(diff) >> 3);
            n += 8;
        }
        while (n < limit && data[a + n] == data[b + n]) ++n;
        return n;
    }

    // Best match for the bytes at `pos`; positions below `pos` must be in the chains.
    Match Find(size_t pos) const {
        Match best;
        if (pos + MV1_LZ_MIN_MATCH > size) return best;
        const size_t limit = std::min(size - pos, (size_t)MV1_LZ_MAX_MATCH);
        uint32_t candidate = head[Hash(pos)];
        for (int depth = chainDepth; candidate != kNone && depth > 0; --depth) {
            const size_t distance = pos - candidate;
            if (distance >= window || distance > (size_t)MV1_LZ_MAX_DISTANCE) break;
            // The chain goes from near to far, so a later candidate only helps by being longer.
            if (best.length == 0 || data[candidate + best.length] == data[pos + best.length]) {
                const size_t length = CommonLength(candidate, pos, limit);
                if (length >= MV1_LZ_MIN_MATCH) {
                    const int saving = (int)length - MatchCost(length, distance);
                    if (saving > best.saving) {
                        best.length = length;
                        best.distance = distance;
                        best.saving = saving;
                        if (length == limit) break;
                    }
                }
            }
            candidate = prev[candidate & (window - 1)];
        }
        return best;
    }
};

void PutLiteral(std::vector<uint8_t>& out, uint8_t byte, uint8_t esc) {
    out.push_back(byte);
    if (byte == esc) out.push_back(esc);
}

void PutMatch(std::vector<uint8_t>& out, size_t length, size_t distance, uint8_t esc) {
    const size_t field = length - MV1_LZ_MIN_MATCH;
    const size_t d = distance - 1;
    const unsigned distanceCode = d < 0x100 ? 0 : (d < 0x10000 ? 1 : 2);
    const bool extended = field > 31;
    // The decoder lowers a code above the escape by one, so codes from the escape up go one higher.
    unsigned code = (unsigned)((field & 31) << 3) | (extended ? 4u : 0u) | distanceCode;
    if (code >= esc) ++code;
    out.push_back(esc);
    out.push_back((uint8_t)code);
    if (extended) out.push_back((uint8_t)(field >> 5));
    out.push_back((uint8_t)d);
    if (distanceCode >= 1) out.push_back((uint8_t)(d >> 8));
    if (distanceCode == 2) out.push_back((uint8_t)(d >> 16));
}

}  // namespace

// ---- public functions ----------------------------------------------------------------------

std::vector<uint8_t> LzEncodeBlock(const uint8_t* data, size_t size, int level) {
    std::vector<uint8_t> out;
    if (size > (size_t)MV1_LZ_MAX_DECODED_SIZE || (data == nullptr && size != 0)) return out;
    level = std::max((int)LZ_LEVEL_FASTEST, std::min((int)LZ_LEVEL_BEST, level));

    // The least frequent byte costs the least as the escape code (each occurrence takes two bytes).
    size_t counts[256] = {};
    for (size_t i = 0; i < size; ++i) ++counts[data[i]];
    const uint8_t esc = (uint8_t)(std::min_element(counts, counts + 256) - counts);

    out.reserve(MV1_LZ_HEADER_SIZE + size + size / 64 + 16);
    out.resize(MV1_LZ_HEADER_SIZE);

    Encoder enc;
    enc.data = data;
    enc.size = size;
    enc.chainDepth = kLevels[level].chainDepth;
    enc.lazy = kLevels[level].lazy;
    int hashBits = 10;
    while (hashBits < 18 && ((size_t)1 << hashBits) < size) ++hashBits;
    enc.hashShift = 32 - hashBits;
    enc.window = 1;
    while (enc.window < size && enc.window < (size_t)MV1_LZ_MAX_DISTANCE) enc.window <<= 1;
    enc.head.assign((size_t)1 << hashBits, kNone);
    enc.prev.assign(enc.window, kNone);

    size_t pos = 0;
    while (pos < size) {
        enc.InsertUpTo(pos);
        Match match = enc.Find(pos);
        if (match.saving <= 0) {
            PutLiteral(out, data[pos], esc);
            ++pos;
            continue;
        }
        // Lazy matching: while the next position offers a better match, send a literal instead.
        while (enc.lazy && pos + 1 < size) {
            enc.InsertUpTo(pos + 1);
            const Match next = enc.Find(pos + 1);
            if (next.saving <= match.saving) break;
            PutLiteral(out, data[pos], esc);
            ++pos;
            match = next;
        }
        PutMatch(out, match.length, match.distance, esc);
        pos += match.length;
    }

    PutLe32(out.data(), (uint32_t)size);
    PutLe32(out.data() + 4, (uint32_t)out.size());
    out[8] = esc;
    return out;
}
