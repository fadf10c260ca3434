// Vector and 4x4 row-vector matrix operations, the sine table and the float helpers. All float
// arithmetic stays in single precision (never build with fast-math).
#pragma once

#include "kit_types.h"

// Entry i = sin(2*pi*i/65536) with the angle formed in float and the sine in double.
extern float kit_sine_table[65536];
void kit_init_sine_table(void);  // idempotent; kit start and test fixtures call it

void kit_sin_cos(float angle, float* outSin, float* outCos);
float kit_acos(float value);
float kit_sqrt(float value);

KitVector kit_vector_add(KitVector a, KitVector b);
KitVector kit_vector_subtract(KitVector a, KitVector b);
KitVector kit_vector_cross(KitVector a, KitVector b);
float kit_vector_dot(KitVector a, KitVector b);
KitVector kit_vector_scale(KitVector a, float s);
// Divides by the length without a check.
void kit_vector_normalize(KitVector* out, KitVector in);
// (-1, -1, -1) when the squared length is below 1e-7.
KitVector kit_vector_normalize_value(KitVector v);
KitVector kit_vector_transform(KitVector v, const KitMatrix* m);        // point: w = 1
KitVector kit_vector_transform_normal(KitVector v, const KitMatrix* m);  // direction: w = 0

void kit_matrix_identity(KitMatrix* out);
void kit_matrix_translation(KitMatrix* out, float x, float y, float z);
void kit_matrix_scaling(KitMatrix* out, float x, float y, float z);
void kit_matrix_rotation_x(KitMatrix* out, float angle);
void kit_matrix_rotation_y(KitMatrix* out, float angle);
void kit_matrix_rotation_z(KitMatrix* out, float angle);
// X first, then Y, then Z (RX x RY x RZ in row-vector terms).
void kit_matrix_rotation_xyz(KitMatrix* out, float x, float y, float z);
// out = a x b; out may alias a or b.
void kit_matrix_multiply(KitMatrix* out, const KitMatrix* a, const KitMatrix* b);
void kit_matrix_transpose(KitMatrix* out, const KitMatrix* in);
int kit_matrix_inverse(KitMatrix* out, const KitMatrix* in);  // -1 when singular

void kit_matrix_identity_d(KitMatrixD* out);
void kit_matrix_multiply_d(KitMatrixD* out, const KitMatrixD* a, const KitMatrixD* b);
int kit_matrix_inverse_d(KitMatrixD* out, const KitMatrixD* in);

// Segment S-E against triangle V0 V1 V2 with the kit's signed-volume rule.
struct KitHitResult {
    int hit;
    KitVector position;
};
KitHitResult kit_hit_test_segment_triangle(KitVector start, KitVector end, KitVector v0, KitVector v1, KitVector v2);
