// The model system's side of the kit's calls into it: one call that fills the kit's table of
// model-system hooks (start and end, graphics end, pack-draw flush, the shader tear-downs, and the
// device set-up and tear-down entries as they come to exist). Windows only: the program calls it
// once before the kit starts.
#pragma once

void MV1InstallKitHooks(void);
