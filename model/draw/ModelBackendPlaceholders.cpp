// Stand-ins for the Direct3D 11 model back-end routines, so that the Windows build
// links while the back-ends are being written. Each does nothing and reports success. A back-end
// that lands removes its own entries from this file (the shader code set-up lives in
// ModelShaderCode.cpp).
#ifdef _WIN32

#include "model/draw/ModelBackends.h"
#include "model/draw/ModelDispatch.h"

int MV1_D3D11_PrepareModelStates(Model*) { return 0; }
void MV1_D3D11_RenderMesh(MV1Mesh*, int) {}
int MV1_D3D11_RestoreWorldMatrix(void) { return 0; }
int MV1_D3D11_RefreshShapeVertices(HandleValue) { return 0; }
int MV1_D3D11_CreateBaseBuffers(HandleValue, int) { return 0; }
int MV1_D3D11_CreateShapeBuffers(HandleValue, int) { return 0; }
int MV1_D3D11_FreeSkinCopy(MV1TriListBase*) { return 0; }
int MV1_D3D11_DestroyBaseBuffers(HandleValue) { return 0; }
int MV1_D3D11_DestroyModelBuffers(HandleValue) { return 0; }
int MV1_D3D11_FreeWorkBuffer(void) { return 0; }

#endif
