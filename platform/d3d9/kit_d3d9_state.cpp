// The kit's cached Direct3D 9 device state (see kit_d3d9_state.h).
#include "platform/d3d9/kit_d3d9_state.h"

#include "platform/core/kit_math.h"
#include "platform/d3d9/kit_d3d9_device.h"
#include "platform/d3d9/kit_d3d9_model.h"
#include "platform/win32/kit_cached_state.h"

KitD3D9State kit_d3d9_state = {};

void kit_d3d9_state_reset(void) {
    kit_d3d9_state = KitD3D9State{};
    kit_matrix_identity(&kit_d3d9_state.worldMatrix);
    kit_matrix_identity(&kit_d3d9_state.viewMatrix);
    kit_matrix_identity(&kit_d3d9_state.projectionMatrix);
}

int kit_d3d9_state_set_render_target(IDirect3DSurface9* colour, IDirect3DSurface9* depth) {
    KitD3D9Targets value = {colour, depth};
    if (!kit_cached_state_begin_change(kit_d3d9_state.targets, value, kit_d3d9_state.reapplyingAll)) return 0;
    if (kit_d3d9.device) {
        kit_d3d9.device->SetRenderTarget(0, colour);
        kit_d3d9.device->SetDepthStencilSurface(depth);
    }
    kit_d3d9_state.targets = value;
    // Setting a render target resets the device's viewport to the whole target.
    if (colour) {
        D3DSURFACE_DESC desc = {};
        colour->GetDesc(&desc);
        kit_d3d9_state.viewport = D3DVIEWPORT9{0, 0, desc.Width, desc.Height, 0.0f, 1.0f};
    }
    return 0;
}

int kit_d3d9_state_set_viewport(int x, int y, int width, int height) {
    D3DVIEWPORT9 value = {(DWORD)x, (DWORD)y, (DWORD)width, (DWORD)height, 0.0f, 1.0f};
    if (!kit_cached_state_begin_change(kit_d3d9_state.viewport, value, kit_d3d9_state.reapplyingAll)) return 0;
    if (kit_d3d9.device) kit_d3d9.device->SetViewport(&value);
    kit_d3d9_state.viewport = value;
    return 0;
}

static int set_transform(KitMatrix* cached, D3DTRANSFORMSTATETYPE which, const KitMatrix* matrix) {
    if (!matrix) return -1;
    if (!kit_cached_state_begin_change(*cached, *matrix, kit_d3d9_state.reapplyingAll)) return 0;
    // Both are row-vector matrices with the translation in the last row.
    if (kit_d3d9.device) kit_d3d9.device->SetTransform(which, reinterpret_cast<const D3DMATRIX*>(matrix));
    *cached = *matrix;
    return 0;
}

int kit_d3d9_state_set_world_matrix(const KitMatrix* matrix) {
    return set_transform(&kit_d3d9_state.worldMatrix, D3DTS_WORLD, matrix);
}

// The model shaders see the camera through their constants.
int kit_d3d9_state_set_view_matrix(const KitMatrix* matrix) {
    int result = set_transform(&kit_d3d9_state.viewMatrix, D3DTS_VIEW, matrix);
    kit_d3d9_mirror_camera();
    return result;
}

int kit_d3d9_state_set_projection_matrix(const KitMatrix* matrix) {
    int result = set_transform(&kit_d3d9_state.projectionMatrix, D3DTS_PROJECTION, matrix);
    kit_d3d9_mirror_camera();
    return result;
}

void kit_d3d9_state_reapply_all(void) {
    KitD3D9State cached = kit_d3d9_state;
    kit_d3d9_state.reapplyingAll = 1;
    kit_d3d9_state_set_render_target(cached.targets.colour, cached.targets.depth);
    kit_d3d9_state_set_viewport((int)cached.viewport.X, (int)cached.viewport.Y, (int)cached.viewport.Width,
                                (int)cached.viewport.Height);
    kit_d3d9_state_set_world_matrix(&cached.worldMatrix);
    kit_d3d9_state_set_view_matrix(&cached.viewMatrix);
    kit_d3d9_state_set_projection_matrix(&cached.projectionMatrix);
    kit_d3d9_state.reapplyingAll = 0;
    kit_d3d9_model_state_reapply();
    const KitModelSystemHooks* hooks = kit_model_system_hooks();
    if (hooks->d3d9UpdateShaderLightIndices) hooks->d3d9UpdateShaderLightIndices();
}
