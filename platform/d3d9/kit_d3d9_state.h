// The kit's cached Direct3D 9 device state. Each setter compares the new value with its cached
// copy, draws what is pending (kit_cached_state.h), applies the value to the device and stores it.
// The record holds what clearing, presenting and the camera need; the model drawing's states
// (render states, samplers, texture stages, shaders, declarations, buffers, lights, material,
// shader constants) join it with setters of the same shape.
#pragma once

#include <d3d9.h>

#include "platform/core/kit_types.h"

struct KitD3D9Targets {
    IDirect3DSurface9* colour;
    IDirect3DSurface9* depth;
};

struct KitD3D9State {
    int reapplyingAll;   // set while every state is re-applied: setters then skip the compare
    KitD3D9Targets targets;
    D3DVIEWPORT9 viewport;
    KitMatrix worldMatrix;
    KitMatrix viewMatrix;
    KitMatrix projectionMatrix;
};

extern KitD3D9State kit_d3d9_state;

// Back to the defaults (no targets, identity transforms); nothing is applied.
void kit_d3d9_state_reset(void);
int kit_d3d9_state_set_render_target(IDirect3DSurface9* colour, IDirect3DSurface9* depth);
int kit_d3d9_state_set_viewport(int x, int y, int width, int height);
int kit_d3d9_state_set_world_matrix(const KitMatrix* matrix);
int kit_d3d9_state_set_view_matrix(const KitMatrix* matrix);
int kit_d3d9_state_set_projection_matrix(const KitMatrix* matrix);
// The projection as the device and the model shaders get it: the cached one moved by half a pixel
// of the viewport, so that pixel centres fall where Direct3D 11 puts them.
void kit_d3d9_device_projection(KitMatrix* out);
// Applies every cached state to the device again (after the device was made or reset), then lets
// the model system refresh its shader light indices.
void kit_d3d9_state_reapply_all(void);
