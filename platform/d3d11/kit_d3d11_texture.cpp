// Direct3D 11 textures of the kit's graphs (see kit_d3d11_texture.h).
#include "platform/d3d11/kit_d3d11_texture.h"

#include <vector>

#include "platform/core/kit_log.h"
#include "platform/d3d11/kit_d3d11_device.h"

namespace {

// BGRA textures need DXGI 1.1 support on 10.x devices; where sampling them is not supported the
// pixels go up as RGBA instead.
bool bgra_samplable() {
    // CheckFormatSupport fills the flags; the format must be usable both as a 2D texture and for
    // shader sampling.
    UINT support = 0;
    return SUCCEEDED(kit_d3d11.device->CheckFormatSupport(DXGI_FORMAT_B8G8R8A8_UNORM, &support)) &&
           (support & D3D11_FORMAT_SUPPORT_TEXTURE2D) && (support & D3D11_FORMAT_SUPPORT_SHADER_SAMPLE);
}

DXGI_FORMAT format_of(int format) {
    // DXT2 shares BC2 with DXT3 and DXT4 shares BC3 with DXT5; any other value, BGRA8 included,
    // becomes B8G8R8A8.
    switch (format) {
        case KIT_TEXTURE_DXT1: return DXGI_FORMAT_BC1_UNORM;
        case KIT_TEXTURE_DXT2:
        case KIT_TEXTURE_DXT3: return DXGI_FORMAT_BC2_UNORM;
        case KIT_TEXTURE_DXT4:
        case KIT_TEXTURE_DXT5: return DXGI_FORMAT_BC3_UNORM;
        default: return DXGI_FORMAT_B8G8R8A8_UNORM;
    }
}

}  // namespace

int kit_d3d11_create_texture(const KitTexturePixels* pixels, KitDeviceTexture* out) {
    *out = KitDeviceTexture{};
    // The output is cleared first, so every failure return leaves both pointers null.
    if (!kit_d3d11.device || !pixels || !pixels->data || pixels->levels < 1) return -1;
    // Any format other than BGRA8 counts as block-compressed here.
    const bool blocks = pixels->format != KIT_TEXTURE_BGRA8;
    // Block-compressed textures must have a first level made of whole blocks here.
    if (blocks && (pixels->width % 4 || pixels->height % 4)) {
        kit_log_printf("Direct3D 11 : a %d x %d block-compressed texture is not a multiple of 4", pixels->width,
                       pixels->height);
        return -1;
    }
    D3D11_TEXTURE2D_DESC desc = {};
    desc.Width = (UINT)pixels->width;
    desc.Height = (UINT)pixels->height;
    desc.MipLevels = (UINT)pixels->levels;
    desc.ArraySize = 1;
    desc.Format = format_of(pixels->format);
    desc.SampleDesc.Count = 1;
    // An immutable texture takes all its levels at creation and is never written again.
    desc.Usage = D3D11_USAGE_IMMUTABLE;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;

    std::vector<unsigned char> swapped;
    const unsigned char* data = pixels->data;
    // The copy keeps the whole buffer so the level offsets stay valid; swapping bytes 0 and 2 of
    // every 4-byte pixel turns B, G, R, A into R, G, B, A.
    if (!blocks && !bgra_samplable()) {
        desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        swapped.assign(pixels->data, pixels->data + pixels->size);
        for (size_t i = 0; i + 3 < swapped.size(); i += 4) std::swap(swapped[i], swapped[i + 2]);
        data = swapped.data();
    }
    D3D11_SUBRESOURCE_DATA levels[KIT_TEXTURE_MAX_LEVELS] = {};
    for (int level = 0; level < pixels->levels; level++) {
        // Each level points into the data in use, original or swapped, at its own offset.
        levels[level].pSysMem = data + pixels->levelOffset[level];
        levels[level].SysMemPitch = (UINT)pixels->levelPitch[level];
    }
    HRESULT hr = kit_d3d11.device->CreateTexture2D(&desc, levels, &out->d3d11Texture);
    // A null description gives a view of every level in the texture's own format.
    if (SUCCEEDED(hr)) hr = kit_d3d11.device->CreateShaderResourceView(out->d3d11Texture, nullptr, &out->d3d11View);
    if (FAILED(hr)) {
        kit_log_printf("Direct3D 11 : texture Error : %d x %d, %d levels, 0x%08x", pixels->width, pixels->height,
                       pixels->levels, (unsigned)hr);
        // A failed view leaves a texture behind; the release frees it and nulls both pointers.
        kit_d3d11_release_texture(out);
        return -1;
    }
    return 0;
}

// Each pointer is checked and then nulled, so a second release does nothing.
void kit_d3d11_release_texture(KitDeviceTexture* texture) {
    if (texture->d3d11View) texture->d3d11View->Release();
    if (texture->d3d11Texture) texture->d3d11Texture->Release();
    texture->d3d11View = nullptr;
    texture->d3d11Texture = nullptr;
}
