// The draw front end: the entry through which a posed Model becomes draw calls of the active
// back-end, written once for both back-ends. Submitting a model brings its matrices up to date and
// draws it at once or queues it for pack draw; drawing refreshes the draw state that change bits
// name, culls whole frames against the view, sorts the visible meshes into an opaque and two
// semi-transparent lists and hands each mesh to the back-end through the dispatch. Also here: the
// kit's device set-up and tear-down entries for every model's vertex buffers.
// Main thread only; nothing here locks.
#pragma once

#include "model/ModelCore.h"

// Which meshes MV1RenderModel draws: 0 opaque then semi-transparent, 1 semi-transparent only,
// 2 opaque only, any other value none. 0 at start; nothing in this program changes it.
extern int MV1SemiTransDrawMode;

// Draws the instance, or queues it when its ModelBase uses pack draw. 0, or -1 for an invalid
// handle or one still loading. An instance that is not visible is neither drawn nor flushes.
int MV1SubmitModelDraw(HandleValue modelHandle);

// Draws one instance now: movie textures, shapes, draw-state refresh, culling, mesh lists, back-end.
// 0, or -1 when the model system is not started or the sort buffer cannot be grown.
int MV1RenderModel(Model* model);

// Recomputes effective visibility, opacity and colour scales where the draw change bits say they
// are stale. At least one of frame and mesh is given; the mesh's frame stands in for a null frame.
void MV1RefreshDrawState(MV1Frame* frame, MV1Mesh* mesh);

// 1 when the mesh draws as semi-transparent, 0 when opaque (cached until its next refresh), -1 for
// an invalid handle or a mesh index outside the model.
int MV1DecideMeshTransparency(HandleValue modelHandle, int meshIndex);

// Device set-up: builds every ModelBase's device buffers (0, or -1 when the ModelBase handle type
// does not exist). Device tear-down: releases every ModelBase's and Model's device buffers (0).
// Both draw the pending batches first.
int MV1BuildAllBaseVertexBuffers(int async);
int MV1ReleaseAllVertexBuffers(void);

// (MV1FlushPendingPack and MV1PendingPackModel are declared in ModelInstance.h, where freeing an
// instance needs them.)
