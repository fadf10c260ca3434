// Reading the generated media: all six model files of media/ (three characters and three props)
// from file to drawable instance, as the program's start-up does, then freeing them.
#include <benchmark/benchmark.h>

#include <string>

#include "model/ModelCore.h"
#include "model/ModelLoad.h"
#include "platform/core/kit_graphics_state.h"
#include "platform/core/kit_handle.h"
#include "platform/core/kit_math.h"
#include "platform/core/kit_text.h"

namespace {

void BM_ReadAllMediaModels(benchmark::State& state) {
    kit_init_char_code_settings();
    kit_init_sine_table();
    kit_set_headless_device_for_tests();
    MV1StartModelSystem();
    const std::string media = std::string(TOVALUNA_BINARY_DIR) + "/media/";
    const char* files[6] = {"model1/kv1g.mv1", "model2/kv2g.mv1", "model3/kv3g.mv1",
                            "item1/sumaho.mv1", "item2/book.mv1", "item3/sumaho.mv1"};
    for (auto _ : state) {
        HandleValue handles[6];
        for (int i = 0; i < 6; ++i) {
            handles[i] = MV1CreateModelFromFile((media + files[i]).c_str());
            if (handles[i] < 0) {
                state.SkipWithError("a media model did not load (is media/ generated?)");
                break;
            }
        }
        for (HandleValue h : handles)
            if (h >= 0) kit_delete_handle(h);
    }
    MV1StopModelSystem();
}
BENCHMARK(BM_ReadAllMediaModels)->Unit(benchmark::kMillisecond);

}  // namespace
