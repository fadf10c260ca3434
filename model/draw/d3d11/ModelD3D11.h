// The Direct3D 11 model back-end: vertex formats and the device buffers of a ModelBase and its
// instances, the shader choice of a triangle list, mesh drawing with its world and bone rows, and
// the material, texture and outline states. The dispatch (ModelDispatch.h) reaches the entry points
// declared in ModelBackends.h; the rest is for the back-end's own files and its tests.
//
// Processor skinning and the shape update live in ModelD3D11CpuSkin.cpp, the brightness volume in
// ModelD3D11Volume.cpp.
#pragma once

#include <d3d11.h>

#include "model/ModelCore.h"
#include "model/draw/ModelBackends.h"
#include "model/draw/ModelD3D11Groups.h"

// ---- vertex formats and buffers ------------------------------------------------------------------

// Writes one vertex in the element order of the (bump, skin) layout and advances *out. Missing
// texture-coordinate sets are written as (0, 0, 1, 1); a missing tangent, binormal, bone-slot or
// weight argument takes no room. Colours are 0xAARRGGBB words, stored as red, green, blue, alpha.
void MV1_D3D11_PackVertex(unsigned char** out, const float position[3], const float normal[3], unsigned int diffuse,
                          unsigned int specular, const float* uv0, const float* uv1, const float* tangent,
                          const float* binormal, const unsigned char* slots0, const float* weights0,
                          const unsigned char* slots1, const float* weights1);
// Writes list vertex i in the (bump, skin) layout: normal, tangent, binormal, colours and texture
// coordinates from its mesh vertex, position (or `position` when given), bone slots raised by
// `slotShift` and weights from the list; a plain list in a skinned layout takes slot `slotShift`
// with weight 1 (pack draw).
void MV1_D3D11_WriteListVertex(unsigned char** out, const MV1TriListBase* list, int i, int bump, int skin, int slotShift,
                               const float* position);

int Graphics_D3D11_InputLayout_Model_Create(int bump, int skinType);
int MV1_D3D11_ReleaseInputLayouts(void);
// Makes the brightness volume into the kit's texture and view globals (ModelBrightnessVolume.h):
// 0, or -1 without a device or when a step fails (both globals then stay empty).
int MV1_D3D11_CreateBrightnessVolume(void);
extern ID3D11InputLayout* MV1_D3D11_InputLayouts[6];  // [bump x 3 + skin type]

int MV1_D3D11_ReserveWorkBuffer(int bytes);
extern void* MV1_D3D11_WorkBuffer;
extern int MV1_D3D11_WorkBufferSize;

// ---- shader choice ------------------------------------------------------------------------------

// Picks, makes and binds the vertex and pixel shader of a triangle list and binds its input
// layout: 1 when all are bound, 0 when the list cannot be drawn.
int MV1_D3D11_ShaderSetup(MV1Mesh* mesh, int vertexType, int outline);

// ---- mesh drawing --------------------------------------------------------------------------------

void MV1_D3D11_LoadWorldRows(const MV1MatrixSlot* matrix, int shadow);
void MV1_D3D11_LoadBoneRows(MV1Frame* frame, const MV1TriListBase* list, int shadow);

// ---- materials, textures and outlines -------------------------------------------------------------

bool MV1_D3D11_ApplyMaterial(MV1Mesh* mesh);
void MV1_D3D11_BindTextures(MV1Mesh* mesh);
void MV1_D3D11_ApplyOutline(MV1Mesh* mesh, float width);
ID3D11ShaderResourceView* MV1_D3D11_ViewOfGraph(int graph);
ID3D11ShaderResourceView* MV1_D3D11_ViewOfWhiteTexture(void);
ID3D11ShaderResourceView* MV1_D3D11_ViewOfTexture(const MV1Texture* texture);

// ---- processor skinning (ModelD3D11CpuSkin.cpp) --------------------------------------------------

// Skins a free-bone-count list on the processor into its slice of the shared vertex buffer
// (world-space positions and normals) and sets the list's skinned-in-this-draw flag. 0 or -1.
int MV1_D3D11_CpuSkinTriList(MV1FrameBase* frameBase, MV1TriListBase* list, MV1Frame* frame, MV1TriList* instanceList);

// ---- built-in textures (made by the texture work) -------------------------------------------------

// Makes the white and black fallback graphs.
void MV1CreateFallbackTextures(void);
// The graph of built-in ramp `index` (-1 four-step, -2 smooth), or -1.
int MV1GetBuiltInRampTexture(int index);
