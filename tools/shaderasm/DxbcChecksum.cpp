// The DXBC container checksum: the MD5 compression function over bytes 20 onwards, with the
// container format's own final padding (32-bit bit count in front of the leftover bytes, 2L + 1 as
// the last word) instead of MD5's.
#include <cstring>

#include "tools/shaderasm/ShaderAsm.h"

namespace {

// Only called with amounts from kShift, all between 4 and 23, so neither shift reaches 32.
inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
// Little-endian reads and writes, independent of host byte order and alignment.
inline uint32_t ReadLe(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
inline void WriteLe(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// RFC 1321 step constants and shifts.
const uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};
// Left rotation per step, in groups of four that repeat through each 16-step round.
const int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 5, 9,  14, 20, 5, 9,
                        14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                        4, 11, 16, 23, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

// Runs the 64 steps over one 64-byte block on copies of the state and adds the result back, so
// blocks must be fed in order.
void Compress(uint32_t state[4], const uint8_t block[64]) {
    uint32_t m[16];
    for (int i = 0; i < 16; ++i) m[i] = ReadLe(block + 4 * i);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        // Each 16-step round has its own mixing function and its own order of message words
        // through g; in round two, step 17 reads word (5 * 17 + 1) & 15 = 6.
        if (i < 16) f = (b & c) | (~b & d), g = i;
        else if (i < 32) f = (d & b) | (~d & c), g = (5 * i + 1) & 15;
        else if (i < 48) f = b ^ c ^ d, g = (3 * i + 5) & 15;
        else f = c ^ (b | ~d), g = (7 * i) & 15;
        // Shifts the registers along; b is the only freshly computed value.
        const uint32_t next = d;
        d = c;
        c = b;
        b = b + Rotl(a + f + kSine[i] + m[g], kShift[i]);
        a = next;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

}  // namespace

void DxbcComputeChecksum(const uint8_t* container, size_t size, uint32_t checksum[4]) {
    // The standard MD5 starting state.
    uint32_t state[4] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};
    // Bytes 0-19 (magic and the checksum slot) are left out, so writing the checksum does not
    // change it.
    const uint8_t* data = container + 20;
    const size_t length = size - 20;
    size_t offset = 0;
    // Full 64-byte blocks first; the tail of fewer than 64 bytes is padded below.
    for (; length - offset >= 64; offset += 64) Compress(state, data + offset);
    const size_t rest = length - offset;
    // The bit count is truncated to 32 bits; for length 100 it is 800, last is 201, one full block
    // is compressed and rest is 36.
    const uint32_t bits = uint32_t(length * 8);
    const uint32_t last = uint32_t(length * 2 + 1);
    uint8_t block[64];
    memset(block, 0, sizeof block);
    // The bit count, the tail, the 0x80 marker and the last word fit in one block only when 4 +
    // rest + 1 <= 60, so rest is at most 55; a 56-byte tail takes the other branch.
    if (rest <= 55) {
        WriteLe(block, bits);
        memcpy(block + 4, data + offset, rest);
        block[4 + rest] = 0x80;
        WriteLe(block + 60, last);
        Compress(state, block);
    } else {
        // Here the tail and the marker fill the first block, and the bit count and last word go
        // into an extra block that is otherwise zero.
        memcpy(block, data + offset, rest);
        block[rest] = 0x80;
        Compress(state, block);
        memset(block, 0, sizeof block);
        WriteLe(block, bits);
        WriteLe(block + 60, last);
        Compress(state, block);
    }
    for (int i = 0; i < 4; ++i) checksum[i] = state[i];
}

void DxbcWriteChecksum(uint8_t* container, size_t size) {
    // Shorter buffers are left unchanged; from 20 bytes on, the 16 bytes at offset 4 are
    // overwritten.
    if (container == nullptr || size < 20) return;
    uint32_t sum[4];
    DxbcComputeChecksum(container, size, sum);
    for (int i = 0; i < 4; ++i) WriteLe(container + 4 + 4 * i, sum[i]);
}
