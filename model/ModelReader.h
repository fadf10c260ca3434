// Reading MV1 model files into a ModelBase, and the set-up that derives what the file does not
// store: frame local matrices, mesh transparency, pack-draw limits, drawable triangle-list vertices,
// toon-outline index lists and mesh tangents.
#pragma once

#include "model/ModelCore.h"

// Reads the file image of the request into a new ModelBase. Returns its handle, or -1 when the image
// is not an MV1 file (no message) or reading failed (one log line). With `async` the handle is in
// the loading state until the read ends. The request's image is not freed.
HandleValue MV1ReadModelFile(const MV1LoadRequest* request, int async);

// Reads the images of one texture of a model being read and fills its image fields (kept file
// bytes, graph handle and size, semi-transparency); model/ModelTexture.cpp. Returns 0, or -1 when
// the model must fail. A file that cannot be read gives the built-in white image, not a failure.
int MV1LoadBaseTextureImages(MV1TextureBase* texture, const KitWChar* colorPath, const KitWChar* alphaPath,
                             const MV1LoadRequest* request, int async);

// Base set-up, run by the reader at the end of reading (and by the other-format converter).
void MV1ComputeBaseFrameMatrices(ModelBase* base);
void MV1ClassifyBaseMeshTransparency(ModelBase* base);
void MV1ComputePackDrawLimits(ModelBase* base);
int MV1SetupTriangleListVertices(MV1TriListBase* list);
void MV1BuildOutlineIndexList(MV1TriListBase* list);
// What follows from the geometry, run at the end of reading and again by the base-level reworks
// below: the counts taken from the data (polygons and list vertices per frame and model, positions,
// the shape work totals), the pack-draw limits when pack draw is asked for, and every triangle
// list's drawable vertices and outline indices.
void MV1SetupBaseGeometry(ModelBase* base);
// A rework of a loaded base, frame by frame: releases its device buffers, calls `rework` on each
// frame with meshes until one fails (false), sets up what follows from the geometry again and, when
// every frame was reworked, builds the buffers again. 0, or -1 (no such base, a frame failed, or
// the base already has instances: refused with a log line and nothing changed).
int MV1ReworkBaseFrames(HandleValue baseHandle, int async, bool (*rework)(MV1FrameBase* frame, void* context),
                        void* context);

// Tangents and binormals of the normal records a mesh uses, from its first texture coordinates.
// 0, or -1 when its work memory cannot be had.
int MV1ComputeMeshTangents(MV1MeshBase* mesh);

// Vertex optimisation: bit-identical positions of a frame are merged, then byte-identical mesh
// vertices, then triangle-list vertices that name the same mesh vertex. A frame whose positions are
// all distinct is left unchanged. 0, or -1 when the work memory cannot be had.
int MV1OptimizeFrameVertices(MV1FrameBase* frame);
// Normal recalculation: the frame's normals are rebuilt from its faces, one normal shared by the
// faces around a position that meet across edges of consistent winding within `smoothingAngle`
// (radians) of each other; mesh vertices, triangle lists, tangents and shape vertices follow.
// 1, or -1 when memory runs out (meshes already rebuilt stay rebuilt).
int MV1RecalcFrameNormals(MV1FrameBase* frame, float smoothingAngle);
// The same for every frame with meshes of a ModelBase, with its device buffers released first and
// built again after (with `async`, on the main thread). 0, or -1 for a bad handle, a failed frame
// or a base that already has instances (they run before any instance is made).
int MV1OptimizeBaseVertices(HandleValue baseHandle);
int MV1RecalcBaseNormals(HandleValue baseHandle, float smoothingAngle, int async);
