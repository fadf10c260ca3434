// Decoding of the escape-byte LZ blocks that hold MV1 model bodies, the packed model shader code
// and the kit's embedded data. Pure functions over caller-owned buffers: no allocation, no state
// between calls, no logging (callers report failures in their own words).
//
// A block is a 9-byte header (u32 decoded size, u32 encoded size including the header, u8 escape
// code E, all little-endian) followed by the token stream:
//   byte != E               one literal byte
//   E, E                    one literal byte of value E
//   E, c [, ext] [, dist]   a match; c is lowered by one when above E. Bits 3-7 of c are the low
//                           five bits of the length, bit 2 announces a length-extension byte
//                           (bits 5-12 of the length), bits 0-1 give the distance bytes:
//                           0 one, 1 two (LE), 2 three (LE 16 + bits 16-23), 3 none. Length is the
//                           field plus 4. The distance register (0 at the block start) is loaded
//                           by codes 0-2, kept by code 3, and gains 1 at every match; the match
//                           copies `length` bytes from that many bytes back (overlap allowed).
#pragma once

#include <cstddef>
#include <cstdint>

enum {
    MV1_LZ_HEADER_SIZE = 9,
    MV1_LZ_MIN_MATCH = 4,
    MV1_LZ_MAX_MATCH = ((0x1f | (0xff << 5)) + 4),  // 8195
    MV1_LZ_MAX_DISTANCE = 0x1000000,               // three distance bytes, plus one
    // Largest decoded size the bounded decoder accepts: the MV1 reader allocates the size + 4.
    MV1_LZ_MAX_DECODED_SIZE = 0x7fffffff - 4,
};

// Decodes a block made by the project's packer (trusted data: the stored shader packages and the
// kit's own embedded blocks). With `dst` null returns the decoded size from the header without
// reading further. With `dst`, which must hold the decoded size, writes the decoded bytes and
// returns the decoded size. Even on a damaged block it never reads past the header's encoded size,
// never writes past the header's decoded size and never reads before `dst`; it returns -1 when it
// meets such damage (or an encoded size below 9, or a decoded size that does not fit an int).
int MV1DecodeLzBlock(const void* src, void* dst);

// Decodes a block from untrusted input (model files). `srcAvailable` is the number of readable
// bytes at `src`, `dstCapacity` the number of writable bytes at `dst`. The header must say an
// encoded size of at least 9 and at most `srcAvailable` and a decoded size of at most
// MV1_LZ_MAX_DECODED_SIZE, at most what its token bytes can give and at most `dstCapacity` when
// decoding. What n token bytes (the encoded size less the header) can give is 0 for n = 0 and, for
// n > 0, 1 + 8194 * floor((n - 1) / 3) + {0, 1, 35}[(n - 1) mod 3]: a first literal, a longest
// extended match with no distance bytes for every further three bytes, then for one byte left over a
// literal and for two a longest match without extension. Every match must reach only into bytes
// already written and the tokens must yield exactly the decoded size. Returns the decoded size, or
// -1 on any failure (bytes written before the fault stay, nothing more is written).
// With `dst` null it checks only the header and returns the decoded size.
int MV1DecodeLzBlockBounded(const void* src, size_t srcAvailable, void* dst, size_t dstCapacity);

// The decoded size of the block at `src` after the header checks of MV1DecodeLzBlockBounded,
// or -1 when fewer than 9 bytes are available or the header is refused.
int MV1ReadLzDecodedSize(const void* src, size_t srcAvailable);
