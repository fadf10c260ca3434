// Fills the kit's table of model-system hooks (see ModelKitHooks.h). Entries whose model routine
// does not exist yet stay empty: the kit skips them and counts them as success.
#ifdef _WIN32

#include "model/draw/ModelKitHooks.h"

#include "model/ModelCore.h"
#include "model/ModelInstance.h"
#include "model/ModelTexture.h"
#include "model/draw/ModelDraw.h"
#include "model/draw/ModelShaderCode.h"
#include "model/draw/d3d9/ModelD3D9.h"
#include "model/draw/d3d11/ModelD3D11.h"
#include "platform/win32/kit_model_hooks.h"

// Graphics end frees both back-ends' unpacked code (the one not in use holds none); device
// tear-down releases the shader objects made from both back-ends' slots likewise.
static void MV1ReleaseAllShaderCode(void)
{
    MV1_D3D9_ReleaseShaderCode();
    MV1_D3D11_ReleaseShaderCode();
}

static void MV1ReleaseAllSlotShaders(void)
{
    MV1_D3D9_ReleaseSlotShaders();
    MV1_D3D11_ReleaseSlotShaders();
}

void MV1InstallKitHooks(void)
{
    KitModelSystemHooks hooks = {};
    hooks.startModelSystem = MV1StartModelSystem;
    hooks.stopModelSystem = MV1StopModelSystem;
    hooks.deleteAllModels = MV1DeleteAllModels;
    hooks.deleteAllModelBases = MV1DeleteAllModelBases;
    hooks.flushPendingPack = MV1FlushPendingPack;
    hooks.restoreTextures = MV1RestoreTextures;
    hooks.buildAllBaseVertexBuffers = MV1BuildAllBaseVertexBuffers;
    hooks.releaseAllVertexBuffers = MV1ReleaseAllVertexBuffers;
    hooks.releaseShaderCode = MV1ReleaseAllShaderCode;
    hooks.releaseSlotShaders = MV1ReleaseAllSlotShaders;
    hooks.d3d9UpdateShaderLightIndices = MV1_D3D9_UpdateShaderLightIndices;
    hooks.d3d11ReleaseInputLayouts = MV1_D3D11_ReleaseInputLayouts;
    hooks.d3d9CreateBrightnessVolume = MV1_D3D9_CreateBrightnessVolume;
    hooks.d3d11CreateBrightnessVolume = MV1_D3D11_CreateBrightnessVolume;
    kit_set_model_system_hooks(&hooks);
}

#endif
