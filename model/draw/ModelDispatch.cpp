// The twelve back-end dispatch operations, the model shader code set-up (ready flag, lock, once
// per graphics start), and the pack-draw instance limits. Nothing else in the model system tests
// which back-end is active. The back-end routines exist only in the Windows build; elsewhere every
// operation takes the no-back-end road.
#include "model/draw/ModelDispatch.h"

#include "model/draw/ModelBackends.h"
#include "platform/core/kit_graphics_state.h"
#include "platform/core/kit_memory.h"

#ifdef _WIN32
// Set to 1 only in the Windows build, the one that links the back-end routines; with 0 the
// back-end calls are compiled out.
#define MV1_HAS_BACKENDS 1
#else
#define MV1_HAS_BACKENDS 0
#endif

// ---- dispatch ---------------------------------------------------------------------------------

// The tests' stand-in, consulted only when no back-end is active.
static MV1TestBackEnd g_testBackEnd = {};

// A null argument resets every hook to null, so no test hook runs afterwards.
void MV1SetTestBackEnd(const MV1TestBackEnd* backEnd)
{
    g_testBackEnd = backEnd ? *backEnd : MV1TestBackEnd{};
}

// True for every graphics API other than Direct3D 9 and 11, so a test hook never runs beside a
// real back-end.
static bool MV1NoBackEnd(void)
{
    return kit_graphics_api != KIT_GRAPHICS_API_D3D9 && kit_graphics_api != KIT_GRAPHICS_API_D3D11;
}

// The active back-end's result is returned as is; with no back-end and no hook, 0.
int MV1PlatformBeginModel(Model* model)
{
#if MV1_HAS_BACKENDS
    if (kit_graphics_api == KIT_GRAPHICS_API_D3D9) return MV1_D3D9_PrepareModelStates(model);
    if (kit_graphics_api == KIT_GRAPHICS_API_D3D11) return MV1_D3D11_PrepareModelStates(model);
#endif
    if (g_testBackEnd.beginModel && MV1NoBackEnd()) return g_testBackEnd.beginModel(model);
    return 0;
}

void MV1PlatformRenderMesh(MV1Mesh* mesh, int triListIndex)
{
#if MV1_HAS_BACKENDS
    if (kit_graphics_api == KIT_GRAPHICS_API_D3D9) MV1_D3D9_RenderMesh(mesh, triListIndex);
    if (kit_graphics_api == KIT_GRAPHICS_API_D3D11) MV1_D3D11_RenderMesh(mesh, triListIndex);
#endif
    if (g_testBackEnd.renderMesh && MV1NoBackEnd()) g_testBackEnd.renderMesh(mesh, triListIndex);
}

// Only Direct3D 11 has an end step; under Direct3D 9 neither branch applies and 0 comes back
// without the hook.
int MV1PlatformEndModel(void)
{
#if MV1_HAS_BACKENDS
    if (kit_graphics_api == KIT_GRAPHICS_API_D3D11) return MV1_D3D11_RestoreWorldMatrix();
#endif
    if (g_testBackEnd.endModel && MV1NoBackEnd()) return g_testBackEnd.endModel();
    return 0;
}

// Not gated by MV1_HAS_BACKENDS: the computation is portable; with no back-end active the stored
// limits are left untouched.
void MV1PlatformComputePackLimits(ModelBase* base)
{
    // Both back-ends share the computation.
    if (kit_graphics_api == KIT_GRAPHICS_API_D3D9 || kit_graphics_api == KIT_GRAPHICS_API_D3D11)
        MV1ComputePackInstanceLimits(base);
}

int MV1PlatformUpdateShapes(HandleValue model)
{
#if MV1_HAS_BACKENDS
    if (kit_graphics_api == KIT_GRAPHICS_API_D3D9) return MV1_D3D9_RefreshShapeVertices(model);
    if (kit_graphics_api == KIT_GRAPHICS_API_D3D11) return MV1_D3D11_RefreshShapeVertices(model);
#endif
    if (g_testBackEnd.updateShapes && MV1NoBackEnd()) return g_testBackEnd.updateShapes(model);
    return 0;
}

int MV1PlatformBuildBaseBuffers(HandleValue base, int async)
{
#if MV1_HAS_BACKENDS
    if (kit_graphics_api == KIT_GRAPHICS_API_D3D9) return MV1_D3D9_CreateBaseBuffers(base, async);
    if (kit_graphics_api == KIT_GRAPHICS_API_D3D11) return MV1_D3D11_CreateBaseBuffers(base, async);
#endif
    if (g_testBackEnd.buildBaseBuffers && MV1NoBackEnd()) return g_testBackEnd.buildBaseBuffers(base, async);
    return 0;
}

// This operation and MV1PlatformFreeMeshWork have no test hook and return 0 without a back-end.
int MV1PlatformBuildModelBuffers(HandleValue model, int async)
{
#if MV1_HAS_BACKENDS
    if (kit_graphics_api == KIT_GRAPHICS_API_D3D9) return MV1_D3D9_CreateShapeBuffers(model, async);
    if (kit_graphics_api == KIT_GRAPHICS_API_D3D11) return MV1_D3D11_CreateShapeBuffers(model, async);
#endif
    (void)model;
    (void)async;
    return 0;
}

int MV1PlatformReleaseBaseData(void)
{
    // Neither back-end keeps base data outside the buffers.
    return 0;
}

// The vertex optimisation calls this for each triangle list before it moves the list's vertices.
int MV1PlatformFreeMeshWork(MV1TriListBase* list)
{
#if MV1_HAS_BACKENDS
    if (kit_graphics_api == KIT_GRAPHICS_API_D3D9) return MV1_D3D9_FreeTriListCopies(list);
    if (kit_graphics_api == KIT_GRAPHICS_API_D3D11) return MV1_D3D11_FreeSkinCopy(list);
#endif
    (void)list;
    return 0;
}

int MV1PlatformReleaseBaseBuffers(HandleValue base)
{
#if MV1_HAS_BACKENDS
    if (kit_graphics_api == KIT_GRAPHICS_API_D3D9) return MV1_D3D9_DestroyBaseBuffers(base);
    if (kit_graphics_api == KIT_GRAPHICS_API_D3D11) return MV1_D3D11_DestroyBaseBuffers(base);
#endif
    if (g_testBackEnd.releaseBaseBuffers && MV1NoBackEnd()) return g_testBackEnd.releaseBaseBuffers(base);
    return 0;
}

int MV1PlatformReleaseModelBuffers(HandleValue model)
{
#if MV1_HAS_BACKENDS
    if (kit_graphics_api == KIT_GRAPHICS_API_D3D9) return MV1_D3D9_DestroyModelBuffers(model);
    if (kit_graphics_api == KIT_GRAPHICS_API_D3D11) return MV1_D3D11_DestroyModelBuffers(model);
#endif
    if (g_testBackEnd.releaseModelBuffers && MV1NoBackEnd()) return g_testBackEnd.releaseModelBuffers(model);
    return 0;
}

// Only Direct3D 11 keeps a work buffer to give back here.
int MV1PlatformShutdown(void)
{
#if MV1_HAS_BACKENDS
    if (kit_graphics_api == KIT_GRAPHICS_API_D3D11) return MV1_D3D11_FreeWorkBuffer();
#endif
    return 0;
}

// ---- shader code set-up -----------------------------------------------------------------------

MV1ShaderCodeState MV1_D3D9_ShaderCode;
MV1ShaderCodeState MV1_D3D11_ShaderCode;

// 0 means ready, so with no back-end the set-up counts as done.
int MV1SetupShaderCode(void)
{
#if MV1_HAS_BACKENDS
    if (kit_graphics_api == KIT_GRAPHICS_API_D3D9) return MV1_D3D9_LoadShaderCode();
    if (kit_graphics_api == KIT_GRAPHICS_API_D3D11) return MV1_D3D11_LoadShaderCode();
#endif
    return 0;
}

#if MV1_HAS_BACKENDS
// Turns the set-up's 1 (ready) and 0 (failure) into the 0 and -1 of the dispatch.
int MV1_D3D9_LoadShaderCode(void)
{
    return MV1_D3D9_SetupShaderCode() == 1 ? 0 : -1;
}

int MV1_D3D11_LoadShaderCode(void)
{
    return MV1_D3D11_SetupShaderCode() == 1 ? 0 : -1;
}
#endif

// 1 when the tables are ready, 0 when `fill` did not return 1; after a failure the flag stays 0,
// so a later call tries again.
int MV1RunShaderCodeSetup(MV1ShaderCodeState* state, KitCriticalSection* lock, const char* file, int line,
                          MV1ShaderCodeFillFn fill)
{
    // Loader threads may get here together: the flag is tested without the lock first, and again
    // under it, so exactly one of them fills the tables.
    if (state->ready.load(std::memory_order_acquire) == 1) return 1;
    kit_critical_section_enter(lock, file, line);
    if (state->ready.load(std::memory_order_acquire) == 1) {
        kit_critical_section_leave(lock);
        return 1;
    }
    // The fill starts with no buffer; the block it leaves there is freed by MV1ReleaseShaderCode.
    state->buffer = nullptr;
    if (fill(state) != 1) {
        kit_critical_section_leave(lock);
        return 0;
    }
    // The release store pairs with the acquire loads above, so a thread that reads 1 also sees the
    // filled tables.
    state->ready.store(1, std::memory_order_release);
    kit_critical_section_leave(lock);
    return 1;
}

// Clearing the flag makes the next MV1RunShaderCodeSetup fill the tables again.
void MV1ReleaseShaderCode(MV1ShaderCodeState* state)
{
    kit_free(state->buffer);
    state->buffer = nullptr;
    state->ready.store(0, std::memory_order_release);
}

// ---- pack-draw instance limits ----------------------------------------------------------------

static int MV1PackLimit(int vertices, int indices, int matrices)
{
    // The smallest of three quotients; all three inputs must be above 0. Example: 1000 vertices,
    // 3000 indices and 4 matrices give 65 and 21, so 21 unless MV1_MAX_TRILIST_BONES / 4 is
    // smaller.
    int limit = 65536 / vertices;
    if (65536 / indices < limit) limit = 65536 / indices;
    if (MV1_MAX_TRILIST_BONES / matrices < limit) limit = MV1_MAX_TRILIST_BONES / matrices;
    return limit;
}

// The model-wide limit comes from the smallest counts over the lists; each list then gets its own
// limit from its own counts.
void MV1ComputePackInstanceLimits(ModelBase* base)
{
    // Lists without vertices, indices or matrices were left out of the extremes and get no limit.
    base->packDrawInstanceLimit =
        MV1PackLimit(base->packDrawMinVertices, base->packDrawMinIndices, base->packDrawMinMatrices);
    for (int i = 0; i < base->triListCount; ++i) {
        MV1TriListBase* t = &base->triLists[i];
        // Reset first, so every list skipped below holds 0.
        t->packDrawInstanceLimit = 0;
        if (t->vertexType == MV1_VERTEX_TYPE_SKIN_FREE) continue;
        // A normal list needs one matrix per instance, a skinned list its bone count; outline and
        // draw indices share the 65536 limit.
        const int matrices = t->vertexType == MV1_VERTEX_TYPE_NORMAL ? 1 : t->boneCount;
        const int indices = t->indexCount + t->outlineIndexCount;
        // These zero checks keep MV1PackLimit from dividing by zero.
        if (t->vertexCount == 0 || indices == 0 || matrices == 0) continue;
        t->packDrawInstanceLimit = MV1PackLimit(t->vertexCount, indices, matrices);
    }
}
