// Direct3D 9 textures of the kit's graphs (see kit_d3d9_texture.h).
#include "platform/d3d9/kit_d3d9_texture.h"

#include <cstring>

#include "platform/core/kit_log.h"
#include "platform/d3d9/kit_d3d9_device.h"

namespace {

D3DFORMAT format_of(int format) {
    switch (format) {
        case KIT_TEXTURE_DXT1: return D3DFMT_DXT1;
        case KIT_TEXTURE_DXT2: return D3DFMT_DXT2;
        case KIT_TEXTURE_DXT3: return D3DFMT_DXT3;
        case KIT_TEXTURE_DXT4: return D3DFMT_DXT4;
        case KIT_TEXTURE_DXT5: return D3DFMT_DXT5;
        default: return D3DFMT_A8R8G8B8;  // bytes B, G, R, A in memory
    }
}

}  // namespace

// Clears `out` first, so every failure leaves an empty texture; it fails without a device, pixels,
// pixel data or at least one level, and otherwise makes a managed-pool texture with usage 0.
int kit_d3d9_create_texture(const KitTexturePixels* pixels, KitDeviceTexture* out) {
    *out = KitDeviceTexture{};
    if (!kit_d3d9.device || !pixels || !pixels->data || pixels->levels < 1) return -1;
    // Every format other than 32-bit BGRA is treated as 4x4 blocks, so rows below count block rows
    // rather than pixel rows.
    const bool blocks = pixels->format != KIT_TEXTURE_BGRA8;
    IDirect3DTexture9* texture = nullptr;
    HRESULT hr = kit_d3d9.device->CreateTexture((UINT)pixels->width, (UINT)pixels->height, (UINT)pixels->levels, 0,
                                                format_of(pixels->format), D3DPOOL_MANAGED, &texture, nullptr);
    if (FAILED(hr)) {
        kit_log_printf("Direct3D 9 : texture Error : %d x %d, %d levels, 0x%08x", pixels->width, pixels->height,
                       pixels->levels, (unsigned)hr);
        return -1;
    }
    int width = pixels->width, height = pixels->height;
    for (int level = 0; level < pixels->levels; level++) {
        D3DLOCKED_RECT locked = {};
        // A level that cannot be locked releases the whole texture, discarding the levels already
        // written.
        if (FAILED(texture->LockRect((UINT)level, &locked, nullptr, 0))) {
            kit_log_printf("Direct3D 9 : texture level %d cannot be written", level);
            texture->Release();
            return -1;
        }
        // A 10-pixel-high DXT level has (10 + 3) / 4 = 3 block rows; a BGRA level copies one row
        // per pixel row.
        const int rows = blocks ? (height + 3) / 4 : height;
        const unsigned char* src = pixels->data + pixels->levelOffset[level];
        // Each row copies the source's pitch of bytes to the locked row, whose pitch may be wider
        // than the source's.
        for (int row = 0; row < rows; row++) {
            memcpy(static_cast<unsigned char*>(locked.pBits) + (size_t)row * locked.Pitch,
                   src + (size_t)row * pixels->levelPitch[level], (size_t)pixels->levelPitch[level]);
        }
        texture->UnlockRect((UINT)level);
        width = width > 1 ? width / 2 : 1;
        // The next level's height, halved and kept at least 1: 5 gives 2, then 1.
        height = height > 1 ? height / 2 : 1;
    }
    out->d3d9Texture = texture;
    return 0;
}

// Nulls the pointer, so a second call does nothing.
void kit_d3d9_release_texture(KitDeviceTexture* texture) {
    if (texture->d3d9Texture) texture->d3d9Texture->Release();
    texture->d3d9Texture = nullptr;
}
