// Direct3D 9 drawing of the kit's 2D triangles (see kit_d3d9_draw2d.h).
#include "platform/d3d9/kit_d3d9_draw2d.h"

#include "platform/core/kit_log.h"
#include "platform/d3d9/kit_d3d9_device.h"
#include "platform/win32/kit_model_hooks.h"

namespace {

// The members follow the order of kFvf: pre-transformed screen position with rhw, diffuse colour,
// one UV pair.
struct Vertex {
    float x, y, z, rhw;
    D3DCOLOR color;
    float u, v;
};
const DWORD kFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
// 6144 is a multiple of 3, so every full chunk ends on a triangle boundary.
const int kChunkVertices = 6144;

// Both objects are made together at the first draw and released together.
struct Objects {
    IDirect3DStateBlock9* saved;  // every device state, captured before and applied after a draw
    IDirect3DTexture9* white;
};

Objects g = {};
// One staging array shared by every call; a chunk is copied in, drawn, then overwritten by the
// next chunk.
Vertex g_staging[kChunkVertices];

// The state block records all device states; the 1x1 texture lets untextured triangles use the
// same modulate path.
int make_objects() {
    IDirect3DDevice9* device = kit_d3d9.device;
    HRESULT hr = device->CreateStateBlock(D3DSBT_ALL, &g.saved);
    if (SUCCEEDED(hr)) hr = device->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &g.white, nullptr);
    D3DLOCKED_RECT locked = {};
    if (SUCCEEDED(hr)) hr = g.white->LockRect(0, &locked, nullptr, 0);
    if (FAILED(hr)) {
        kit_log_printf("Direct3D 9 : the 2D drawing objects cannot be made : 0x%08x", (unsigned)hr);
        return -1;
    }
    *static_cast<DWORD*>(locked.pBits) = 0xffffffffu;
    g.white->UnlockRect(0);
    return 0;
}

// Every state the fixed-function path reads is set, so none of the model drawing's states reach
// the 2D triangles.
void set_2d_states(IDirect3DDevice9* d, IDirect3DBaseTexture9* texture, int blend) {
    d->SetVertexShader(nullptr);
    d->SetPixelShader(nullptr);
    d->SetFVF(kFvf);
    d->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    d->SetRenderState(D3DRS_STENCILENABLE, FALSE);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    d->SetRenderState(D3DRS_FOGENABLE, FALSE);
    d->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    d->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
    d->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
    d->SetRenderState(D3DRS_COLORWRITEENABLE, 0xf);
    d->SetRenderState(D3DRS_SRGBWRITEENABLE, FALSE);
    d->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, FALSE);
    // Only KIT_2D_BLEND_ALPHA blends, with source alpha over inverse source alpha; any other value
    // draws opaque.
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, blend == KIT_2D_BLEND_ALPHA ? TRUE : FALSE);
    d->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    d->SetTexture(0, texture);
    // Stage 0 multiplies texture by vertex colour for both colour and alpha; disabling stage 1
    // ends the cascade there.
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    d->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    // Point sampling: images keep their pixels exactly, and keyed pixels do not bleed.
    d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    d->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    // Clamping keeps UVs at the edge from wrapping to pixels of the opposite side.
    d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    d->SetSamplerState(0, D3DSAMP_SRGBTEXTURE, FALSE);
}

}  // namespace

int kit_d3d9_draw_2d(const Kit2DVertex* vertices, int count, const KitDeviceTexture* texture, int blend) {
    // A count of zero or below succeeds without touching the device.
    if (count <= 0) return 0;
    if (!kit_d3d9_device_valid()) return -1;
    // g.saved marks the objects as made; after a failure both are released so the next draw tries
    // again.
    if (!g.saved) {
        if (make_objects() != 0) {
            kit_d3d9_release_2d();
            return -1;
        }
    }
    IDirect3DDevice9* d = kit_d3d9.device;
    kit_d3d9_begin_scene();
    // States are captured before the 2D states replace them and applied back after the draw, so
    // the device ends up as the model drawing left it.
    g.saved->Capture();
    // A null texture, or one without a Direct3D 9 texture, draws with the white texture.
    set_2d_states(d, texture && texture->d3d9Texture ? texture->d3d9Texture : g.white, blend);
    int result = 0;
    for (int first = 0; first < count; first += kChunkVertices) {
        // For 7000 vertices the first chunk takes 6144 and the second the remaining 856.
        const int n = count - first < kChunkVertices ? count - first : kChunkVertices;
        for (int i = 0; i < n; i++) {
            const Kit2DVertex& in = vertices[first + i];
            // Direct3D 9 puts pixel centres on whole coordinates: half a pixel back lines the
            // triangles up with the pixels they cover on Direct3D 11.
            g_staging[i] = Vertex{in.x - 0.5f, in.y - 0.5f, 0.0f, 1.0f, (D3DCOLOR)in.color, in.u, in.v};
        }
        // n / 3 rounds down, so trailing vertices that do not make a triangle are not drawn; a
        // failed chunk sets -1 but later chunks still draw.
        if (FAILED(d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, (UINT)(n / 3), g_staging, sizeof(Vertex)))) result = -1;
    }
    g.saved->Apply();
    // The kit's own draws refresh the model system's shader light indices.
    const KitModelSystemHooks* hooks = kit_model_system_hooks();
    // The hook may be null, in which case nothing is refreshed.
    if (hooks->d3d9UpdateShaderLightIndices) hooks->d3d9UpdateShaderLightIndices();
    return result;
}

void kit_d3d9_release_2d(void) {
    if (g.saved) g.saved->Release();
    if (g.white) g.white->Release();
    // Resetting g clears the made marker, so the next draw makes both objects again.
    g = Objects{};
}
