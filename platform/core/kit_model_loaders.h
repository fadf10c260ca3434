// The kit's loaders of other model formats, tried in this order after the MV1 reader has turned
// an image down. Each takes the model system's load request and the async flag and gives a new
// ModelBase handle, or a negative value when the image is not its format or cannot be read. This
// program reads only MV1 files, so none of these formats is read here: every one answers "not
// mine" (-1) without a log line.
#pragma once

#include "platform/core/kit_types.h"

struct MV1LoadRequest;

HandleValue kit_load_mqo_model(const MV1LoadRequest* request, int async);
HandleValue kit_load_x_model(const MV1LoadRequest* request, int async);
HandleValue kit_load_pmx_model(const MV1LoadRequest* request, int async);
HandleValue kit_load_pmd_model(const MV1LoadRequest* request, int async);
HandleValue kit_load_vmd_as_model(const MV1LoadRequest* request, int async);
