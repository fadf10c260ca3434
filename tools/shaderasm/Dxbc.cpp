// DXBC containers: building one from chunks, checking one that was handed to us, finding a chunk,
// and the signature chunk layout (ISGN / OSGN).
#include <cstring>

#include "tools/shaderasm/AsmText.h"
#include "tools/shaderasm/ShaderAsm.h"

// Reads a 32-bit little-endian value byte by byte, so it works at any alignment and on any host
// byte order.
static uint32_t ReadLe(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

static const uint32_t kDxbcMagic = DxbcFourCC('D', 'X', 'B', 'C');

std::vector<uint8_t> DxbcBuildContainer(const std::vector<DxbcChunk>& chunks) {
    std::vector<uint8_t> out;
    // The header is 32 bytes (magic, 16-byte checksum slot, version, total size, chunk count),
    // then one 4-byte offset per chunk; two chunks give 40.
    const uint32_t headerSize = uint32_t(32 + 4 * chunks.size());
    uint32_t total = headerSize;
    std::vector<uint32_t> offsets;
    for (const DxbcChunk& c : chunks) {
        offsets.push_back(total);
        // Each chunk takes an 8-byte tag-and-size header plus its data rounded up to 4 bytes; with
        // chunks of 5 and 12 bytes the offsets are 40 and 56 and the total is 76.
        total += 8 + uint32_t((c.data.size() + 3) & ~size_t(3));
    }
    AsmAppendDword(out, kDxbcMagic);
    // Placeholder for the checksum at bytes 4-19, which lies outside the checksummed range and is
    // overwritten at the end.
    for (int i = 0; i < 4; ++i) AsmAppendDword(out, 0);
    AsmAppendDword(out, 1);
    AsmAppendDword(out, total);
    AsmAppendDword(out, uint32_t(chunks.size()));
    for (uint32_t o : offsets) AsmAppendDword(out, o);
    for (const DxbcChunk& c : chunks) {
        const size_t padded = (c.data.size() + 3) & ~size_t(3);
        AsmAppendDword(out, c.tag);
        AsmAppendDword(out, uint32_t(padded));
        out.insert(out.end(), c.data.begin(), c.data.end());
        // The stored size is the padded size, so a reader sees the zero padding as part of the
        // chunk.
        out.resize(out.size() + padded - c.data.size(), 0);
    }
    // Must run last, because the checksum covers everything from byte 20 on, including the size
    // field and all chunk data.
    DxbcWriteChecksum(out.data(), out.size());
    return out;
}

int DxbcVerify(const uint8_t* container, size_t size, std::string* error) {
    auto fail = [&](const char* why) {
        if (error != nullptr) *error = why;
        return -1;
    };
    if (container == nullptr || size < 32) return fail("container shorter than its 32-byte header");
    if (ReadLe(container) != kDxbcMagic) return fail("not a DXBC container (magic)");
    if (ReadLe(container + 20) != 1) return fail("container version is not 1");
    if (ReadLe(container + 24) != size) return fail("container size field does not match its length");
    const uint32_t count = ReadLe(container + 28);
    // Bounds the count before any offset is read, so the table ending at 32 + 4 * count stays
    // inside the buffer and 4 * count cannot overflow.
    if (count > (size - 32) / 4) return fail("chunk table runs past the end");
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t offset = ReadLe(container + 32 + 4 * i);
        // An offset must point past the offset table and leave room for the 8-byte chunk header.
        if (offset < 32 + 4 * count || offset > size - 8) return fail("chunk offset outside the container");
        // Written as a subtraction so it cannot overflow; size - offset - 8 is not negative
        // because of the check above.
        if (ReadLe(container + offset + 4) > size - offset - 8) return fail("chunk runs past the end");
    }
    uint32_t sum[4];
    // Bytes 4-19 are outside the checksummed range, so the stored value can be compared with a
    // fresh computation over the same buffer.
    DxbcComputeChecksum(container, size, sum);
    for (int i = 0; i < 4; ++i) {
        if (ReadLe(container + 4 + 4 * i) != sum[i]) return fail("checksum does not match");
    }
    return 0;
}

const uint8_t* DxbcFindChunk(const uint8_t* container, size_t size, uint32_t tag, uint32_t* chunkSize) {
    // Verifying first means every offset and chunk size read below lies inside the buffer; on
    // failure, or when no chunk has the tag, null is returned and chunkSize is left untouched.
    if (DxbcVerify(container, size) != 0) return nullptr;
    const uint32_t count = ReadLe(container + 28);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t offset = ReadLe(container + 32 + 4 * i);
        // The first chunk with a matching tag wins, so a later duplicate is never returned.
        if (ReadLe(container + offset) == tag) {
            if (chunkSize != nullptr) *chunkSize = ReadLe(container + offset + 4);
            return container + offset + 8;
        }
    }
    return nullptr;
}

std::vector<uint8_t> DxbcBuildSignature(const std::vector<DxbcSignatureElement>& elements) {
    std::vector<uint8_t> out;
    AsmAppendDword(out, uint32_t(elements.size()));
    // Offset of the element array from the start of the chunk data, right after this count and
    // offset pair.
    AsmAppendDword(out, 8);
    // Names follow the elements; each distinct name is stored once and shared.
    std::vector<std::string> names;
    std::vector<uint32_t> nameOffsets;
    // Name offsets count from the start of the chunk data, after the 24-byte elements; elements
    // POSITION, TEXCOORD, TEXCOORD put POSITION at 80 and TEXCOORD at 89, and the third element
    // reuses 89.
    uint32_t nameAt = uint32_t(8 + 24 * elements.size());
    std::vector<uint32_t> elementName;
    for (const DxbcSignatureElement& e : elements) {
        size_t k = 0;
        while (k < names.size() && names[k] != e.name) ++k;
        if (k == names.size()) {
            names.push_back(e.name);
            nameOffsets.push_back(nameAt);
            nameAt += uint32_t(e.name.size() + 1);
        }
        elementName.push_back(nameOffsets[k]);
    }
    for (size_t i = 0; i < elements.size(); ++i) {
        const DxbcSignatureElement& e = elements[i];
        AsmAppendDword(out, elementName[i]);
        AsmAppendDword(out, e.semanticIndex);
        AsmAppendDword(out, e.systemValue);
        AsmAppendDword(out, e.componentType);
        AsmAppendDword(out, e.registerNumber);
        // The mask goes in the low byte and readWriteMask in the next byte; the upper 16 bits stay
        // zero.
        AsmAppendDword(out, uint32_t(e.mask) | uint32_t(e.readWriteMask) << 8);
    }
    for (const std::string& n : names) {
        out.insert(out.end(), n.begin(), n.end());
        out.push_back(0);
    }
    while (out.size() % 4) out.push_back(0xAB);
    return out;
}
