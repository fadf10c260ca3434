// The only road from the model system to a graphics back-end: twelve dispatch operations that
// forward to the Direct3D 9 or the Direct3D 11 routine by kit_graphics_api (1 or 2) and do nothing,
// with result 0, for any other value; the set-up of the model shader code tables; and the
// pack-draw instance limits that both back-ends share.
#pragma once

#include <atomic>

#include "model/ModelCore.h"
#include "platform/core/kit_async.h"

int MV1PlatformBeginModel(Model* model);
void MV1PlatformRenderMesh(MV1Mesh* mesh, int triListIndex);  // triListIndex -1: every list
int MV1PlatformEndModel(void);
void MV1PlatformComputePackLimits(ModelBase* base);
int MV1PlatformUpdateShapes(HandleValue model);
int MV1PlatformBuildBaseBuffers(HandleValue base, int async);
int MV1PlatformBuildModelBuffers(HandleValue model, int async);
int MV1PlatformReleaseBaseData(void);
int MV1PlatformFreeMeshWork(MV1TriListBase* list);
int MV1PlatformReleaseBaseBuffers(HandleValue base);
int MV1PlatformReleaseModelBuffers(HandleValue model);
int MV1PlatformShutdown(void);

// Tests only: a stand-in back end that receives the drawing and buffer calls while
// kit_graphics_api is 0 ("device present, no back-end"), so that native tests can record what the
// front end asks for. Null entries keep the no-back-end result (0, or nothing). Null removes it.
struct MV1TestBackEnd {
    int (*beginModel)(Model* model);
    void (*renderMesh)(MV1Mesh* mesh, int triListIndex);
    int (*endModel)(void);
    int (*updateShapes)(HandleValue model);
    int (*buildBaseBuffers)(HandleValue base, int async);
    int (*releaseBaseBuffers)(HandleValue base);
    int (*releaseModelBuffers)(HandleValue model);
};
void MV1SetTestBackEnd(const MV1TestBackEnd* backEnd);

// Sets up the active back-end's model shader code: 0 when ready (or when there is no back-end),
// -1 when it could not be set up. Every model load calls it before reading the file.
int MV1SetupShaderCode(void);

// The pack-draw instance limits of a ModelBase and of each of its triangle lists (the body of
// MV1PlatformComputePackLimits on both back-ends).
void MV1ComputePackInstanceLimits(ModelBase* base);

// ---- shader code set-up, shared by the two back-ends -------------------------------------------

// One back-end's unpacked shader code. `ready` is 1 once the slot tables are filled; it is read
// without the lock, so it is set last (release) and tested with acquire.
struct MV1ShaderCodeState {
    std::atomic<int> ready;
    void* buffer;          // the unpacked package (kit allocator)
    int textUnpacked;      // the stored package has been text-unpacked in place (never cleared)
};

// Fills the slot tables of `state` (unpacks the package into state->buffer and walks its size
// table); 1 on success, 0 on failure (nothing kept).
typedef int (*MV1ShaderCodeFillFn)(MV1ShaderCodeState* state);

// Runs a back-end's set-up once: returns 1 at once when ready; else takes `lock` (recording
// file and line), tests again, clears the buffer pointer, fills, and sets the ready flag.
// Returns 1 when the tables are ready, 0 when filling failed (the next call tries again).
int MV1RunShaderCodeSetup(MV1ShaderCodeState* state, KitCriticalSection* lock, const char* file, int line,
                          MV1ShaderCodeFillFn fill);
// Graphics end: frees the unpacked code and clears the ready flag (the text-unpack flag stays).
void MV1ReleaseShaderCode(MV1ShaderCodeState* state);

extern MV1ShaderCodeState MV1_D3D9_ShaderCode;
extern MV1ShaderCodeState MV1_D3D11_ShaderCode;
