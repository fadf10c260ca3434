// The routines of the Direct3D 9 and Direct3D 11 model back-ends that the dispatch forwards to.
// They exist only in the Windows build; the dispatch calls them only there.
#pragma once

#include "model/ModelCore.h"

// Direct3D 9
int MV1_D3D9_PrepareModelStates(Model* model);
void MV1_D3D9_RenderMesh(MV1Mesh* mesh, int triListIndex);
int MV1_D3D9_RefreshShapeVertices(HandleValue model);
int MV1_D3D9_CreateBaseBuffers(HandleValue base, int async);
int MV1_D3D9_CreateShapeBuffers(HandleValue model, int async);
int MV1_D3D9_FreeTriListCopies(MV1TriListBase* list);
int MV1_D3D9_DestroyBaseBuffers(HandleValue base);
int MV1_D3D9_DestroyModelBuffers(HandleValue model);
int MV1_D3D9_SetupShaderCode(void);  // 1 when the slot tables are ready, 0 on failure
int MV1_D3D9_LoadShaderCode(void);   // 0 when ready, -1 on failure

// Direct3D 11
int MV1_D3D11_PrepareModelStates(Model* model);
void MV1_D3D11_RenderMesh(MV1Mesh* mesh, int triListIndex);
int MV1_D3D11_RestoreWorldMatrix(void);
int MV1_D3D11_RefreshShapeVertices(HandleValue model);
int MV1_D3D11_CreateBaseBuffers(HandleValue base, int async);
int MV1_D3D11_CreateShapeBuffers(HandleValue model, int async);
int MV1_D3D11_FreeSkinCopy(MV1TriListBase* list);
int MV1_D3D11_DestroyBaseBuffers(HandleValue base);
int MV1_D3D11_DestroyModelBuffers(HandleValue model);
int MV1_D3D11_FreeWorkBuffer(void);
int MV1_D3D11_SetupShaderCode(void);
int MV1_D3D11_LoadShaderCode(void);
