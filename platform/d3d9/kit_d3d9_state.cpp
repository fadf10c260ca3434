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

static void viewport_changed(const D3DVIEWPORT9& before);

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
        const D3DVIEWPORT9 before = kit_d3d9_state.viewport;
        kit_d3d9_state.viewport = D3DVIEWPORT9{0, 0, desc.Width, desc.Height, 0.0f, 1.0f};
        viewport_changed(before);
    }
    return 0;
}

// Direct3D 9 puts a pixel's sample point on its top-left corner, Direct3D 11 (and the processor
// references) on its centre. The projection the device and the model shaders see moves the picture
// half a pixel up and to the left, so that both back-ends cover the same pixels.
void kit_d3d9_device_projection(KitMatrix* out) {
    *out = kit_d3d9_state.projectionMatrix;
    const D3DVIEWPORT9& vp = kit_d3d9_state.viewport;
    if (vp.Width == 0 || vp.Height == 0) return;
    const float dx = 1.0f / (float)vp.Width, dy = 1.0f / (float)vp.Height;
    for (int r = 0; r < 4; ++r) {
        out->m[r][0] -= out->m[r][3] * dx;
        out->m[r][1] += out->m[r][3] * dy;
    }
}

static void send_projection(void) {
    KitMatrix device;
    kit_d3d9_device_projection(&device);
    if (kit_d3d9.device) kit_d3d9.device->SetTransform(D3DTS_PROJECTION, reinterpret_cast<const D3DMATRIX*>(&device));
    kit_d3d9_mirror_camera();
}

// A new viewport size moves the half-pixel shift of the projection.
static void viewport_changed(const D3DVIEWPORT9& before) {
    const D3DVIEWPORT9& now = kit_d3d9_state.viewport;
    if (before.Width != now.Width || before.Height != now.Height) send_projection();
}

int kit_d3d9_state_set_viewport(int x, int y, int width, int height) {
    D3DVIEWPORT9 value = {(DWORD)x, (DWORD)y, (DWORD)width, (DWORD)height, 0.0f, 1.0f};
    if (!kit_cached_state_begin_change(kit_d3d9_state.viewport, value, kit_d3d9_state.reapplyingAll)) return 0;
    if (kit_d3d9.device) kit_d3d9.device->SetViewport(&value);
    const D3DVIEWPORT9 before = kit_d3d9_state.viewport;
    kit_d3d9_state.viewport = value;
    viewport_changed(before);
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
    if (!matrix) return -1;
    if (!kit_cached_state_begin_change(kit_d3d9_state.projectionMatrix, *matrix, kit_d3d9_state.reapplyingAll)) return 0;
    kit_d3d9_state.projectionMatrix = *matrix;
    send_projection();
    return 0;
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
