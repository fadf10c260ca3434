// The kit's cached Direct3D 11 device state. Each setter compares the new value with its cached
// copy, draws what is pending (kit_cached_state.h), stores the value and marks it dirty;
// kit_d3d11_apply_state binds every dirty state before a draw. The record holds what clearing,
// presenting and the camera need; the model drawing's states (depth, blend, rasterizer, samplers,
// shaders, buffers, material and the constant buffers) join it with setters of the same shape.
#pragma once

#include <d3d11.h>

#include "platform/core/kit_types.h"

struct KitD3D11Targets {
    ID3D11RenderTargetView* colour;
    ID3D11DepthStencilView* depth;
};

struct KitD3D11State {
    int reapplyingAll;      // set while every state is re-applied: setters then skip the compare
    unsigned dirty;         // KIT_D3D11_DIRTY_* bits waiting for kit_d3d11_apply_state
    // Output merger and rasterizer stage.
    KitD3D11Targets targets;
    D3D11_VIEWPORT viewport;
    // Transforms; they reach the shaders through the kit's constant buffers.
    KitMatrix worldMatrix;
    KitMatrix viewMatrix;
    KitMatrix projectionMatrix;
};

enum {
    KIT_D3D11_DIRTY_TARGETS = 1u << 0,
    KIT_D3D11_DIRTY_VIEWPORT = 1u << 1,
    KIT_D3D11_DIRTY_TRANSFORMS = 1u << 2,
};

extern KitD3D11State kit_d3d11_state;

// Back to the defaults (no targets, identity transforms) with every state dirty.
void kit_d3d11_state_reset(void);
int kit_d3d11_state_set_render_targets(ID3D11RenderTargetView* colour, ID3D11DepthStencilView* depth);
int kit_d3d11_state_set_viewport(float x, float y, float width, float height);
int kit_d3d11_state_set_world_matrix(const KitMatrix* matrix);
int kit_d3d11_state_set_view_matrix(const KitMatrix* matrix);
int kit_d3d11_state_set_projection_matrix(const KitMatrix* matrix);
// Binds every dirty state. Precedes every draw call.
void kit_d3d11_apply_state(void);
// Marks every state dirty so that the next apply binds all of them (after the device was made).
void kit_d3d11_state_reapply_all(void);
