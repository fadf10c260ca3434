// Stand-ins for the Direct3D 11 model back-end routines, so that the Windows build
// links while the back-ends are being written. Each does nothing and reports success. A back-end
// that lands removes its own entries from this file (the shader code set-up lives in
// ModelShaderCode.cpp).
#ifdef _WIN32

#include "model/draw/ModelBackends.h"
#include "model/draw/ModelDispatch.h"
#include "model/draw/d3d11/ModelD3D11.h"

// Direct3D 11: processor skinning and the shape update (ModelD3D11CpuSkin.cpp) of the texture
// work. Without them a free-bone-count list draws its unskinned vertices.
int MV1_D3D11_RefreshShapeVertices(HandleValue) { return 0; }
int MV1_D3D11_CpuSkinTriList(MV1FrameBase*, MV1TriListBase*, MV1Frame*, MV1TriList*) { return -1; }

#endif
