// Set-up of the model shader code tables of both back-ends: the once-only text unpack of the stored
// package, the LZ decode into one kit allocation, the walk of the size table that cuts it into
// slot tables. The lock, the ready flag and the
// tear-down of the unpacked buffer are the dispatch's shared routines (ModelDispatch.h).
//
// The packages are our own build output, but a damaged one (a build fault) must still never be
// read out of bounds: the text unpack checks its whole input, the decode is bounded by the text's
// length, and the size table must account for exactly the bytes that follow it.
#include "model/draw/ModelShaderCode.h"

#ifdef _WIN32
#include <unknwn.h>
#endif

#include "model/ModelLz.h"
#include "model/draw/ModelDispatch.h"
#include "platform/core/kit_async.h"
#include "platform/core/kit_log.h"
#include "platform/core/kit_memory.h"
#include "platform/core/kit_text.h"

// ---- tables --------------------------------------------------------------------------------------

const uint8_t* MV1_D3D9_ShaderSlotCode[MV1_D3D9_SHADER_SLOT_COUNT];
void* MV1_D3D9_ShaderSlotObject[MV1_D3D9_SHADER_SLOT_COUNT];
MV1D3D11ShaderCodeEntry MV1_D3D11_ShaderSlotCode[MV1_D3D11_SHADER_SLOT_COUNT];
void* MV1_D3D11_ShaderSlotObject[MV1_D3D11_SHADER_SLOT_COUNT];

// Lengths of the stored packages' texts (generated next to the packages).
extern const size_t MV1_D3D9_ShaderPackageLength;
extern const size_t MV1_D3D11_ShaderPackageLength;

namespace {

// What the once-only text unpack left of each stored package: its LZ block's length, or -1 when
// the text was refused (then every set-up fails without reading it again). Written under the
// back-end's lock.
int g_d3d9LzLength = 0;
int g_d3d11LzLength = 0;

// ---- internal functions ----------------------------------------------------------------------------

inline int SlotSize(const uint8_t* image, int slot)
{
    return image[2 * slot] | image[2 * slot + 1] << 8;
}

// The size table's verdict on an image: 0 when the slot sizes account for every byte after it.
int CheckSizeTable(const uint8_t* image, size_t imageSize, int slotCount)
{
    if (image == nullptr || slotCount < 0 || imageSize < 2 * static_cast<size_t>(slotCount)) return -1;
    size_t total = 0;
    for (int i = 0; i < slotCount; ++i) total += static_cast<size_t>(SlotSize(image, i));
    return total == imageSize - 2 * static_cast<size_t>(slotCount) ? 0 : -1;
}

// Steps 5 to 7 of a set-up: the text unpack the first time, then the LZ block into a new buffer of
// the kit allocator. Returns the buffer (its size in `imageSize`), or null.
uint8_t* UnpackPackage(MV1ShaderCodeState* state, char* stored, size_t storedLength, int* lzLength,
                       const char* file, int allocLine, size_t* imageSize)
{
    if (!state->textUnpacked) {
        state->textUnpacked = 1;
        *lzLength = kit_unpack_text_blob(stored, stored);
        if (*lzLength < 0) *lzLength = -1;
    }
    if (*lzLength < MV1_LZ_HEADER_SIZE || static_cast<size_t>(*lzLength) > storedLength) return nullptr;
    const int decoded = MV1DecodeLzBlock(stored, nullptr);
    if (decoded <= 0) return nullptr;
    uint8_t* image = static_cast<uint8_t*>(kit_alloc(static_cast<size_t>(decoded), file, allocLine));
    if (image == nullptr) return nullptr;
    if (MV1DecodeLzBlockBounded(stored, static_cast<size_t>(*lzLength), image, static_cast<size_t>(decoded)) != decoded) {
        kit_free(image);
        return nullptr;
    }
    *imageSize = static_cast<size_t>(decoded);
    return image;
}

int FillD3D9Tables(MV1ShaderCodeState* state)
{
    size_t imageSize = 0;
    uint8_t* image = UnpackPackage(state, MV1_D3D9_ShaderPackage, MV1_D3D9_ShaderPackageLength, &g_d3d9LzLength,
                                   "KitGraphicsD3D9", 1626, &imageSize);
    if (image == nullptr) return 0;
    if (MV1CutShaderSlots(image, imageSize, MV1_D3D9_SHADER_SLOT_COUNT, MV1_D3D9_ShaderSlotCode, nullptr) != 0) {
        kit_log_printf("MV1_D3D9_SetupShaderCode : the stored shader code package is damaged\n");
        kit_free(image);
        return 0;
    }
    state->buffer = image;
    return 1;
}

int FillD3D11Tables(MV1ShaderCodeState* state)
{
    size_t imageSize = 0;
    uint8_t* image = UnpackPackage(state, MV1_D3D11_ShaderPackage, MV1_D3D11_ShaderPackageLength, &g_d3d11LzLength,
                                   "KitGraphicsD3D11", 1773, &imageSize);
    if (image == nullptr) return 0;
    if (CheckSizeTable(image, imageSize, MV1_D3D11_SHADER_SLOT_COUNT) != 0) {
        kit_log_printf("MV1_D3D11_SetupShaderCode : the stored shader code package is damaged\n");
        kit_free(image);
        return 0;
    }
    const uint8_t* at = image + 2 * static_cast<size_t>(MV1_D3D11_SHADER_SLOT_COUNT);
    for (int i = 0; i < MV1_D3D11_SHADER_SLOT_COUNT; ++i) {
        const int size = SlotSize(image, i);
        if (size == 0) continue;
        MV1_D3D11_ShaderSlotCode[i].code = at;
        MV1_D3D11_ShaderSlotCode[i].size = size;
        at += size;
    }
    state->buffer = image;
    return 1;
}

void ReleaseObjects(void** objects, int count)
{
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

int MV1CutShaderSlots(const uint8_t* image, size_t imageSize, int slotCount, const uint8_t** code, int* size)
{
    if (code == nullptr || CheckSizeTable(image, imageSize, slotCount) != 0) return -1;
    const uint8_t* at = image + 2 * static_cast<size_t>(slotCount);
    for (int i = 0; i < slotCount; ++i) {
        const int n = SlotSize(image, i);
        if (n == 0) continue;
        code[i] = at;
        if (size != nullptr) size[i] = n;
        at += n;
    }
    return 0;
}

int MV1_D3D9_SetupShaderCode(void)
{
    return MV1RunShaderCodeSetup(&MV1_D3D9_ShaderCode, &kit_d3d9_lock, "KitGraphicsD3D9", 1554, FillD3D9Tables);
}

int MV1_D3D11_SetupShaderCode(void)
{
    return MV1RunShaderCodeSetup(&MV1_D3D11_ShaderCode, &kit_d3d11_lock, "KitGraphicsD3D11", 1752, FillD3D11Tables);
}

void MV1_D3D9_ReleaseShaderCode(void)
{
    MV1ReleaseShaderCode(&MV1_D3D9_ShaderCode);
}

void MV1_D3D11_ReleaseShaderCode(void)
{
    MV1ReleaseShaderCode(&MV1_D3D11_ShaderCode);
}

void MV1_D3D9_ReleaseSlotShaders(void)
{
    ReleaseObjects(MV1_D3D9_ShaderSlotObject, MV1_D3D9_SHADER_SLOT_COUNT);
}

void MV1_D3D11_ReleaseSlotShaders(void)
{
    ReleaseObjects(MV1_D3D11_ShaderSlotObject, MV1_D3D11_SHADER_SLOT_COUNT);
}
