// The Direct3D 11 brightness volume: made by the kit's Direct3D 11 start-up, kept in the kit's
// globals and bound by the toon texture set-up; the kit releases it at back-end tear-down.
#include "model/draw/ModelBrightnessVolume.h"
#include "model/draw/d3d11/ModelD3D11.h"
#include "platform/core/kit_log.h"
#include "platform/core/kit_memory.h"
#include "platform/d3d11/kit_d3d11_device.h"
#include "platform/d3d11/kit_d3d11_model.h"

static int drop_volume(void) {
    kit_d3d11_release_shader_resource_view(kit_d3d11_brightness_volume);
    kit_d3d11_release_texture3d_deferrable(kit_d3d11_brightness_volume_texture, 0);
    kit_d3d11_brightness_volume = nullptr;
    kit_d3d11_brightness_volume_texture = nullptr;
    return -1;
}

int MV1_D3D11_CreateBrightnessVolume(void) {
    if (!kit_d3d11.device) return -1;
    kit_d3d11_brightness_volume = nullptr;
    kit_d3d11_brightness_volume_texture = nullptr;

    const int size = MV1_BRIGHTNESS_VOLUME_SIZE;
    // Memory bytes B', G', R', 255 read in this format as red B', green G', blue R': the shaders
    // take the sample's channels in the other order.
    D3D11_TEXTURE3D_DESC desc = {(UINT)size, (UINT)size, (UINT)size, 1, DXGI_FORMAT_R8G8B8A8_UNORM,
                                 D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0};
    if (kit_d3d11_create_texture3d(&desc, &kit_d3d11_brightness_volume_texture) != 0) {
        kit_log_printf("RGBカラーを輝度を最大にしたRGB値に変換するためのボリュームテクスチャの作成に失敗しました\n");
        return drop_volume();
    }
    D3D11_SHADER_RESOURCE_VIEW_DESC view = {};
    view.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    view.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE3D;
    view.Texture3D.MostDetailedMip = 0;
    view.Texture3D.MipLevels = 1;
    if (kit_d3d11_create_shader_resource_view(kit_d3d11_brightness_volume_texture, &view, &kit_d3d11_brightness_volume) != 0) {
        // Written as it is, without a line break: the next log text continues this line.
        kit_log_text("RGBカラーを輝度を最大にしたRGB値に変換する為のボリュームテクスチャ用シェーダーリソースビューの作成に失敗しました");
        return drop_volume();
    }
    unsigned char* fill = static_cast<unsigned char*>(KIT_ALLOC(MV1_BRIGHTNESS_VOLUME_BYTES));
    if (!fill) {
        kit_log_printf("RGBカラーを輝度を最大にしたRGB値に変換するための転送元用メモリの確保に失敗しました\n");
        return drop_volume();
    }
    MV1FillBrightnessVolume(fill, MV1_BRIGHTNESS_VOLUME_ROW_PITCH, MV1_BRIGHTNESS_VOLUME_SLICE_PITCH);
    const D3D11_BOX box = {0, 0, 0, (UINT)size, (UINT)size, (UINT)size};
    kit_d3d11_update_subresource_deferrable(kit_d3d11_brightness_volume_texture, 0, &box, fill,
                                            MV1_BRIGHTNESS_VOLUME_ROW_PITCH, MV1_BRIGHTNESS_VOLUME_SLICE_PITCH, 0);
    kit_free(fill);
    return 0;
}
