// The calls from the kit into the model system, held as a table of function pointers so that the
// kit builds and links without the model system (tests of the window and devices, tools). The model
// system fills the table once, before kit_startup; an empty entry is skipped and counts as success.
// Also here: the flushes that every kit drawing operation and device-state setter makes first.
#pragma once

// kit_flush_vertex_batch (0) draws the kit's pending 2D vertices; it is portable (the model system
// calls it too), and this layer installs the 2D batch as what it draws.
#include "platform/core/kit_draw_order.h"

struct KitModelSystemHooks {
    // Kit start and end (registers / removes the model handle types).
    int (*startModelSystem)(void);         // MV1StartModelSystem
    int (*stopModelSystem)(void);          // MV1StopModelSystem
    // Graphics end: every Model first, then every ModelBase; the system stays started.
    int (*deleteAllModels)(void);          // MV1DeleteAllModels
    int (*deleteAllModelBases)(void);      // MV1DeleteAllModelBases
    // Draws a pending pack batch; first act of every kit drawing operation and state setter.
    int (*flushPendingPack)(void);         // MV1FlushPendingPack
    // Device set-up and re-creation, device-object release.
    int (*restoreTextures)(void);                   // MV1RestoreTextures
    int (*buildAllBaseVertexBuffers)(int asyncFlag);  // MV1BuildAllBaseVertexBuffers
    int (*releaseAllVertexBuffers)(void);           // MV1ReleaseAllVertexBuffers
    // Back-end start-up and tear-down.
    int (*d3d9CreateBrightnessVolume)(void);        // MV1_D3D9_CreateBrightnessVolume
    int (*d3d11CreateBrightnessVolume)(void);       // MV1_D3D11_CreateBrightnessVolume
    int (*d3d9UpdateShaderLightIndices)(void);      // MV1_D3D9_UpdateShaderLightIndices
    int (*d3d11ReleaseInputLayouts)(void);          // MV1_D3D11_ReleaseInputLayouts
    // Graphics end: free each back-end's unpacked model shader code and clear its ready flag;
    // device tear-down: release the shader objects the model slot tables made lazily.
    void (*releaseShaderCode)(void);
    void (*releaseSlotShaders)(void);
};

// Copies the table (null clears it). Call before kit_startup.
void kit_set_model_system_hooks(const KitModelSystemHooks* hooks);
const KitModelSystemHooks* kit_model_system_hooks(void);

// kit_flush_vertex_batch (0), then MV1FlushPendingPack.
int kit_flush_all_pending_draws(void);
