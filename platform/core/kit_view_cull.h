// The view test of whole boxes: the camera hands its world-to-clip matrix here whenever it
// changes, and model drawing asks whether a transformed box lies entirely outside the view. Kept
// apart from the camera so that the portable model code (and its native tests) can cull.
#pragma once

#include "platform/core/kit_types.h"

// Row-vector world-to-clip matrix (view x projection). Until one is set nothing is outside.
void kit_set_view_clip_matrix(const KitMatrixD* worldToClip);
// 1 when all eight corners lie outside one and the same side of the view frustum, else 0.
int kit_box_outside_view(const KitVector corners[8]);
