// Stand-ins for the built-in model textures until the model textures piece makes the real ones
// (which replace this file): plain white and black 8x8 textures, and a half-grey, half-white ramp
// for both built-in gradations.
#include "model/ModelCore.h"
#include "platform/core/kit_graph.h"
#include "platform/core/kit_image.h"

namespace {

int SolidGraph(unsigned int argb, int width) {
    BaseImage image = {};
    if (kit_create_argb_base_image(width, 8, &image) != 0) return -1;
    for (int y = 0; y < 8; ++y) {
        unsigned int* row = reinterpret_cast<unsigned int*>(static_cast<unsigned char*>(image.pixels) + (size_t)y * image.pitch);
        for (int x = 0; x < width; ++x) row[x] = width > 8 && x < width / 2 ? 0xFF808080u : argb;
    }
    GraphLoadParams params;
    kit_init_graph_load_params(&params);
    params.transparentKeying = 0;
    const int graph = kit_create_graph_from_base_image(&params, 0, -1, &image, nullptr, 1, 0);
    kit_release_base_image(&image);
    return graph;
}

}  // namespace

void MV1CreateFallbackTextures(void) {
    if (MV1WhiteTextureGraph < 0) MV1WhiteTextureGraph = SolidGraph(0xFFFFFFFFu, 8);
    if (MV1BlackTextureGraph < 0) MV1BlackTextureGraph = SolidGraph(0xFF000000u, 8);
}

int MV1GetBuiltInRampTexture(int number) {
    int* slot = number == -1 ? &MV1ToonRampStepGraph : number == -2 ? &MV1ToonRampSmoothGraph : nullptr;
    if (!slot) return -1;
    if (*slot < 0) *slot = SolidGraph(0xFFFFFFFFu, 16);
    return *slot;
}
