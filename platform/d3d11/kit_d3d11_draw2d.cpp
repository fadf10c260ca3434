// Direct3D 11 drawing of the kit's 2D triangles (see kit_d3d11_draw2d.h). The objects are made at
// the first 2D draw of a device and kept until the graphics end.
#include "platform/d3d11/kit_d3d11_draw2d.h"

#include <cstring>

#include "platform/core/kit_log.h"
#include "platform/d3d11/kit_d3d11_device.h"
#include "platform/d3d11/kit_d3d11_state.h"

// The kit's 2D shaders, assembled from shaders/kit2d by the build.
extern const unsigned char kit2d_vs_code[];
// Byte sizes of the shader code. The vertex shader's code is also passed to CreateInputLayout,
// which checks the layout against its input signature.
extern const size_t kit2d_vs_code_size;
extern const unsigned char kit2d_ps_code[];
extern const size_t kit2d_ps_code_size;

namespace {

// What the vertex shader reads: clip-space position, colour, texture coordinates.
struct Vertex {
    // Offsets are x, y at 0, colour at 8 and u, v at 24, with a stride of 32 bytes; the input
    // elements in make_objects must match them.
    float x, y;
    float r, g, b, a;
    float u, v;
};

// A multiple of 3 (2048 triangles), so splitting a triangle list into chunks of this size never
// cuts a triangle apart.
const int kBufferVertices = 6144;

// The 2D device objects. ready is set only once every object exists; blend is indexed by
// KIT_2D_BLEND_OPAQUE and KIT_2D_BLEND_ALPHA.
struct Objects {
    int ready;
    ID3D11VertexShader* vs;
    ID3D11PixelShader* ps;
    ID3D11InputLayout* layout;
    ID3D11Buffer* vertices;
    ID3D11BlendState* blend[2];
    ID3D11DepthStencilState* depthOff;
    ID3D11RasterizerState* solid;
    ID3D11SamplerState* point;
    ID3D11Texture2D* whiteTexture;
    ID3D11ShaderResourceView* white;
};

// g_staging holds one chunk of converted vertices (6144 x 32 = 196608 bytes), and the dynamic
// vertex buffer is made the same size.
Objects g = {};
Vertex g_staging[kBufferVertices];

template <typename T>
void release(T*& object) {
    if (object) object->Release();
    object = nullptr;
}

// Needs kit_d3d11.device. It returns -1 at the first failure and leaves the objects made so far in
// g; the caller releases them with kit_d3d11_release_2d.
int make_objects() {
    ID3D11Device* device = kit_d3d11.device;
    HRESULT hr = device->CreateVertexShader(kit2d_vs_code, kit2d_vs_code_size, nullptr, &g.vs);
    if (SUCCEEDED(hr)) hr = device->CreatePixelShader(kit2d_ps_code, kit2d_ps_code_size, nullptr, &g.ps);
    if (FAILED(hr)) {
        kit_log_printf("Direct3D 11 : the 2D shaders cannot be made : 0x%08x", (unsigned)hr);
        return -1;
    }
    const D3D11_INPUT_ELEMENT_DESC elements[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"COLOR", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 8, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 24, D3D11_INPUT_PER_VERTEX_DATA, 0},
    };
    hr = device->CreateInputLayout(elements, 3, kit2d_vs_code, kit2d_vs_code_size, &g.layout);
    if (FAILED(hr)) {
        kit_log_printf("Direct3D 11 : the 2D input layout cannot be made : 0x%08x", (unsigned)hr);
        return -1;
    }
    D3D11_BUFFER_DESC buffer = {};
    buffer.ByteWidth = sizeof(g_staging);
    buffer.Usage = D3D11_USAGE_DYNAMIC;
    buffer.BindFlags = D3D11_BIND_VERTEX_BUFFER;
    buffer.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    // The buffer's result is not checked here; it flows into the chain, so a failure skips every
    // later creation and reaches the last log line.
    hr = device->CreateBuffer(&buffer, nullptr, &g.vertices);

    // Opaque: blending stays disabled and the source replaces the target (ONE, ZERO).
    D3D11_BLEND_DESC blend = {};
    blend.RenderTarget[0].RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
    blend.RenderTarget[0].SrcBlend = D3D11_BLEND_ONE;
    blend.RenderTarget[0].DestBlend = D3D11_BLEND_ZERO;
    blend.RenderTarget[0].BlendOp = D3D11_BLEND_OP_ADD;
    blend.RenderTarget[0].SrcBlendAlpha = D3D11_BLEND_ONE;
    blend.RenderTarget[0].DestBlendAlpha = D3D11_BLEND_ZERO;
    blend.RenderTarget[0].BlendOpAlpha = D3D11_BLEND_OP_ADD;
    if (SUCCEEDED(hr)) hr = device->CreateBlendState(&blend, &g.blend[KIT_2D_BLEND_OPAQUE]);
    // Alpha: colour = src x a + dst x (1 - a), with alpha blended the same way but SrcBlendAlpha
    // kept at ONE. For example, a = 0.25 gives 0.25 source plus 0.75 target.
    blend.RenderTarget[0].BlendEnable = TRUE;
    blend.RenderTarget[0].SrcBlend = D3D11_BLEND_SRC_ALPHA;
    blend.RenderTarget[0].DestBlend = D3D11_BLEND_INV_SRC_ALPHA;
    blend.RenderTarget[0].DestBlendAlpha = D3D11_BLEND_INV_SRC_ALPHA;
    if (SUCCEEDED(hr)) hr = device->CreateBlendState(&blend, &g.blend[KIT_2D_BLEND_ALPHA]);

    // No depth test and no depth writes, so 2D triangles land over whatever 3D drawing left in the
    // depth buffer.
    D3D11_DEPTH_STENCIL_DESC depth = {};
    depth.DepthEnable = FALSE;
    depth.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ZERO;
    depth.DepthFunc = D3D11_COMPARISON_ALWAYS;
    if (SUCCEEDED(hr)) hr = device->CreateDepthStencilState(&depth, &g.depthOff);

    D3D11_RASTERIZER_DESC raster = {};
    raster.FillMode = D3D11_FILL_SOLID;
    // No culling, so triangles of either winding are drawn.
    raster.CullMode = D3D11_CULL_NONE;
    raster.DepthClipEnable = TRUE;
    if (SUCCEEDED(hr)) hr = device->CreateRasterizerState(&raster, &g.solid);

    // Point sampling: images keep their pixels exactly, and a keyed pixel never bleeds its colour
    // into its neighbours.
    D3D11_SAMPLER_DESC sampler = {};
    sampler.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
    sampler.AddressU = sampler.AddressV = sampler.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
    sampler.ComparisonFunc = D3D11_COMPARISON_NEVER;
    sampler.MaxLOD = D3D11_FLOAT32_MAX;
    if (SUCCEEDED(hr)) hr = device->CreateSamplerState(&sampler, &g.point);

    // All four bytes are 255 in R8G8B8A8; the row pitch and slice pitch are the 4 bytes of the one
    // pixel.
    const UINT whitePixel = 0xffffffffu;
    D3D11_TEXTURE2D_DESC white = {};
    white.Width = white.Height = white.MipLevels = white.ArraySize = 1;
    white.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    white.SampleDesc.Count = 1;
    white.Usage = D3D11_USAGE_IMMUTABLE;
    white.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    D3D11_SUBRESOURCE_DATA initial = {&whitePixel, 4, 4};
    if (SUCCEEDED(hr)) hr = device->CreateTexture2D(&white, &initial, &g.whiteTexture);
    if (SUCCEEDED(hr)) hr = device->CreateShaderResourceView(g.whiteTexture, nullptr, &g.white);
    if (FAILED(hr)) {
        kit_log_printf("Direct3D 11 : the 2D drawing objects cannot be made : 0x%08x", (unsigned)hr);
        return -1;
    }
    g.ready = 1;
    return 0;
}

}  // namespace

// A count of zero or less returns 0 before the device is checked. Objects are made at the first
// draw; if that fails, the partial set is released, so the next draw tries again.
// kit_d3d11_apply_state runs first, and the 2D bindings below then override it.
int kit_d3d11_draw_2d(const Kit2DVertex* vertices, int count, const KitDeviceTexture* texture, int blend) {
    if (count <= 0) return 0;
    if (!kit_d3d11_device_valid()) return -1;
    if (!g.ready) {
        if (make_objects() != 0) {
            kit_d3d11_release_2d();
            return -1;
        }
    }
    ID3D11DeviceContext* context = kit_d3d11.context;
    kit_d3d11_apply_state();

    // Screen pixels to clip space over the viewport the kit keeps for the draw target.
    D3D11_VIEWPORT vp = kit_d3d11_state.viewport;
    // An unset viewport falls back to the whole screen.
    if (vp.Width <= 0 || vp.Height <= 0) {
        vp = D3D11_VIEWPORT{0, 0, (float)kit_d3d11.width, (float)kit_d3d11.height, 0, 1};
    }
    // Maps pixels across the viewport to -1..1, with y flipped. For a width of 640, x = 0, 320 and
    // 640 give -1, 0 and 1; y = 0 gives +1.
    const float sx = 2.0f / vp.Width, sy = -2.0f / vp.Height;
    ID3D11ShaderResourceView* view = texture && texture->d3d11View ? texture->d3d11View : g.white;
    const UINT stride = sizeof(Vertex), offset = 0;
    const float factor[4] = {0, 0, 0, 0};
    context->IASetInputLayout(g.layout);
    context->IASetVertexBuffers(0, 1, &g.vertices, &stride, &offset);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    context->VSSetShader(g.vs, nullptr, 0);
    context->GSSetShader(nullptr, nullptr, 0);
    context->PSSetShader(g.ps, nullptr, 0);
    context->PSSetShaderResources(0, 1, &view);
    context->PSSetSamplers(0, 1, &g.point);
    // Any blend value other than KIT_2D_BLEND_ALPHA draws opaque.
    context->OMSetBlendState(g.blend[blend == KIT_2D_BLEND_ALPHA ? 1 : 0], factor, 0xffffffffu);
    context->OMSetDepthStencilState(g.depthOff, 0);
    context->RSSetState(g.solid);

    int result = 0;
    // For example, a count of 10000 is drawn as 6144 vertices, then 3856.
    for (int first = 0; first < count; first += kBufferVertices) {
        const int n = count - first < kBufferVertices ? count - first : kBufferVertices;
        for (int i = 0; i < n; i++) {
            const Kit2DVertex& in = vertices[first + i];
            Vertex& out = g_staging[i];
            out.x = (in.x - vp.TopLeftX) * sx - 1.0f;
            out.y = (in.y - vp.TopLeftY) * sy + 1.0f;
            // The vertex colour is 0xAARRGGBB, with alpha in the top byte.
            out.r = ((in.color >> 16) & 0xff) / 255.0f;
            out.g = ((in.color >> 8) & 0xff) / 255.0f;
            out.b = (in.color & 0xff) / 255.0f;
            out.a = ((in.color >> 24) & 0xff) / 255.0f;
            out.u = in.u;
            out.v = in.v;
        }
        D3D11_MAPPED_SUBRESOURCE mapped = {};
        // WRITE_DISCARD hands over fresh memory, so the map does not wait for the device to read
        // the previous chunk. On failure the earlier chunks stay drawn and -1 is returned.
        if (FAILED(context->Map(g.vertices, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped))) {
            result = -1;
            break;
        }
        memcpy(mapped.pData, g_staging, sizeof(Vertex) * (size_t)n);
        context->Unmap(g.vertices, 0);
        context->Draw((UINT)n, 0);
    }
    // The 2D set-up replaced what 3D drawing bound: everything is bound again at its next apply.
    kit_d3d11_state.dirty = ~0u;
    return result;
}

// Works on a partial set, since release skips null pointers. Resetting g clears ready, so the next
// 2D draw makes everything again.
void kit_d3d11_release_2d(void) {
    release(g.white);
    release(g.whiteTexture);
    release(g.point);
    release(g.solid);
    release(g.depthOff);
    release(g.blend[0]);
    release(g.blend[1]);
    release(g.vertices);
    release(g.layout);
    release(g.ps);
    release(g.vs);
    g = Objects{};
}
