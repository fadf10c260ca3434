// Writer-made models for the model system's tests: a rich one that touches every section and every
// stored form the format has, and a minimal one. The reader's round-trip tests write them (with a
// code page 932 and with a UTF-8 string table) and compare what the reader gives with the document.
#pragma once

#include "tools/mv1writer/Mv1Writer.h"

// The rich fixture:
// - 14 frames: a skeleton of 11 bone frames under "センター" (rotation orders, a quaternion, pre- and
//   post-rotation, scale), the skin holder "体" (root), the prop "小物" under "右ひじ" (light,
//   no-view-test, reserved words) and the invisible root "隠し" (ignore-parent, i16 normals,
//   vertex-data flag 0).
// - 11 skin bones, one per bone frame.
// - "体" holds mesh 0, a capsule whose rows carry 3, 6 and 10 weights (triangle lists of types 1, 2
//   and 3; u16 slots and weights, float normals with tangents), and mesh 1, a box with two packed
//   texture-coordinate sets, outline bits, shared half-transparent colours.
// - "小物" holds a box weighted 1.0 to one bone (u8 slots and weights, quantised positions, signed
//   byte normals); "隠し" holds an unskinned box.
// - 2 materials (a toon one with gradation ramps, outline and sphere map; a plain one with alpha
//   test, alpha blend and specular and normal-map layers), 2 textures, 1 light.
// - 2 morph targets on "体" ("笑い" on mesh 0, "怒り" on meshes 0 and 1).
// - 3 animation sets covering every key type (0, 1, 2, 5, 7), every time form (single key, fixed
//   step with zero, whole and float start and step, float times, packed times) and every value form
//   (floats, packed with a header, signed and unsigned angles, a packed matrix with no values), all
//   three count widths, shape-weight keys, and a track without key sets.
// - physics: 3 rigid bodies (sphere, box, capsule) and 2 joints.
Mv1WriterModel Mv1MakeRichFixture();

// One root frame "root" with one unskinned triangle (three positions and normals, one mesh, one
// triangle list) and one plain material "material". No textures, animation, shapes or physics.
Mv1WriterModel Mv1MakeMinimalFixture();
