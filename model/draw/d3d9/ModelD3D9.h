// The Direct3D 9 model back-end: shared device buffers per vertex group and per-instance shape
// buffers, the processor-side vertex copies, material and texture states for the programmable and
// the fixed-function pipeline, the model shader choice, and the mesh drawing with its toon outline
// pass. The dispatch (ModelDispatch.h) reaches the routines of ModelBackends.h; the rest is shared
// between the files of this folder and the tests.
#pragma once

#include <d3d9.h>
#include <cstddef>

#include "model/ModelCore.h"
#include "model/ModelInstance.h"
#include "model/draw/ModelBackends.h"
#include "model/draw/ModelSharedBuffers.h"
#include "platform/d3d9/kit_d3d9_model.h"

// ---- vertex formats and buffers -----------------------------------------------------------------

struct MV1_D3D9_DevicePart {
    DWORD fvf;  // fixed-function format of the plain group's buffers, else 0
    IDirect3DVertexBuffer9* vertexBuffer;
    IDirect3DIndexBuffer9* indexBuffer;
};

// One shared vertex and index buffer of a vertex group, in the group's chain.
struct MV1_D3D9_SharedBuffer {
    MV1SharedBufferHead head;  // counts and the group's chain
    void* vertexData;  // locked while being filled
    void* indexData;
    unsigned int stride;
    MV1_D3D9_DevicePart* device;  // points at devicePart
    MV1_D3D9_DevicePart devicePart;
};
static_assert(offsetof(MV1_D3D9_SharedBuffer, head) == 0, "the shared grouping reaches the record through its head");

// Texture-coordinate sets the back-end gives a mesh: a mesh without any gets one zero set.
int MV1_D3D9_MeshTexCoordSets(const MV1MeshBase* mesh);
// Mesh vertex `index` of `mesh` (its records are mesh->vertexSize bytes apart).
const MV1MeshVertex* MV1_D3D9_MeshVertex(const MV1MeshBase* mesh, int index);
// Device skin type of a list (-1: free bone count, never in a device buffer).
int MV1_D3D9_DeviceSkinType(const MV1TriListBase* list);
int MV1_D3D9_ListBump(const MV1TriListBase* list);
// Stride of a group's vertices and the FVF of its buffers.
unsigned int MV1_D3D9_GroupStride(int skin, int bump, int sets);
DWORD MV1_D3D9_GroupFvf(int skin, int bump, int sets);
// Writes list vertex `j` (copy `copy` of a pack draw) in the layout of group (skin, bump, sets) at
// `out`, with `position` as its position (null: the base position).
void MV1_D3D9_WriteDeviceVertex(unsigned char* out, const MV1TriListBase* list, int j, int skin, int bump, int sets,
                                int copy, const KitVector* position);

int MV1_D3D9_SetVertexDeclaration(int bump, int skin, int texCoordCount);
bool MV1_D3D9_BuildCpuVertices(MV1TriListBase* list);
// Processor-side vertex: position, normal, colours, then sets four-float texture coordinates.
inline KitVector* MV1_D3D9_CpuPosition(MV1TriListBase* list, int j) {
    return reinterpret_cast<KitVector*>(static_cast<unsigned char*>(list->backEnd.cpuVertices) +
                                        (size_t)j * (size_t)list->backEnd.cpuVertexSize);
}
DWORD MV1_D3D9_CpuVertexFvf(const MV1TriListBase* list);

// Position of list vertex `j` in a triangle-list vertex record of the list's type.
KitVector* MV1_D3D9_ListVertexPosition(void* record, int vertexType);
KitVector* MV1_D3D9_ListVertexNormal(void* record, int vertexType);
inline unsigned char* MV1_D3D9_ListVertex(void* vertices, const MV1TriListBase* list, int j) {
    return static_cast<unsigned char*>(vertices) + (size_t)j * list->vertexSize;
}

// ---- shape update and outline positions ---------------------------------------------------------

bool MV1_D3D9_BuildOutlinePositions(MV1TriListBase* list);
// 16-byte outline record of vertex j (from the array's first 16-byte boundary).
float* MV1_D3D9_OutlineRecord(MV1TriListBase* list, int j);

// ---- materials, textures, fixed-function state --------------------------------------------------

// The four shader indices as UpdateShaderLightIndices keeps them.
struct MV1_D3D9_ShaderIndices {
    int vs, pvs, ps, pps;
};
extern MV1_D3D9_ShaderIndices MV1_D3D9_LightIndices;
extern int MV1_D3D9_MoreThanThreeLights;

bool MV1_D3D9_ApplyMaterial(int* vs, int* ps, int* pvs, int* pps, KitD3D9TextureStages* stages, MV1Mesh* mesh,
                            int* specular);
void MV1_D3D9_BindTextures(KitD3D9TextureStages* stages, MV1Mesh* mesh, int shader, int specular);
void MV1_D3D9_ApplyPlainStages(KitD3D9TextureStages* stages, MV1Mesh* mesh, int shader);
void MV1_D3D9_ApplyOutline(KitD3D9TextureStages* stages, MV1Mesh* mesh, float width);
void MV1_D3D9_LightCpuVertices(MV1TriListBase* list, int normalize, const KitMatrix* world);
void MV1ToMaxBrightnessRGB(float r, float g, float b, float* outR, float* outG, float* outB);
void MV1TransformPoint3x4F(KitVector* out, const KitVector* point, const MV1Matrix3x4F* m);
void MV1TransformVector3x4F(KitVector* out, const KitVector* vector, const MV1Matrix3x4F* m);
void MV1TransformVector3x4D(KitVector* out, const KitVector* vector, const MV1Matrix3x4D* m);

// Graph handle of a material texture index (-1 when none), by the instance texture's rules.
int MV1_D3D9_TextureGraph(Model* model, int textureIndex);
// The built-in white texture, made when missing.
int MV1_D3D9_WhiteTexture(void);

// ---- shader selection ---------------------------------------------------------------------------

int MV1_D3D9_UpdateShaderLightIndices(void);
// Makes the brightness volume into kit_d3d9_brightness_volume (ModelBrightnessVolume.h): 0, or -1
// without a device or when a step fails (the global then stays empty).
int MV1_D3D9_CreateBrightnessVolume(void);
int MV1_D3D9_SelectShaders(int vs, int pvs, int ps, int pps);

// ---- built-in textures (model textures; made on first use) ---------------------------------------

void MV1CreateFallbackTextures(void);
int MV1GetBuiltInRampTexture(int textureNumber);
