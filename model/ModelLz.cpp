// Decoder of the escape-byte LZ blocks (format in ModelLz.h). One bounded decoding loop serves the
// trusted and the untrusted entry points: it is as fast as an unchecked one on well-formed blocks
// (the checks are a few predictable compares per token) and it makes damaged model files harmless.
//
// Speed comes from working in machine words while far from both ends: literals are scanned eight
// bytes at a time for the escape code and stored as whole words, and matches are copied in 16- or
// 8-byte chunks that may run a little past the match end (the following tokens overwrite that).
// Near either end a byte-exact loop takes over, so nothing is read or written outside the block.
#include "model/ModelLz.h"

#include <cstring>

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the word-wise literal scan assumes a little-endian machine"
#endif

// ---- internal helpers ----------------------------------------------------------------------

namespace {

// Input and output room the word-wise loop needs in front of it: a literal word (8 bytes read and
// written), plus at most 7 skipped literal bytes and a 6-byte match token on the input side.
constexpr ptrdiff_t kFastInputRoom = 16;
constexpr ptrdiff_t kFastOutputRoom = 16;
// Room past a match end that chunked match copies may overwrite.
constexpr ptrdiff_t kMatchOverrun = 16;

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighs = 0x8080808080808080ull;

inline uint32_t ReadLe32(const uint8_t* p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

inline uint64_t Load64(const uint8_t* p) {
    uint64_t v;
    memcpy(&v, p, 8);
    return v;
}

inline void Store64(uint8_t* p, uint64_t v) { memcpy(p, &v, 8); }

// Copy of `len` bytes from `dist` bytes back, equal to a byte-by-byte copy that reads what it has
// just written; writes exactly `len` bytes. Overlapping copies go in doubling chunks: the last
// `dist` bytes, then twice that, and so on, each chunk a whole number of periods.
inline void CopyMatchExact(uint8_t* op, size_t dist, size_t len) {
    if (dist >= len) {
        memcpy(op, op - dist, len);
        return;
    }
    size_t chunk = dist;
    while (len > chunk) {
        memcpy(op, op - chunk, chunk);
        op += chunk;
        len -= chunk;
        chunk += chunk;
    }
    memcpy(op, op - chunk, len);
}

// Same result as CopyMatchExact, but may write up to kMatchOverrun - 1 bytes past op + len.
inline void CopyMatchChunked(uint8_t* op, size_t dist, size_t len) {
    uint8_t* const end = op + len;
    if (dist >= 16) {
        const uint8_t* ref = op - dist;
        do {
            memcpy(op, ref, 16);
            op += 16;
            ref += 16;
        } while (op < end);
    } else if (dist >= 8) {
        const uint8_t* ref = op - dist;
        do {
            memcpy(op, ref, 8);
            op += 8;
            ref += 8;
        } while (op < end);
    } else if (dist == 1) {
        const uint64_t word = op[-1] * kOnes;
        do {
            Store64(op, word);
            op += 8;
        } while (op < end);
    } else {
        // Period of 2 to 7 bytes: lay down the first 8 bytes one by one, then copy 8-byte chunks
        // from the nearest whole number of periods that lies at least 8 bytes back.
        static const uint8_t kStep[8] = {0, 8, 8, 9, 8, 10, 12, 14};
        const uint8_t* ref = op - dist;
        for (int i = 0; i < 8; ++i) op[i] = ref[i];
        const size_t step = kStep[dist];
        op += 8;
        while (op < end) {
            memcpy(op, op - step, 8);
            op += 8;
        }
    }
}

// Decodes the token stream [ip, iend) into [dst, oend). Returns false on any damage: a token cut
// off by the end, a match reaching before `dst`, output past `oend`, or output ending short.
bool DecodeTokens(const uint8_t* ip, const uint8_t* const iend, const uint8_t esc, uint8_t* const dst,
                  uint8_t* const oend) {
    uint8_t* op = dst;
    uint32_t distance = 0;
    const uint64_t escWord = esc * kOnes;

    // Word-wise loop, far from both ends.
    while (iend - ip >= kFastInputRoom && oend - op >= kFastOutputRoom) {
        const uint64_t word = Load64(ip);
        const uint64_t x = word ^ escWord;
        // High bit set in the lowest byte equal to the escape code (bits above it may be false
        // hits from the borrow, which the count of trailing zeros never looks at).
        const uint64_t hits = (x - kOnes) & ~x & kHighs;
        Store64(op, word);
        if (hits == 0) {
            ip += 8;
            op += 8;
            continue;
        }
        const unsigned literals = (unsigned)__builtin_ctzll(hits) >> 3;
        ip += literals;
        op += literals;

        unsigned code = ip[1];
        if (code == esc) {
            *op++ = esc;
            ip += 2;
            continue;
        }
        if (code > esc) --code;
        size_t length = code >> 3;
        ip += 2;
        if (code & 4) length |= (size_t)*ip++ << 5;
        length += MV1_LZ_MIN_MATCH;
        switch (code & 3) {
        case 0: distance = ip[0]; ip += 1; break;
        case 1: distance = (uint32_t)ip[0] | ((uint32_t)ip[1] << 8); ip += 2; break;
        case 2: distance = (uint32_t)ip[0] | ((uint32_t)ip[1] << 8) | ((uint32_t)ip[2] << 16); ip += 3; break;
        default: break;
        }
        ++distance;

        const size_t written = (size_t)(op - dst);
        const size_t room = (size_t)(oend - op);
        if (distance > written || length > room) return false;
        if (room - length >= (size_t)kMatchOverrun)
            CopyMatchChunked(op, distance, length);
        else
            CopyMatchExact(op, distance, length);
        op += length;
    }

    // Byte-exact loop for the last tokens.
    while (ip < iend) {
        const uint8_t byte = *ip++;
        if (byte != esc) {
            if (op == oend) return false;
            *op++ = byte;
            continue;
        }
        if (ip == iend) return false;
        unsigned code = *ip++;
        if (code == esc) {
            if (op == oend) return false;
            *op++ = esc;
            continue;
        }
        if (code > esc) --code;
        static const uint8_t kDistanceBytes[4] = {1, 2, 3, 0};
        const size_t need = ((code & 4) ? 1u : 0u) + kDistanceBytes[code & 3];
        if ((size_t)(iend - ip) < need) return false;
        size_t length = code >> 3;
        if (code & 4) length |= (size_t)*ip++ << 5;
        length += MV1_LZ_MIN_MATCH;
        switch (code & 3) {
        case 0: distance = ip[0]; break;
        case 1: distance = (uint32_t)ip[0] | ((uint32_t)ip[1] << 8); break;
        case 2: distance = (uint32_t)ip[0] | ((uint32_t)ip[1] << 8) | ((uint32_t)ip[2] << 16); break;
        default: break;
        }
        ip += kDistanceBytes[code & 3];
        ++distance;
        if (distance > (size_t)(op - dst) || length > (size_t)(oend - op)) return false;
        CopyMatchExact(op, distance, length);
        op += length;
    }
    return op == oend;
}

// The most output `tokenBytes` bytes of tokens can give. Nothing lies behind the first token, so
// it is a literal (one byte). After it, the best use of three bytes is a match with an extension
// byte and no distance bytes: code bits 3-7 at most 30 (a code of 0xFF with bit 2 set cannot be
// sent, as 0xFF is either E or stands for 0xFE), so 30 | 0xFF << 5 plus 4 bytes. Two bytes left
// over give a match without extension (at most 31 + 4), one byte a literal.
uint64_t LargestDecodedSize(uint32_t tokenBytes) {
    if (tokenBytes == 0) return 0;
    const uint64_t kThreeByteMatch = (30 | (0xFF << 5)) + MV1_LZ_MIN_MATCH;  // 8194
    const uint64_t kTail[3] = {0, 1, 31 + MV1_LZ_MIN_MATCH};
    const uint32_t rest = tokenBytes - 1;
    return 1 + (uint64_t)(rest / 3) * kThreeByteMatch + kTail[rest % 3];
}

}  // namespace

// ---- public functions ----------------------------------------------------------------------

int MV1ReadLzDecodedSize(const void* src, size_t srcAvailable) {
    if (src == nullptr || srcAvailable < MV1_LZ_HEADER_SIZE) return -1;
    const uint8_t* const in = (const uint8_t*)src;
    const uint32_t decodedSize = ReadLe32(in);
    const uint32_t encodedSize = ReadLe32(in + 4);
    if (encodedSize < MV1_LZ_HEADER_SIZE || encodedSize > srcAvailable) return -1;
    if (decodedSize > (uint32_t)MV1_LZ_MAX_DECODED_SIZE) return -1;
    // Refused here, before a caller allocates the output for a size no token stream could fill.
    if (decodedSize > LargestDecodedSize(encodedSize - MV1_LZ_HEADER_SIZE)) return -1;
    return (int)decodedSize;
}

int MV1DecodeLzBlockBounded(const void* src, size_t srcAvailable, void* dst, size_t dstCapacity) {
    const int decodedSize = MV1ReadLzDecodedSize(src, srcAvailable);
    if (decodedSize < 0 || dst == nullptr) return decodedSize;
    if ((size_t)decodedSize > dstCapacity) return -1;
    const uint8_t* const in = (const uint8_t*)src;
    const uint32_t encodedSize = ReadLe32(in + 4);
    uint8_t* const out = (uint8_t*)dst;
    if (!DecodeTokens(in + MV1_LZ_HEADER_SIZE, in + encodedSize, in[8], out, out + decodedSize)) return -1;
    return decodedSize;
}

int MV1DecodeLzBlock(const void* src, void* dst) {
    if (src == nullptr) return -1;
    // Trusted blocks: the header's own sizes are the bounds.
    const uint8_t* const in = (const uint8_t*)src;
    const uint32_t encodedSize = ReadLe32(in + 4);
    const uint32_t decodedSize = ReadLe32(in);
    if (dst == nullptr) return decodedSize > (uint32_t)MV1_LZ_MAX_DECODED_SIZE ? -1 : (int)decodedSize;
    return MV1DecodeLzBlockBounded(src, encodedSize, dst, decodedSize);
}
