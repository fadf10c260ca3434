// Set-up of the model shader code tables of both back-ends: the once-only text unpack of the stored
// package, the index unpacked into one kit allocation and checked against the blocks, and the
// blocks themselves (Direct3D 11 all at set-up, Direct3D 9 one at a time when a lookup needs one).
// The lock, the ready flag and the tear-down of the buffer are the dispatch's shared routines
// (ModelDispatch.h).
//
// The packages are our own build output, but a damaged one (a build fault) must still never be
// read out of bounds: the text unpack checks its whole input, every decode is bounded by its
// block's length and decoded size, and the index must account for exactly the blocks that follow.
#include "model/draw/ModelShaderCode.h"

#ifdef _WIN32
#include <unknwn.h>
#endif

#include <cstring>

#include "model/ModelLz.h"
#include "model/draw/ModelDispatch.h"
#include "platform/core/kit_async.h"
#include "platform/core/kit_log.h"
#include "platform/core/kit_memory.h"
#include "platform/core/kit_text.h"

// ---- tables --------------------------------------------------------------------------------------

void* MV1_D3D9_ShaderSlotObject[MV1_D3D9_SHADER_SLOT_COUNT];
MV1D3D11ShaderCodeEntry MV1_D3D11_ShaderSlotCode[MV1_D3D11_SHADER_SLOT_COUNT];
void* MV1_D3D11_ShaderSlotObject[MV1_D3D11_SHADER_SLOT_COUNT];
MV1ShaderPackage MV1_D3D9_ShaderPackageIndex;
MV1ShaderPackage MV1_D3D11_ShaderPackageIndex;

// Lengths of the stored packages' texts (generated next to the packages).
extern const size_t MV1_D3D9_ShaderPackageLength;
extern const size_t MV1_D3D11_ShaderPackageLength;

int MV1_D3D9_ShaderPackageLzLength = 0;
int MV1_D3D11_ShaderPackageLzLength = 0;

namespace {

// ---- internal functions ----------------------------------------------------------------------------

inline uint32_t Read16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
inline uint32_t Read32(const uint8_t* p) { return Read16(p) | Read16(p + 2) << 16; }

inline size_t AlignUp(size_t n) { return (n + 7) & ~size_t(7); }

// One LZ block of the stored run: where it starts, its encoded and decoded sizes.
struct LzBlock {
    const char* at;
    uint32_t encoded, decoded;
};

// Reads the header of the block at `at` with `left` bytes of the run after it; false when the
// header does not fit or is refused.
bool ReadBlock(const char* at, size_t left, LzBlock* block) {
    const int decoded = MV1ReadLzDecodedSize(at, left);
    if (decoded < 0) return false;
    const uint32_t encoded = Read32(reinterpret_cast<const uint8_t*>(at) + 4);
    if (encoded < MV1_LZ_HEADER_SIZE || encoded > left) return false;
    *block = {at, encoded, uint32_t(decoded)};
    return true;
}

bool UnpackBlock(const char* lz, uint32_t encoded, uint8_t* out, uint32_t decoded) {
    return MV1DecodeLzBlockBounded(lz, encoded, out, decoded) == int(decoded);
}

void LogPackageDamage(const char* logName) {
    kit_log_printf("%hs Error : the stored shader code package is damaged\n", logName);
}

// A damaged package: logged, and said so in the record, which holds nothing else.
int RefusePackage(const char* logName, MV1ShaderPackage* package) {
    LogPackageDamage(logName);
    *package = MV1ShaderPackage{};
    package->damaged = 1;
    return -1;
}

// The text unpack the first time a set-up runs; then the stored LZ blocks, or null
// once the package was found damaged.
const char* StoredBlocks(MV1ShaderCodeState* state, char* stored, size_t storedLength, const char* logName,
                         int* lzLength) {
    if (!state->textUnpacked) {
        state->textUnpacked = 1;
        const int length = kit_unpack_text_blob(stored, stored);
        *lzLength = length >= MV1_LZ_HEADER_SIZE && static_cast<size_t>(length) <= storedLength ? length : -1;
        if (*lzLength < 0) LogPackageDamage(logName);
    }
    return *lzLength > 0 ? stored : nullptr;
}

int FillD3D9Tables(MV1ShaderCodeState* state) {
    int& lzLength = MV1_D3D9_ShaderPackageLzLength;
    const char* logName = "MV1_D3D9_SetupShaderCode";
    const char* lz = StoredBlocks(state, MV1_D3D9_ShaderPackage, MV1_D3D9_ShaderPackageLength, logName, &lzLength);
    if (lz == nullptr) return 0;
    MV1ShaderPackage& p = MV1_D3D9_ShaderPackageIndex;
    if (MV1OpenShaderPackage(lz, size_t(lzLength), MV1_D3D9_SHADER_SLOT_COUNT, 0, logName, "KitGraphicsD3D9", 1626, &p) != 0) {
        if (p.damaged) lzLength = -1;
        return 0;
    }
    state->buffer = p.buffer;
    return 1;
}

int FillD3D11Tables(MV1ShaderCodeState* state) {
    int& lzLength = MV1_D3D11_ShaderPackageLzLength;
    const char* logName = "MV1_D3D11_SetupShaderCode";
    const char* lz = StoredBlocks(state, MV1_D3D11_ShaderPackage, MV1_D3D11_ShaderPackageLength, logName, &lzLength);
    if (lz == nullptr) return 0;
    MV1ShaderPackage& p = MV1_D3D11_ShaderPackageIndex;
    if (MV1OpenShaderPackage(lz, size_t(lzLength), MV1_D3D11_SHADER_SLOT_COUNT, 1, logName, "KitGraphicsD3D11", 1773, &p) != 0) {
        if (p.damaged) lzLength = -1;
        return 0;
    }
    for (int i = 0; i < MV1_D3D11_SHADER_SLOT_COUNT; ++i) {
        int size = 0;
        const uint8_t* code = MV1ShaderPackageCode(&p, i, &size);
        if (code == nullptr) continue;
        MV1_D3D11_ShaderSlotCode[i].code = code;
        MV1_D3D11_ShaderSlotCode[i].size = size;
    }
    state->buffer = p.buffer;
    return 1;
}

void ReleaseObjects(void** objects, int count) {
    for (int i = 0; i < count; ++i) {
        if (objects[i] == nullptr) continue;
#ifdef _WIN32
        static_cast<IUnknown*>(objects[i])->Release();
#endif
        objects[i] = nullptr;
    }
}

}  // namespace

// ---- public functions ----------------------------------------------------------------------------

int MV1OpenShaderPackage(const char* lz, size_t lzLength, int slotCount, int unpackAll, const char* logName,
                         const char* file, int line, MV1ShaderPackage* package) {
    *package = MV1ShaderPackage{};
    if (lz == nullptr || slotCount < 0) return -1;
    // The index block, then the program blocks up to the end of the data.
    LzBlock index;
    if (!ReadBlock(lz, lzLength, &index)) return RefusePackage(logName, package);
    const size_t fixed = 8 + 2 * size_t(slotCount) + 2;
    if (index.decoded < fixed || (index.decoded - fixed) % 2 != 0) return RefusePackage(logName, package);
    size_t blockCount = 0, programBytes = 0;
    for (size_t at = index.encoded; at < lzLength;) {
        LzBlock b;
        if (!ReadBlock(lz + at, lzLength - at, &b)) return RefusePackage(logName, package);
        at += b.encoded, programBytes += b.decoded, ++blockCount;
    }
    // index = fixed + 2 * programs + 2 * blocks
    if ((index.decoded - fixed) / 2 < blockCount) return RefusePackage(logName, package);
    const size_t programCount = (index.decoded - fixed) / 2 - blockCount;
    if (programCount > 0xFFFF || blockCount > 0xFFFF) return RefusePackage(logName, package);

    const size_t indexAt = 0;
    const size_t offsetAt = AlignUp(indexAt + index.decoded);
    const size_t lzAt = AlignUp(offsetAt + 4 * programCount);
    const size_t lzSizeAt = lzAt + sizeof(const char*) * blockCount;
    const size_t sizeAt = lzSizeAt + 4 * blockCount;
    const size_t codeAt = AlignUp(sizeAt + 4 * blockCount);
    const size_t blockOfAt = codeAt + sizeof(uint8_t*) * blockCount;
    const size_t damagedAt = blockOfAt + 2 * programCount;
    const size_t programsAt = AlignUp(damagedAt + blockCount);
    const size_t total = programsAt + (unpackAll ? programBytes : 0);
    uint8_t* buffer = static_cast<uint8_t*>(kit_alloc(total, file, line));
    if (buffer == nullptr) return -1;
    MV1ShaderPackage p{};
    p.buffer = buffer;
    p.slotCount = slotCount;
    p.programCount = int(programCount);
    p.blockCount = int(blockCount);
    p.programOf = buffer + indexAt + 8;
    p.programOffset = reinterpret_cast<uint32_t*>(buffer + offsetAt);
    p.blockLz = reinterpret_cast<const char**>(buffer + lzAt);
    p.blockLzSize = reinterpret_cast<uint32_t*>(buffer + lzSizeAt);
    p.blockSize = reinterpret_cast<uint32_t*>(buffer + sizeAt);
    p.blockCode = reinterpret_cast<uint8_t**>(buffer + codeAt);
    p.programBlock = reinterpret_cast<uint16_t*>(buffer + blockOfAt);
    p.blockDamaged = buffer + damagedAt;
    p.programSizes = p.programOf + 2 * size_t(slotCount);
    p.unpackedAll = unpackAll ? 1 : 0;
    p.logName = logName;
    p.file = file;
    p.line = line;

    auto fail = [&]() {
        kit_free(buffer);
        return RefusePackage(logName, package);
    };
    if (!UnpackBlock(index.at, index.encoded, buffer + indexAt, index.decoded)) return fail();
    const uint8_t* idx = buffer + indexAt;
    if (Read32(idx) != programCount || Read32(idx + 4) != blockCount) return fail();
    const uint8_t* sizes = p.programSizes;
    const uint8_t* firsts = sizes + 2 * programCount;
    for (int i = 0; i < slotCount; ++i) {
        if (Read16(p.programOf + 2 * size_t(i)) > programCount) return fail();
    }
    // Blocks: consecutive runs of programs that fill their decoded size exactly.
    size_t at = index.encoded;
    if (Read16(firsts) != 0 || Read16(firsts + 2 * blockCount) != programCount) return fail();
    for (size_t b = 0; b < blockCount; ++b) {
        LzBlock block;
        if (!ReadBlock(lz + at, lzLength - at, &block)) return fail();
        const uint32_t first = Read16(firsts + 2 * b), end = Read16(firsts + 2 * (b + 1));
        if (end <= first || end > programCount) return fail();
        uint32_t offset = 0;
        for (uint32_t d = first; d < end; ++d) {
            const uint32_t size = Read16(sizes + 2 * size_t(d));
            if (size == 0) return fail();
            p.programOffset[d] = offset;
            p.programBlock[d] = uint16_t(b);
            offset += size;
        }
        if (offset != block.decoded) return fail();
        p.blockLz[b] = block.at;
        p.blockLzSize[b] = block.encoded;
        p.blockSize[b] = block.decoded;
        p.blockCode[b] = nullptr;
        p.blockDamaged[b] = 0;
        at += block.encoded;
    }
    if (unpackAll) {
        uint8_t* out = buffer + programsAt;
        for (size_t b = 0; b < blockCount; ++b) {
            if (!UnpackBlock(p.blockLz[b], p.blockLzSize[b], out, p.blockSize[b])) return fail();
            p.blockCode[b] = out;
            out += p.blockSize[b];
        }
    }
    *package = p;
    return 0;
}

int MV1ShaderPackageHasCode(const MV1ShaderPackage* package, int slot) {
    if (package->buffer == nullptr || slot < 0 || slot >= package->slotCount) return 0;
    return Read16(package->programOf + 2 * size_t(slot)) != 0 ? 1 : 0;
}

const uint8_t* MV1ShaderPackageCode(MV1ShaderPackage* package, int slot, int* size) {
    if (size != nullptr) *size = 0;
    if (!MV1ShaderPackageHasCode(package, slot)) return nullptr;
    const uint32_t program = Read16(package->programOf + 2 * size_t(slot)) - 1;
    const uint16_t block = package->programBlock[program];
    if (package->blockCode[block] == nullptr) {
        if (package->blockDamaged[block]) return nullptr;
        uint8_t* code = static_cast<uint8_t*>(kit_alloc(package->blockSize[block], package->file, package->line));
        if (code == nullptr) return nullptr;
        if (!UnpackBlock(package->blockLz[block], package->blockLzSize[block], code, package->blockSize[block])) {
            kit_free(code);
            package->blockDamaged[block] = 1;
            kit_log_printf("%hs Error : block %d of the stored shader code package is damaged\n", package->logName, int(block));
            return nullptr;
        }
        package->blockCode[block] = code;
    }
    if (size != nullptr) *size = int(Read16(package->programSizes + 2 * size_t(program)));
    return package->blockCode[block] + package->programOffset[program];
}

void MV1CloseShaderPackage(MV1ShaderPackage* package) {
    if (package->buffer != nullptr && !package->unpackedAll) {
        for (int b = 0; b < package->blockCount; ++b) kit_free(package->blockCode[b]);
    }
    kit_free(package->buffer);
    *package = MV1ShaderPackage{};
}

int MV1_D3D9_ShaderSlotHasCode(int slot) {
    if (MV1_D3D9_ShaderCode.ready.load(std::memory_order_acquire) != 1) return 0;
    return MV1ShaderPackageHasCode(&MV1_D3D9_ShaderPackageIndex, slot);
}

const uint8_t* MV1_D3D9_ShaderSlotCodeOf(int slot) {
    if (MV1_D3D9_ShaderCode.ready.load(std::memory_order_acquire) != 1) return nullptr;
    return MV1ShaderPackageCode(&MV1_D3D9_ShaderPackageIndex, slot, nullptr);
}

int MV1_D3D9_SetupShaderCode(void) {
    return MV1RunShaderCodeSetup(&MV1_D3D9_ShaderCode, &kit_d3d9_lock, "KitGraphicsD3D9", 1554, FillD3D9Tables);
}

int MV1_D3D11_SetupShaderCode(void) {
    return MV1RunShaderCodeSetup(&MV1_D3D11_ShaderCode, &kit_d3d11_lock, "KitGraphicsD3D11", 1752, FillD3D11Tables);
}

// The package owns the buffer the shared tear-down would free: it frees it with its blocks.
void MV1_D3D9_ReleaseShaderCode(void) {
    MV1CloseShaderPackage(&MV1_D3D9_ShaderPackageIndex);
    MV1_D3D9_ShaderCode.buffer = nullptr;
    MV1ReleaseShaderCode(&MV1_D3D9_ShaderCode);
}

void MV1_D3D11_ReleaseShaderCode(void) {
    MV1CloseShaderPackage(&MV1_D3D11_ShaderPackageIndex);
    MV1_D3D11_ShaderCode.buffer = nullptr;
    MV1ReleaseShaderCode(&MV1_D3D11_ShaderCode);
}

void MV1_D3D9_ReleaseSlotShaders(void) {
    ReleaseObjects(MV1_D3D9_ShaderSlotObject, MV1_D3D9_SHADER_SLOT_COUNT);
}

void MV1_D3D11_ReleaseSlotShaders(void) {
    ReleaseObjects(MV1_D3D11_ShaderSlotObject, MV1_D3D11_SHADER_SLOT_COUNT);
}
