// The view test of whole boxes (see kit_view_cull.h).
#include "platform/core/kit_view_cull.h"

static KitMatrixD g_worldToClip;
static bool g_set = false;

void kit_set_view_clip_matrix(const KitMatrixD* worldToClip)
{
    g_set = worldToClip != nullptr;
    if (worldToClip) g_worldToClip = *worldToClip;
}

int kit_box_outside_view(const KitVector corners[8])
{
    if (!g_set) return 0;
    // Clip space: inside is -w <= x <= w, -w <= y <= w, 0 <= z <= w. A box is outside when one
    // plane has every corner on its far side.
    unsigned outsideAll = 0x3f;
    const KitMatrixD& m = g_worldToClip;
    for (int i = 0; i < 8; ++i) {
        const double x = corners[i].x, y = corners[i].y, z = corners[i].z;
        const double cx = x * m.m[0][0] + y * m.m[1][0] + z * m.m[2][0] + m.m[3][0];
        const double cy = x * m.m[0][1] + y * m.m[1][1] + z * m.m[2][1] + m.m[3][1];
        const double cz = x * m.m[0][2] + y * m.m[1][2] + z * m.m[2][2] + m.m[3][2];
        const double cw = x * m.m[0][3] + y * m.m[1][3] + z * m.m[2][3] + m.m[3][3];
        const unsigned outside = (cx < -cw ? 1u : 0u) | (cx > cw ? 2u : 0u) | (cy < -cw ? 4u : 0u) |
                                 (cy > cw ? 8u : 0u) | (cz < 0.0 ? 16u : 0u) | (cz > cw ? 32u : 0u);
        outsideAll &= outside;
        if (!outsideAll) return 0;
    }
    return 1;
}
