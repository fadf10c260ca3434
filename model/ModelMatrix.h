// The model system's compact 3x4 matrices (float and double) and the operations built on them:
// rotation builders for the six axis orders, quaternion conversions and interpolation, products,
// weighted sums for animation blending, point transforms, conversions to and from the kit's 4x4
// row-vector matrices, and the table-based sine and cosine the rotation code uses.
// Everything here is a pure function of its arguments (plus the read-only sine table and the
// kit's precision switch): nothing allocates, locks or fails. Float forms compute in float.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/core/kit_graphics_state.h"
#include "platform/core/kit_math.h"
#include "platform/core/kit_types.h"

// Three rows of four: p'[r] = m[r][0]*x + m[r][1]*y + m[r][2]*z + m[r][3] (column vectors).
// Columns 0-2 hold rotation and scale, column 3 the translation; the fourth row is (0, 0, 0, 1).
// Against a KitMatrix K: K[c][r] = m[r][c], so row r here is column r of K.
struct MV1Matrix3x4F {
    float m[3][4];
};

struct MV1Matrix3x4D {
    double m[3][4];
};

// A matrix slot that follows kit_use_double_matrices: room for the double form, used as `f`
// while the switch is clear (always, in this system) and as `d` while it is set. 96 bytes; the
// float form is the first 48.
union MV1MatrixSlot {
    MV1Matrix3x4F f;
    MV1Matrix3x4D d;
};

// x, y, z, then w, the scalar part.
struct MV1Quaternion {
    float x, y, z, w;
};

// Rotation-order codes: the first letter is applied first.
enum {
    MV1_ROTATE_XYZ = 0,
    MV1_ROTATE_XZY = 1,
    MV1_ROTATE_YZX = 2,
    MV1_ROTATE_YXZ = 3,
    MV1_ROTATE_ZXY = 4,
    MV1_ROTATE_ZYX = 5,
};

// Sine and cosine quantised to the kit's 65,536-entry table for |angle| <= 10 radians, exact
// (through kit_sin_cos) beyond. The index is the nearest integer to angle * 65536/(2*pi), ties to
// even, wrapped to 0..65535: adding 1.5 * 2^23 to the float product puts that integer in the
// low mantissa bits. Masking those bits keeps the index inside the table whatever the angle,
// so a NaN angle (which fails both range tests) reads some entry instead of running off the end.
inline void MV1TableSinCos(float angle, float* outSin, float* outCos) {
    if (angle > 10.0f || angle < -10.0f) {
        kit_sin_cos(angle, outSin, outCos);
        return;
    }
    float scaled = angle * 10430.378f;
    float shifted = scaled + 12582912.0f;
    uint32_t bits;
    std::memcpy(&bits, &shifted, sizeof(bits));
    uint32_t index = bits & 0xffffu;
    *outSin = kit_sine_table[index];
    *outCos = kit_sine_table[(index + 16384u) & 0xffffu];
}

// Three-angle rotations (radians), translation 0. The name gives the order of application.
void MV1RotationXYZToMatrix3x4F(MV1Matrix3x4F* out, float x, float y, float z);
void MV1RotationXZYToMatrix3x4F(MV1Matrix3x4F* out, float x, float y, float z);
void MV1RotationYZXToMatrix3x4F(MV1Matrix3x4F* out, float x, float y, float z);
void MV1RotationYXZToMatrix3x4F(MV1Matrix3x4F* out, float x, float y, float z);
void MV1RotationZXYToMatrix3x4F(MV1Matrix3x4F* out, float x, float y, float z);
void MV1RotationZYXToMatrix3x4F(MV1Matrix3x4F* out, float x, float y, float z);
// Order XYZ with the products in float, each stored as a double.
void MV1RotationXYZToMatrix3x4D(MV1Matrix3x4D* out, float x, float y, float z);

// Quaternion to rotation, translation 0. Kind 0 uses the w-squared diagonal (a quaternion of
// length L gives L^2 times a rotation); kind 7 is the one-minus form, for a unit quaternion the
// opposite rotation. Neither normalises.
void MV1QuaternionToMatrix3x4F(MV1Matrix3x4F* out, const MV1Quaternion* q);
void MV1QuaternionKind7ToMatrix3x4F(MV1Matrix3x4F* out, const MV1Quaternion* q);

// From a (t = 0) to b (t = 1) along the short arc; t is not clamped, the result not normalised.
void MV1SlerpQuaternion(const MV1Quaternion* a, const MV1Quaternion* b, float t, MV1Quaternion* out);

// out = first then second (second * first in column terms). out may alias either input.
void MV1MultiplyMatrix3x4F(MV1Matrix3x4F* out, const MV1Matrix3x4F* first, const MV1Matrix3x4F* second);
void MV1MultiplyMatrix3x4D(MV1Matrix3x4D* out, const MV1Matrix3x4D* first, const MV1Matrix3x4D* second);
void MV1MultiplyMatrix3x4FD(MV1Matrix3x4D* out, const MV1Matrix3x4F* first, const MV1Matrix3x4D* second);
// The same with first's 3x3 part taken as the identity (first is a pure translation).
void MV1MultiplyTranslation3x4F(MV1Matrix3x4F* out, const MV1Matrix3x4F* first, const MV1Matrix3x4F* second);
void MV1MultiplyTranslation3x4FD(MV1Matrix3x4D* out, const MV1Matrix3x4F* first, const MV1Matrix3x4D* second);

// Element-wise sums over all twelve elements, for blending.
void MV1AddScaledMatrix3x4F(MV1Matrix3x4F* accumulator, const MV1Matrix3x4F* m, float weight);
void MV1AddScaledMatrix3x4D(MV1Matrix3x4D* accumulator, const MV1Matrix3x4D* m, float weight);
void MV1AddMatrixDifference3x4F(MV1Matrix3x4F* accumulator, const MV1Matrix3x4F* a, const MV1Matrix3x4F* b);
void MV1AddScaledMatrixDifference3x4F(MV1Matrix3x4F* accumulator, const MV1Matrix3x4F* a, const MV1Matrix3x4F* b,
                                      float weight);

// Active precision (kit_use_double_matrices) from here on where the argument is a slot.
void MV1ScaleMatrix3x4(MV1MatrixSlot* out, const MV1MatrixSlot* in, float factor);
void MV1TransformPoint(KitVector* out, const KitVector* in, const MV1MatrixSlot* matrix);
void MV1TransformPointD(KitVector* out, const KitVector* in, const MV1Matrix3x4D* matrix);

void MV1Matrix3x4DToF(MV1Matrix3x4F* out, const MV1Matrix3x4D* in);
void MV1Matrix3x4FToActive(MV1MatrixSlot* out, const MV1Matrix3x4F* in);
void MV1Matrix3x4DToMatrix4x4F(KitMatrix* out, const MV1Matrix3x4D* in);
void MV1Matrix3x4FToMatrix4x4F(KitMatrix* out, const MV1Matrix3x4F* in);
void MV1Matrix3x4ToMatrix4x4F(KitMatrix* out, const MV1MatrixSlot* in);
void MV1Matrix4x4FToMatrix3x4(MV1MatrixSlot* out, const KitMatrix* in);
void MV1Matrix4x4DToMatrix3x4D(MV1Matrix3x4D* out, const KitMatrixD* in);

// matrix := matrix then the three single-axis rotations of `angles` in the given order, built
// with the kit's exact rotations (not the table). An unknown order leaves the matrix unchanged.
void MV1MultiplyRotationByOrder(KitMatrix* matrix, const KitVector* angles, int rotationOrder);

// A frame's local matrix in row-vector form: scale, then post-rotation, rotation, pre-rotation
// (each in the frame's order), then the extra rotation (X, Y, Z), then translation. The optional
// rotations may be null. Returns 0.
int MV1MakeFrameLocalMatrix(const KitVector* preRotation, const KitVector* rotation, const KitVector* postRotation,
                            const KitVector* scale, const KitVector* translation, const KitVector* extraRotation,
                            KitMatrix* out, int rotationOrder);
