// The kit's camera: near and far clip distances, the projection centre on the screen, the
// vertical field of view, position and target with +Y up, and the conversions between screen
// and world positions. Left-handed: the camera looks along its +Z; matrices are row-vector
// (p' = p x M) with the translation in the last row. The matrices are computed in double and kept
// in both precisions; every conversion and both back-ends use the same ones.
// The setters are device-state setters: they draw what is pending first.
#pragma once

#include "platform/core/kit_types.h"
#include "platform/core/kit_view_cull.h"

// 0 < near < far, else -1 and nothing changes.
int kit_set_camera_clip_distances(float nearZ, float farZ);
// The screen point (pixels) onto which the camera's line of sight falls. Until it is set, the
// centre of the screen.
int kit_set_projection_center(float x, float y);
// Perspective projection with this vertical field of view in radians (0 < fov < pi).
int kit_set_perspective_camera(float fieldOfView);
// A look-at camera with +Y up; -1 when the position equals the target or the line of sight is
// vertical (no camera X axis).
int kit_set_camera_position_target(KitVector position, KitVector target);

// Screen point (x, y in pixels, z = projected depth: 0 near plane, 1 far plane) to world.
KitVector kit_screen_to_world(KitVector screen);
// Screen point (x, y in pixels) and z = a fraction of the way from the near to the far plane in
// view depth (so a fraction picks a plane parallel to the screen) to the world point there.
KitVector kit_screen_to_world_linear_z(KitVector screen);
// World point to screen (x, y in pixels, z = projected depth). Points behind the camera come out
// mirrored; their depth is below 0.
KitVector kit_world_to_screen(KitVector world);
KitVectorD kit_world_to_screen_d(KitVectorD world);
// kit_box_outside_view (the frustum test of a box) is in kit_view_cull.h; the camera keeps its
// matrix current.

// The current matrices. The double view matrix is always kept up to date (its first column is the
// camera's X axis in world space).
extern KitMatrix kit_view_matrix_f;
extern KitMatrixD kit_view_matrix_d;
const KitMatrix* kit_get_view_matrix(void);
const KitMatrix* kit_get_projection_matrix(void);
// Clip space to screen pixels (y down).
const KitMatrix* kit_get_viewport_matrix(void);

// The screen size the projection and the viewport are made for (kept in step with the screen
// mode); an unset projection centre follows it.
void kit_camera_set_screen_size(int width, int height);
// The camera every start begins with: near 10, far 10000, 60 degrees, and a position on -Z from
// which the plane z = 0 shows one world unit per pixel, the screen's centre at (W/2, H/2, 0).
void kit_reset_camera(void);
