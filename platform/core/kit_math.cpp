// The kit's portable math: the sine table, scalar helpers, vectors, 4x4 row-vector matrices in
// float and double, and the segment/triangle test the collision code relies on bit for bit.
// Float arithmetic stays in single precision on purpose (callers compare against values made
// the same way); never build this with fast-math or contraction into fused multiply-adds.
#include "platform/core/kit_math.h"

#include <cmath>
#include <cstring>

// ---- the sine table -------------------------------------------------------------------------

float kit_sine_table[65536];

static bool fill_sine_table() {
    for (int i = 0; i < 65536; i++) {
        // The angle is formed in float with a float pi; only the sine itself is taken in double.
        float angle = (float)i * 3.14159265f * 2.0f * (1.0f / 65536.0f);
        kit_sine_table[i] = (float)std::sin((double)angle);
    }
    return true;
}

void kit_init_sine_table(void) {
    // A function-local static runs its initialiser once, even when several threads get here.
    static const bool filled = fill_sine_table();
    (void)filled;
}

// ---- scalars --------------------------------------------------------------------------------

void kit_sin_cos(float angle, float* outSin, float* outCos) {
    double a = (double)angle;
    *outSin = (float)std::sin(a);
    *outCos = (float)std::cos(a);
}

float kit_acos(float value) {
    return (float)std::acos((double)value);
}

float kit_sqrt(float value) {
    return std::sqrt(value);
}

// ---- vectors --------------------------------------------------------------------------------

KitVector kit_vector_add(KitVector a, KitVector b) {
    return KitVector{a.x + b.x, a.y + b.y, a.z + b.z};
}

KitVector kit_vector_subtract(KitVector a, KitVector b) {
    return KitVector{a.x - b.x, a.y - b.y, a.z - b.z};
}

KitVector kit_vector_cross(KitVector a, KitVector b) {
    return KitVector{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float kit_vector_dot(KitVector a, KitVector b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

KitVector kit_vector_scale(KitVector a, float s) {
    return KitVector{a.x * s, a.y * s, a.z * s};
}

void kit_vector_normalize(KitVector* out, KitVector in) {
    // No length check: a zero vector gives non-finite components, as callers expect.
    float length = std::sqrt(in.x * in.x + in.y * in.y + in.z * in.z);
    out->x = in.x / length;
    out->y = in.y / length;
    out->z = in.z / length;
}

KitVector kit_vector_normalize_value(KitVector v) {
    float squared = v.x * v.x + v.y * v.y + v.z * v.z;
    // Callers rely on this marker: a degenerate face adds it to its vertices' normals.
    if (squared < 1e-7f) return KitVector{-1.0f, -1.0f, -1.0f};
    float length = std::sqrt(squared);
    return KitVector{v.x / length, v.y / length, v.z / length};
}

KitVector kit_vector_transform(KitVector v, const KitMatrix* m) {
    return KitVector{v.x * m->m[0][0] + v.y * m->m[1][0] + v.z * m->m[2][0] + m->m[3][0],
                     v.x * m->m[0][1] + v.y * m->m[1][1] + v.z * m->m[2][1] + m->m[3][1],
                     v.x * m->m[0][2] + v.y * m->m[1][2] + v.z * m->m[2][2] + m->m[3][2]};
}

KitVector kit_vector_transform_normal(KitVector v, const KitMatrix* m) {
    return KitVector{v.x * m->m[0][0] + v.y * m->m[1][0] + v.z * m->m[2][0],
                     v.x * m->m[0][1] + v.y * m->m[1][1] + v.z * m->m[2][1],
                     v.x * m->m[0][2] + v.y * m->m[1][2] + v.z * m->m[2][2]};
}

// ---- float matrices -------------------------------------------------------------------------

void kit_matrix_identity(KitMatrix* out) {
    std::memset(out, 0, sizeof(*out));
    out->m[0][0] = out->m[1][1] = out->m[2][2] = out->m[3][3] = 1.0f;
}

void kit_matrix_translation(KitMatrix* out, float x, float y, float z) {
    kit_matrix_identity(out);
    out->m[3][0] = x;
    out->m[3][1] = y;
    out->m[3][2] = z;
}

void kit_matrix_scaling(KitMatrix* out, float x, float y, float z) {
    std::memset(out, 0, sizeof(*out));
    out->m[0][0] = x;
    out->m[1][1] = y;
    out->m[2][2] = z;
    out->m[3][3] = 1.0f;
}

// The single-axis builders take their sine and cosine from kit_sin_cos, never from the table.
void kit_matrix_rotation_x(KitMatrix* out, float angle) {
    float s, c;
    kit_sin_cos(angle, &s, &c);
    kit_matrix_identity(out);
    out->m[1][1] = c;
    out->m[1][2] = s;
    out->m[2][1] = -s;
    out->m[2][2] = c;
}

void kit_matrix_rotation_y(KitMatrix* out, float angle) {
    float s, c;
    kit_sin_cos(angle, &s, &c);
    kit_matrix_identity(out);
    out->m[0][0] = c;
    out->m[0][2] = -s;
    out->m[2][0] = s;
    out->m[2][2] = c;
}

void kit_matrix_rotation_z(KitMatrix* out, float angle) {
    float s, c;
    kit_sin_cos(angle, &s, &c);
    kit_matrix_identity(out);
    out->m[0][0] = c;
    out->m[0][1] = s;
    out->m[1][0] = -s;
    out->m[1][1] = c;
}

void kit_matrix_rotation_xyz(KitMatrix* out, float x, float y, float z) {
    KitMatrix ry, rz;
    kit_matrix_rotation_y(&ry, y);
    kit_matrix_rotation_z(&rz, z);
    kit_matrix_rotation_x(out, x);
    kit_matrix_multiply(out, out, &ry);
    kit_matrix_multiply(out, out, &rz);
}

void kit_matrix_multiply(KitMatrix* out, const KitMatrix* a, const KitMatrix* b) {
    // Built in a local first: the model code multiplies matrices in place.
    KitMatrix r;
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            r.m[i][j] = a->m[i][0] * b->m[0][j] + a->m[i][1] * b->m[1][j] + a->m[i][2] * b->m[2][j] +
                        a->m[i][3] * b->m[3][j];
        }
    }
    *out = r;
}

void kit_matrix_transpose(KitMatrix* out, const KitMatrix* in) {
    KitMatrix r;
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) r.m[i][j] = in->m[j][i];
    }
    *out = r;
}

// Inverse by cofactors in double; -1 when the determinant is zero or not finite.
static int invert_4x4(double out[4][4], const double a[4][4]) {
    double s0 = a[0][0] * a[1][1] - a[1][0] * a[0][1];
    double s1 = a[0][0] * a[1][2] - a[1][0] * a[0][2];
    double s2 = a[0][0] * a[1][3] - a[1][0] * a[0][3];
    double s3 = a[0][1] * a[1][2] - a[1][1] * a[0][2];
    double s4 = a[0][1] * a[1][3] - a[1][1] * a[0][3];
    double s5 = a[0][2] * a[1][3] - a[1][2] * a[0][3];
    double c5 = a[2][2] * a[3][3] - a[3][2] * a[2][3];
    double c4 = a[2][1] * a[3][3] - a[3][1] * a[2][3];
    double c3 = a[2][1] * a[3][2] - a[3][1] * a[2][2];
    double c2 = a[2][0] * a[3][3] - a[3][0] * a[2][3];
    double c1 = a[2][0] * a[3][2] - a[3][0] * a[2][2];
    double c0 = a[2][0] * a[3][1] - a[3][0] * a[2][1];
    double det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    if (det == 0.0 || !std::isfinite(det)) return -1;
    double k = 1.0 / det;
    out[0][0] = (a[1][1] * c5 - a[1][2] * c4 + a[1][3] * c3) * k;
    out[0][1] = (-a[0][1] * c5 + a[0][2] * c4 - a[0][3] * c3) * k;
    out[0][2] = (a[3][1] * s5 - a[3][2] * s4 + a[3][3] * s3) * k;
    out[0][3] = (-a[2][1] * s5 + a[2][2] * s4 - a[2][3] * s3) * k;
    out[1][0] = (-a[1][0] * c5 + a[1][2] * c2 - a[1][3] * c1) * k;
    out[1][1] = (a[0][0] * c5 - a[0][2] * c2 + a[0][3] * c1) * k;
    out[1][2] = (-a[3][0] * s5 + a[3][2] * s2 - a[3][3] * s1) * k;
    out[1][3] = (a[2][0] * s5 - a[2][2] * s2 + a[2][3] * s1) * k;
    out[2][0] = (a[1][0] * c4 - a[1][1] * c2 + a[1][3] * c0) * k;
    out[2][1] = (-a[0][0] * c4 + a[0][1] * c2 - a[0][3] * c0) * k;
    out[2][2] = (a[3][0] * s4 - a[3][1] * s2 + a[3][3] * s0) * k;
    out[2][3] = (-a[2][0] * s4 + a[2][1] * s2 - a[2][3] * s0) * k;
    out[3][0] = (-a[1][0] * c3 + a[1][1] * c1 - a[1][2] * c0) * k;
    out[3][1] = (a[0][0] * c3 - a[0][1] * c1 + a[0][2] * c0) * k;
    out[3][2] = (-a[3][0] * s3 + a[3][1] * s1 - a[3][2] * s0) * k;
    out[3][3] = (a[2][0] * s3 - a[2][1] * s1 + a[2][2] * s0) * k;
    return 0;
}

int kit_matrix_inverse(KitMatrix* out, const KitMatrix* in) {
    double a[4][4], r[4][4];
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) a[i][j] = in->m[i][j];
    }
    if (invert_4x4(r, a) != 0) return -1;
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) out->m[i][j] = (float)r[i][j];
    }
    return 0;
}

// ---- double matrices ------------------------------------------------------------------------

void kit_matrix_identity_d(KitMatrixD* out) {
    std::memset(out, 0, sizeof(*out));
    out->m[0][0] = out->m[1][1] = out->m[2][2] = out->m[3][3] = 1.0;
}

void kit_matrix_multiply_d(KitMatrixD* out, const KitMatrixD* a, const KitMatrixD* b) {
    KitMatrixD r;
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            r.m[i][j] = a->m[i][0] * b->m[0][j] + a->m[i][1] * b->m[1][j] + a->m[i][2] * b->m[2][j] +
                        a->m[i][3] * b->m[3][j];
        }
    }
    *out = r;
}

int kit_matrix_inverse_d(KitMatrixD* out, const KitMatrixD* in) {
    double r[4][4];
    if (invert_4x4(r, in->m) != 0) return -1;
    std::memcpy(out->m, r, sizeof(r));
    return 0;
}

// ---- segment against triangle ---------------------------------------------------------------

KitHitResult kit_hit_test_segment_triangle(KitVector start, KitVector end, KitVector v0, KitVector v1, KitVector v2) {
    KitHitResult result;
    result.hit = 0;
    result.position = KitVector{0.0f, 0.0f, 0.0f};

    KitVector d = kit_vector_subtract(end, start);
    KitVector a = kit_vector_subtract(v0, start);
    KitVector b = kit_vector_subtract(v1, start);
    KitVector c = kit_vector_subtract(v2, start);

    // Signed volumes: each is proportional to the weight of the vertex opposite its edge.
    float a0 = kit_vector_dot(d, kit_vector_cross(b, c));
    float a1 = kit_vector_dot(d, kit_vector_cross(c, a));
    float a2 = kit_vector_dot(d, kit_vector_cross(a, b));

    // Mixed signs: the line passes outside an edge. Zero counts as either sign, so a line through
    // an edge or a vertex still goes on.
    bool anyNegative = a0 < 0.0f || a1 < 0.0f || a2 < 0.0f;
    bool anyPositive = a0 > 0.0f || a1 > 0.0f || a2 > 0.0f;
    if (anyNegative && anyPositive) return result;

    // All volumes near zero: the segment lies in the triangle's plane or the triangle is flat.
    const float tiny = 1e-7f;
    if (a0 > -tiny && a0 < tiny && a1 > -tiny && a1 < tiny && a2 > -tiny && a2 < tiny) return result;

    // The crossing of the line with the plane; callers read it even when the segment stops short.
    float sum = a0 + a1 + a2;
    KitVector x;
    x.x = (a0 * v0.x + a1 * v1.x + a2 * v2.x) / sum;
    x.y = (a0 * v0.y + a1 * v1.y + a2 * v2.y) / sum;
    x.z = (a0 * v0.z + a1 * v1.z + a2 * v2.z) / sum;
    result.position = x;

    // A hit when the crossing lies between the two ends, both ends included.
    if (kit_vector_dot(kit_vector_subtract(end, x), kit_vector_subtract(start, x)) <= 0.0f) result.hit = 1;
    return result;
}
