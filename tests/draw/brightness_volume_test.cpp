// The brightness volume as each device holds it: the kit's start-up makes it through the model
// system's hooks, and its texels read back from the device (Direct3D 11 through a staging copy,
// Direct3D 9 by sampling it point-filtered into a render target, since a default-pool volume cannot
// be locked) hold the brightness rule with each format's channel order.
#include <gtest/gtest.h>

#include <windows.h>

#include <d3d11.h>
#include <d3d9.h>

#include <string>
#include <vector>

#include "model/draw/ModelKitHooks.h"
#include "model/draw/d3d11/ModelD3D11.h"
#include "platform/core/kit_log.h"
#include "platform/core/kit_graphics_state.h"
#include "platform/d3d11/kit_d3d11_device.h"
#include "platform/d3d11/kit_d3d11_model.h"
#include "platform/d3d9/kit_d3d9_device.h"
#include "platform/d3d9/kit_d3d9_state.h"
#include "platform/win32/kit_graphics.h"
#include "platform/win32/kit_model_hooks.h"
#include "platform/win32/kit_window.h"
#include "tests/draw/draw_fixture.h"

namespace {

// Texel (x, y, z) and the rule's result (R', G', B') for the colour (2x, 2y, 2z).
struct Texel {
    int x, y, z;
    int r, g, b;
};

const Texel kTexels[] = {
    {0, 0, 0, 255, 255, 255},       // black corner: white
    {7, 7, 7, 255, 255, 255},       // still below 16: white
    {3, 0, 0, 255, 255, 255},       // the rule would say red; the dark corner is white
    {8, 0, 0, 255, 0, 0},           // red
    {0, 8, 0, 0, 255, 0},           // green
    {0, 0, 8, 0, 0, 255},           // blue
    {50, 25, 0, 255, 127, 0},
    {100, 50, 25, 255, 128, 64},
    {25, 100, 50, 64, 255, 128},
    {127, 127, 127, 255, 255, 255},  // greys are white
    {64, 64, 64, 255, 255, 255},
    {127, 127, 0, 255, 255, 0},      // two equal largest
};

class BrightnessVolumeTest : public ::testing::Test {
protected:
    void Start(int choice) {
        MV1InstallKitHooks();
        kit_set_graphics_choice_for_tests(choice);
        ASSERT_EQ(0, kit_set_screen_mode(160, 120, 32, 60));
        ASSERT_EQ(0, kit_change_window_mode(1));
        ASSERT_EQ(0, kit_set_window_style(4));
        ASSERT_EQ(0, kit_startup());
    }
    void TearDown() override {
        kit_shutdown();
        kit_set_model_system_hooks(nullptr);
        kit_set_graphics_choice_for_tests(KIT_GRAPHICS_CHOICE_AUTO);
    }
};

TEST_F(BrightnessVolumeTest, Direct3D11VolumeHoldsTheRuleWithRedAndBlueSwapped) {
    NEED_OR_SKIP(LibraryPresent(L"d3d11.dll"), "no Direct3D 11 here");
    ASSERT_NO_FATAL_FAILURE(Start(KIT_GRAPHICS_CHOICE_D3D11_ONLY));
    ASSERT_EQ(KIT_GRAPHICS_API_D3D11, kit_graphics_api);
    ASSERT_NE(nullptr, kit_d3d11_brightness_volume_texture);
    ASSERT_NE(nullptr, kit_d3d11_brightness_volume);
    D3D11_TEXTURE3D_DESC desc;
    kit_d3d11_brightness_volume_texture->GetDesc(&desc);
    EXPECT_EQ(128u, desc.Width);
    EXPECT_EQ(128u, desc.Height);
    EXPECT_EQ(128u, desc.Depth);
    EXPECT_EQ(DXGI_FORMAT_R8G8B8A8_UNORM, desc.Format);
    EXPECT_EQ((UINT)D3D11_BIND_SHADER_RESOURCE, desc.BindFlags);
    D3D11_SHADER_RESOURCE_VIEW_DESC view;
    kit_d3d11_brightness_volume->GetDesc(&view);
    EXPECT_EQ(D3D11_SRV_DIMENSION_TEXTURE3D, view.ViewDimension);

    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    ID3D11Texture3D* staging = nullptr;
    ASSERT_TRUE(SUCCEEDED(kit_d3d11.device->CreateTexture3D(&desc, nullptr, &staging)));
    kit_d3d11.context->CopyResource(staging, kit_d3d11_brightness_volume_texture);
    D3D11_MAPPED_SUBRESOURCE mapped;
    ASSERT_TRUE(SUCCEEDED(kit_d3d11.context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped)));
    for (const Texel& t : kTexels) {
        SCOPED_TRACE(testing::Message() << "texel " << t.x << "," << t.y << "," << t.z);
        const unsigned char* c = static_cast<const unsigned char*>(mapped.pData) + (size_t)t.z * mapped.DepthPitch +
                                 (size_t)t.y * mapped.RowPitch + 4 * t.x;
        // In R8G8B8A8 the red channel holds the blue result and the blue channel the red one.
        EXPECT_EQ(t.b, c[0]) << "red channel";
        EXPECT_EQ(t.g, c[1]) << "green channel";
        EXPECT_EQ(t.r, c[2]) << "blue channel";
        EXPECT_EQ(255, c[3]) << "alpha";
    }
    kit_d3d11.context->Unmap(staging, 0);
    staging->Release();

    // Made again with the device after a removal.
    kit_d3d11_remove_device_for_tests();
    ASSERT_EQ(0, kit_restore_graphics());
    EXPECT_NE(nullptr, kit_d3d11_brightness_volume);
}

HRESULT STDMETHODCALLTYPE RefuseView(ID3D11Device*, ID3D11Resource*, const D3D11_SHADER_RESOURCE_VIEW_DESC*,
                                     ID3D11ShaderResourceView** out) {
    if (out) *out = nullptr;
    return E_FAIL;
}

void KeepLog(const char* text, void* context) { static_cast<std::vector<std::string>*>(context)->push_back(text); }

// A view the device refuses: the volume is given back, and its log text has no line break of its
// own (the next text continues the line).
TEST_F(BrightnessVolumeTest, Direct3D11RefusedViewLogsItsTextWithoutALineBreak) {
    NEED_OR_SKIP(LibraryPresent(L"d3d11.dll"), "no Direct3D 11 here");
    ASSERT_NO_FATAL_FAILURE(Start(KIT_GRAPHICS_CHOICE_D3D11_ONLY));
    ASSERT_EQ(KIT_GRAPHICS_API_D3D11, kit_graphics_api);
    ID3D11ShaderResourceView* keptView = kit_d3d11_brightness_volume;
    ID3D11Texture3D* keptTexture = kit_d3d11_brightness_volume_texture;
    // The device's own method table, copied with its view creation replaced (entry 7: after the
    // three of IUnknown and the buffer and three texture creations).
    const int entries = 43;
    void** own = *reinterpret_cast<void***>(kit_d3d11.device);
    std::vector<void*> table(own, own + entries);
    table[7] = reinterpret_cast<void*>(&RefuseView);
    *reinterpret_cast<void***>(kit_d3d11.device) = table.data();
    std::vector<std::string> log;
    kit_log_set_hook(KeepLog, &log);
    const int result = MV1_D3D11_CreateBrightnessVolume();
    kit_log_set_hook(nullptr, nullptr);
    *reinterpret_cast<void***>(kit_d3d11.device) = own;
    EXPECT_EQ(-1, result);
    EXPECT_EQ(nullptr, kit_d3d11_brightness_volume);
    EXPECT_EQ(nullptr, kit_d3d11_brightness_volume_texture);
    ASSERT_EQ(1u, log.size());
    EXPECT_EQ("RGBカラーを輝度を最大にしたRGB値に変換する為のボリュームテクスチャ用シェーダーリソースビューの作成に失敗しました", log[0]);
    kit_d3d11_brightness_volume = keptView;
    kit_d3d11_brightness_volume_texture = keptTexture;
}

// One pixel per texel: a point-sampled quad at the texel's centre, fixed-function, colour straight
// from the texture. Returns 0x00RRGGBB per texel.
std::vector<uint32_t> SampleD3D9Volume(IDirect3DBaseTexture9* volume, const Texel* texels, int count) {
    std::vector<uint32_t> out;
    IDirect3DDevice9* d = kit_d3d9.device;
    IDirect3DSurface9 *target = nullptr, *copy = nullptr, *screen = nullptr, *depth = nullptr;
    if (FAILED(d->CreateRenderTarget((UINT)count, 1, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr)) ||
        FAILED(d->CreateOffscreenPlainSurface((UINT)count, 1, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr)))
        return out;
    kit_d3d9_end_scene();
    d->GetRenderTarget(0, &screen);
    d->GetDepthStencilSurface(&depth);
    d->SetRenderTarget(0, target);
    d->SetDepthStencilSurface(nullptr);
    d->SetVertexShader(nullptr);
    d->SetPixelShader(nullptr);
    d->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0));
    d->SetRenderState(D3DRS_ZENABLE, FALSE);
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    d->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    d->SetRenderState(D3DRS_FOGENABLE, FALSE);
    d->SetTexture(0, volume);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    d->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    d->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xff123456u, 1.0f, 0);
    d->BeginScene();
    struct V {
        float x, y, z, rhw, u, v, w;
    };
    for (int i = 0; i < count; ++i) {
        const float u = (texels[i].x + 0.5f) / 128, v = (texels[i].y + 0.5f) / 128, w = (texels[i].z + 0.5f) / 128;
        const float l = i - 0.5f, r = i + 0.5f;
        const V quad[4] = {{l, -0.5f, 0.5f, 1, u, v, w}, {r, -0.5f, 0.5f, 1, u, v, w}, {l, 0.5f, 0.5f, 1, u, v, w},
                           {r, 0.5f, 0.5f, 1, u, v, w}};
        d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(V));
    }
    d->EndScene();
    D3DLOCKED_RECT locked;
    if (SUCCEEDED(d->GetRenderTargetData(target, copy)) && SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
        for (int i = 0; i < count; ++i) out.push_back(static_cast<const uint32_t*>(locked.pBits)[i] & 0xffffffu);
        copy->UnlockRect();
    }
    d->SetRenderTarget(0, screen);
    d->SetDepthStencilSurface(depth);
    d->SetTexture(0, nullptr);
    if (screen) screen->Release();
    if (depth) depth->Release();
    copy->Release();
    target->Release();
    kit_d3d9_state_reapply_all();
    return out;
}

TEST_F(BrightnessVolumeTest, Direct3D9VolumeSamplesAsTheRule) {
    NEED_OR_SKIP(LibraryPresent(L"d3d9.dll"), "no Direct3D 9 here");
    ASSERT_NO_FATAL_FAILURE(Start(KIT_GRAPHICS_CHOICE_D3D9_ONLY));
    ASSERT_EQ(KIT_GRAPHICS_API_D3D9, kit_graphics_api);
    if (!kit_shaders_available) {
        // Without programmable shaders nothing samples the volume, so none is made.
        EXPECT_EQ(nullptr, kit_d3d9_brightness_volume);
    }
    NEED_OR_SKIP(kit_shaders_available, "no shaders on this Direct3D 9 device");
    ASSERT_NE(nullptr, kit_d3d9_brightness_volume);
    D3DVOLUME_DESC desc;
    ASSERT_TRUE(SUCCEEDED(kit_d3d9_brightness_volume->GetLevelDesc(0, &desc)));
    EXPECT_EQ(D3DFMT_X8R8G8B8, desc.Format);
    EXPECT_EQ(D3DPOOL_DEFAULT, desc.Pool);
    EXPECT_EQ(128u, desc.Width);
    EXPECT_EQ(128u, desc.Depth);
    EXPECT_EQ(1u, kit_d3d9_brightness_volume->GetLevelCount());

    const int count = (int)(sizeof kTexels / sizeof kTexels[0]);
    const std::vector<uint32_t> pixels = SampleD3D9Volume(kit_d3d9_brightness_volume, kTexels, count);
    ASSERT_EQ((size_t)count, pixels.size());
    for (int i = 0; i < count; ++i) {
        const Texel& t = kTexels[i];
        SCOPED_TRACE(testing::Message() << "texel " << t.x << "," << t.y << "," << t.z);
        EXPECT_EQ(t.r, (int)(pixels[i] >> 16 & 0xff)) << "red channel";
        EXPECT_EQ(t.g, (int)(pixels[i] >> 8 & 0xff)) << "green channel";
        EXPECT_EQ(t.b, (int)(pixels[i] & 0xff)) << "blue channel";
    }
}

}  // namespace
