// Shared by the model benchmarks: the model system started on "device present, no back-end", and
// a writer-made file read into a ModelBase the way the loader reads it.
#pragma once

#include <cstdint>
#include <vector>

#include "model/ModelCore.h"
#include "model/ModelInstance.h"
#include "model/ModelReader.h"
#include "platform/core/kit_graphics_state.h"
#include "platform/core/kit_handle.h"
#include "platform/core/kit_math.h"
#include "platform/core/kit_text.h"

inline void BenchStartModelSystem()
{
    kit_init_char_code_settings();
    kit_init_sine_table();
    kit_set_headless_device_for_tests();
    MV1StartModelSystem();
}

// A load request for `file` (which must outlive it) with the current global settings.
inline MV1LoadRequest BenchLoadRequest(const std::vector<uint8_t>& file)
{
    MV1LoadRequest request = {};
    request.params = MV1GlobalLoadSettings;
    request.image = file.data();
    request.imageSize = (int)file.size();
    request.path = u"bench/character.mv1";
    request.name = u"character";
    request.folder = u"/bench";
    return request;
}

// Reads `file` and makes an instance of it: the Model handle, or -1.
inline HandleValue BenchMakeInstance(const MV1LoadRequest& request)
{
    const HandleValue base = MV1ReadModelFile(&request, 0);
    if (base < 0) return -1;
    const HandleValue handle = kit_add_handle(KIT_HANDLE_TYPE_MODEL, 0, -1);
    if (MV1MakeModel(handle, base, 0) != 0) return -1;
    return handle;
}
