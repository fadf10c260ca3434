// The kit's cached Direct3D 11 device state (see kit_d3d11_state.h).
#include "platform/d3d11/kit_d3d11_state.h"

#include "platform/core/kit_math.h"
#include "platform/d3d11/kit_d3d11_device.h"
#include "platform/d3d11/kit_d3d11_model.h"
#include "platform/win32/kit_cached_state.h"

KitD3D11State kit_d3d11_state = {};

// Value-initialising the whole record clears the targets, the viewport, the dirty bits and
// reapplyingAll in one step; the three matrices would be all zero after it, so each is set to
// identity next.
void kit_d3d11_state_reset(void) {
    kit_d3d11_state = KitD3D11State{};
    kit_matrix_identity(&kit_d3d11_state.worldMatrix);
    kit_matrix_identity(&kit_d3d11_state.viewMatrix);
    kit_matrix_identity(&kit_d3d11_state.projectionMatrix);
    // Every bit is set, the model bits from 1u << 8 upwards included, so the first
    // kit_d3d11_apply_state after a reset binds everything.
    kit_d3d11_state.dirty = ~0u;
    kit_d3d11_model_state_reset();
}

int kit_d3d11_state_set_render_targets(ID3D11RenderTargetView* colour, ID3D11DepthStencilView* depth) {
    KitD3D11Targets value = {colour, depth};
    // Both the equal case and the change return 0; this setter has no failing input.
    if (!kit_cached_state_begin_change(kit_d3d11_state.targets, value, kit_d3d11_state.reapplyingAll)) return 0;
    kit_d3d11_state.targets = value;
    kit_d3d11_state.dirty |= KIT_D3D11_DIRTY_TARGETS;
    return 0;
}

int kit_d3d11_state_set_viewport(float x, float y, float width, float height) {
    // The depth range is fixed at 0 to 1; only the rectangle comes from the caller.
    D3D11_VIEWPORT value = {x, y, width, height, 0.0f, 1.0f};
    if (!kit_cached_state_begin_change(kit_d3d11_state.viewport, value, kit_d3d11_state.reapplyingAll)) return 0;
    kit_d3d11_state.viewport = value;
    kit_d3d11_state.dirty |= KIT_D3D11_DIRTY_VIEWPORT;
    return 0;
}

static int set_matrix(KitMatrix* cached, const KitMatrix* matrix) {
    // A null matrix is the only error, -1, and leaves the cache and the dirty bits untouched.
    if (!matrix) return -1;
    if (!kit_cached_state_begin_change(*cached, *matrix, kit_d3d11_state.reapplyingAll)) return 0;
    *cached = *matrix;
    kit_d3d11_state.dirty |= KIT_D3D11_DIRTY_TRANSFORMS;
    return 0;
}

// The world matrix reaches the shaders as the world rows of the base vertex constants, which the
// model drawing also writes directly: the rows are rewritten even when the cached matrix is equal.
int kit_d3d11_state_set_world_matrix(const KitMatrix* matrix) {
    if (!matrix) return -1;
    if (kit_cached_state_begin_change(kit_d3d11_state.worldMatrix, *matrix, kit_d3d11_state.reapplyingAll)) {
        kit_d3d11_state.worldMatrix = *matrix;
    }
    // The rows take the first three columns of the matrix, transposed: rows[r][c] = m[c][r], so
    // m[3][0] lands in rows[0][3]. Only the constant buffer's own flag is set here, never
    // KIT_D3D11_DIRTY_TRANSFORMS.
    float (*rows)[4] = kit_d3d11_base_vertex_constants.data.world;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) rows[r][c] = matrix->m[c][r];
    }
    kit_d3d11_base_vertex_constants.dirty = 1;
    return 0;
}

int kit_d3d11_state_set_view_matrix(const KitMatrix* matrix) {
    return set_matrix(&kit_d3d11_state.viewMatrix, matrix);
}

int kit_d3d11_state_set_projection_matrix(const KitMatrix* matrix) {
    return set_matrix(&kit_d3d11_state.projectionMatrix, matrix);
}

void kit_d3d11_apply_state(void) {
    ID3D11DeviceContext* context = kit_d3d11.context;
    // Without a context nothing is bound and the dirty bits stay set for a later apply.
    if (!context) return;
    unsigned dirty = kit_d3d11_state.dirty;
    if (dirty & KIT_D3D11_DIRTY_TARGETS) {
        // One colour target; the depth view is passed as cached, null included.
        context->OMSetRenderTargets(1, &kit_d3d11_state.targets.colour, kit_d3d11_state.targets.depth);
    }
    if (dirty & KIT_D3D11_DIRTY_VIEWPORT) context->RSSetViewports(1, &kit_d3d11_state.viewport);
    // The model states, and the view and projection in the constant buffer that carries them.
    kit_d3d11_state.dirty = 0;
    // The model apply gets the snapshot taken above, with the kit's own bits as well as the model
    // bits.
    kit_d3d11_model_apply(dirty);
    kit_d3d11_state.dirty = 0;
}

void kit_d3d11_state_reapply_all(void) {
    // Pending draws go out first under the states already bound, then every bit is marked for the
    // next apply.
    kit_flush_all_pending_draws();
    kit_d3d11_state.dirty = ~0u;
}
