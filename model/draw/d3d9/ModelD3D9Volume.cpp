// The Direct3D 9 brightness volume: made by the kit's Direct3D 9 start-up (and again after a
// device reset) when it uses programmable shaders, filled through a system-memory staging volume,
// bound at stage 6 by the toon texture set-up, released with the device's other objects.
#include "model/draw/ModelBrightnessVolume.h"
#include "model/draw/d3d9/ModelD3D9.h"
#include "platform/core/kit_log.h"
#include "platform/d3d9/kit_d3d9_device.h"
#include "platform/d3d9/kit_d3d9_model.h"

int MV1_D3D9_CreateBrightnessVolume(void) {
    if (!kit_d3d9.device) return -1;
    kit_d3d9_brightness_volume = nullptr;
    const int size = MV1_BRIGHTNESS_VOLUME_SIZE;
    IDirect3DVolumeTexture9* staging = nullptr;
    D3DLOCKED_BOX locked = {};
    const D3DBOX whole = {0, 0, (UINT)size, (UINT)size, 0, (UINT)size};
    if (kit_d3d9_create_volume_texture(size, size, size, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT,
                                       &kit_d3d9_brightness_volume) != 0) {
        kit_log_printf("RGBカラーを輝度を最大にしたRGB値に変換するためのボリュームテクスチャの作成に失敗しました\n");
        goto failed;
    }
    if (kit_d3d9_create_volume_texture(size, size, size, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &staging) != 0) {
        kit_log_printf("RGBカラーを輝度を最大にしたRGB値に変換するための転送元用ボリュームテクスチャの作成に失敗しました\n");
        goto failed;
    }
    if (FAILED(staging->LockBox(0, &locked, &whole, 0)) || !locked.pBits) {
        kit_log_printf("RGBカラーを輝度を最大にしたRGB値に変換するための転送元用ボリュームテクスチャのロックに失敗しました\n");
        goto failed;
    }
    // X8R8G8B8 keeps blue, green, red, unused in memory: the texel's red channel is R'.
    MV1FillBrightnessVolume(static_cast<unsigned char*>(locked.pBits), locked.RowPitch, locked.SlicePitch);
    staging->UnlockBox(0);
    kit_d3d9_update_texture(staging, kit_d3d9_brightness_volume);
    kit_com_release(staging);
    return 0;

failed:
    kit_com_release(kit_d3d9_brightness_volume);
    kit_d3d9_brightness_volume = nullptr;
    kit_com_release(staging);
    return -1;
}
