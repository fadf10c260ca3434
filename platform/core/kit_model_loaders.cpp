// The kit's other-format model loaders (see kit_model_loaders.h): none of these formats is read.
#include "platform/core/kit_model_loaders.h"

HandleValue kit_load_mqo_model(const MV1LoadRequest*, int) { return -1; }
HandleValue kit_load_x_model(const MV1LoadRequest*, int) { return -1; }
HandleValue kit_load_pmx_model(const MV1LoadRequest*, int) { return -1; }
HandleValue kit_load_pmd_model(const MV1LoadRequest*, int) { return -1; }
HandleValue kit_load_vmd_as_model(const MV1LoadRequest*, int) { return -1; }
