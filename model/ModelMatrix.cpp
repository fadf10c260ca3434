// Operations on the model system's 3x4 matrices; see ModelMatrix.h for the conventions.
// Float members keep every intermediate in float: animation results are compared bit for bit
// with the same arithmetic elsewhere, so no step may widen silently.
#include "model/ModelMatrix.h"

// ---- rotation builders ----------------------------------------------------------------------
// Each writes the expanded product of the single-axis rotations
//   Rx = [1 0 0; 0 cx -sx; 0 sx cx], Ry = [cy 0 sy; 0 1 0; -sy 0 cy], Rz = [cz -sz 0; sz cz 0; 0 0 1]
// in column-vector order (the axis applied first stands rightmost), factors taken left to right.

static void clear_translation(MV1Matrix3x4F* out) {
    // The rotation builders write only columns 0-2, so this zeroes column 3. Without it, the
    // translation would keep whatever *out held before the call.
    out->m[0][3] = 0.0f;
    out->m[1][3] = 0.0f;
    out->m[2][3] = 0.0f;
}

void MV1RotationXYZToMatrix3x4F(MV1Matrix3x4F* out, float x, float y, float z) {
    float sx, cx, sy, cy, sz, cz;
    // The table lookup quantises angles within ±10 radians. These matrices can therefore differ
    // slightly from ones built with the kit's exact rotations in MV1MultiplyRotationByOrder.
    MV1TableSinCos(x, &sx, &cx);
    MV1TableSinCos(y, &sy, &cy);
    MV1TableSinCos(z, &sz, &cz);
    // Rz * Ry * Rx
    out->m[0][0] = cz * cy;
    out->m[0][1] = cz * sy * sx - sz * cx;
    out->m[0][2] = cz * sy * cx + sz * sx;
    out->m[1][0] = sz * cy;
    out->m[1][1] = sz * sy * sx + cz * cx;
    out->m[1][2] = sz * sy * cx - cz * sx;
    out->m[2][0] = -sy;
    out->m[2][1] = cy * sx;
    out->m[2][2] = cy * cx;
    clear_translation(out);
}

void MV1RotationXZYToMatrix3x4F(MV1Matrix3x4F* out, float x, float y, float z) {
    float sx, cx, sy, cy, sz, cz;
    MV1TableSinCos(x, &sx, &cx);
    MV1TableSinCos(y, &sy, &cy);
    MV1TableSinCos(z, &sz, &cz);
    // Ry * Rz * Rx
    out->m[0][0] = cy * cz;
    out->m[0][1] = sy * sx - cy * sz * cx;
    out->m[0][2] = cy * sz * sx + sy * cx;
    // Ry leaves y untouched, so row 1 is row 1 of Rz * Rx alone: (sz, cz cx, -cz sx).
    out->m[1][0] = sz;
    out->m[1][1] = cz * cx;
    out->m[1][2] = -cz * sx;
    out->m[2][0] = -sy * cz;
    out->m[2][1] = sy * sz * cx + cy * sx;
    out->m[2][2] = cy * cx - sy * sz * sx;
    clear_translation(out);
}

void MV1RotationYZXToMatrix3x4F(MV1Matrix3x4F* out, float x, float y, float z) {
    float sx, cx, sy, cy, sz, cz;
    MV1TableSinCos(x, &sx, &cx);
    MV1TableSinCos(y, &sy, &cy);
    MV1TableSinCos(z, &sz, &cz);
    // Rx * Rz * Ry
    out->m[0][0] = cz * cy;
    // Rx leaves x untouched, so row 0 is row 0 of Rz * Ry: (cz cy, -sz, cz sy).
    out->m[0][1] = -sz;
    out->m[0][2] = cz * sy;
    out->m[1][0] = cx * sz * cy + sx * sy;
    out->m[1][1] = cx * cz;
    out->m[1][2] = cx * sz * sy - sx * cy;
    out->m[2][0] = sx * sz * cy - cx * sy;
    out->m[2][1] = sx * cz;
    out->m[2][2] = sx * sz * sy + cx * cy;
    clear_translation(out);
}

void MV1RotationYXZToMatrix3x4F(MV1Matrix3x4F* out, float x, float y, float z) {
    float sx, cx, sy, cy, sz, cz;
    MV1TableSinCos(x, &sx, &cx);
    MV1TableSinCos(y, &sy, &cy);
    MV1TableSinCos(z, &sz, &cz);
    // Rz * Rx * Ry
    out->m[0][0] = cz * cy - sz * sx * sy;
    out->m[0][1] = -sz * cx;
    out->m[0][2] = cz * sy + sz * sx * cy;
    out->m[1][0] = sz * cy + cz * sx * sy;
    out->m[1][1] = cz * cx;
    out->m[1][2] = sz * sy - cz * sx * cy;
    out->m[2][0] = -cx * sy;
    // Rz leaves z untouched, so row 2 is row 2 of Rx * Ry: (-cx sy, sx, cx cy).
    out->m[2][1] = sx;
    out->m[2][2] = cx * cy;
    clear_translation(out);
}

void MV1RotationZXYToMatrix3x4F(MV1Matrix3x4F* out, float x, float y, float z) {
    float sx, cx, sy, cy, sz, cz;
    MV1TableSinCos(x, &sx, &cx);
    MV1TableSinCos(y, &sy, &cy);
    MV1TableSinCos(z, &sz, &cz);
    // Ry * Rx * Rz
    out->m[0][0] = cy * cz + sy * sx * sz;
    out->m[0][1] = sy * sx * cz - cy * sz;
    out->m[0][2] = sy * cx;
    out->m[1][0] = cx * sz;
    out->m[1][1] = cx * cz;
    // Ry leaves y untouched, so row 1 is row 1 of Rx * Rz: (cx sz, cx cz, -sx).
    out->m[1][2] = -sx;
    out->m[2][0] = cy * sx * sz - sy * cz;
    out->m[2][1] = cy * sx * cz + sy * sz;
    out->m[2][2] = cy * cx;
    clear_translation(out);
}

void MV1RotationZYXToMatrix3x4F(MV1Matrix3x4F* out, float x, float y, float z) {
    float sx, cx, sy, cy, sz, cz;
    MV1TableSinCos(x, &sx, &cx);
    MV1TableSinCos(y, &sy, &cy);
    MV1TableSinCos(z, &sz, &cz);
    // Rx * Ry * Rz
    out->m[0][0] = cy * cz;
    out->m[0][1] = -cy * sz;
    // Rx leaves x untouched, so row 0 is row 0 of Ry * Rz: (cy cz, -cy sz, sy).
    out->m[0][2] = sy;
    out->m[1][0] = sx * sy * cz + cx * sz;
    out->m[1][1] = cx * cz - sx * sy * sz;
    out->m[1][2] = -sx * cy;
    out->m[2][0] = sx * sz - cx * sy * cz;
    out->m[2][1] = cx * sy * sz + sx * cz;
    out->m[2][2] = cx * cy;
    clear_translation(out);
}

void MV1RotationXYZToMatrix3x4D(MV1Matrix3x4D* out, float x, float y, float z) {
    // The float builder's arithmetic, each result widened afterwards.
    MV1Matrix3x4F f;
    // Building in float and then widening exactly keeps every element equal to the float builder's
    // result. That includes the zero translation.
    MV1RotationXYZToMatrix3x4F(&f, x, y, z);
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 4; c++) out->m[r][c] = (double)f.m[r][c];
    }
}

// ---- quaternions ----------------------------------------------------------------------------

void MV1QuaternionToMatrix3x4F(MV1Matrix3x4F* out, const MV1Quaternion* q) {
    // The product B x A of two 4x4 quaternion matrices, taken through the kit's float multiply;
    // its transpose is the rotation, and its fourth row (zero up to rounding) the translation.
    float x = q->x, y = q->y, z = q->z, w = q->w;
    // For the identity quaternion (0, 0, 0, 1), both a and b are the 4x4 identity. The product is
    // then the identity, and out becomes the identity with zero translation.
    KitMatrix a = {{{w, -z, y, x}, {z, w, -x, y}, {-y, x, w, z}, {-x, -y, -z, w}}};
    KitMatrix b = {{{w, -z, y, -x}, {z, w, -x, -y}, {-y, x, w, -z}, {x, y, z, w}}};
    KitMatrix p;
    kit_matrix_multiply(&p, &b, &a);
    // Rows 0-3 of p are all copied transposed, so out's column 3 takes p's fourth row. Unlike the
    // other builders, the translation here is only near zero, not cleared.
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 4; c++) out->m[r][c] = p.m[c][r];
    }
}

void MV1QuaternionKind7ToMatrix3x4F(MV1Matrix3x4F* out, const MV1Quaternion* q) {
    float x = q->x, y = q->y, z = q->z, w = q->w;
    // Example: z = w = sqrt(0.5) and x = y = 0 give m[0][0] = 0, m[0][1] = -1 and m[1][0] = 1, a
    // quarter turn in the x-y plane.
    out->m[0][0] = 1.0f - 2.0f * y * y - 2.0f * z * z;
    out->m[0][1] = 2.0f * x * y - 2.0f * w * z;
    out->m[0][2] = 2.0f * x * z + 2.0f * w * y;
    out->m[1][0] = 2.0f * x * y + 2.0f * w * z;
    out->m[1][1] = 1.0f - 2.0f * z * z - 2.0f * x * x;
    out->m[1][2] = 2.0f * y * z - 2.0f * w * x;
    out->m[2][0] = 2.0f * x * z - 2.0f * w * y;
    out->m[2][1] = 2.0f * y * z + 2.0f * w * x;
    out->m[2][2] = 1.0f - 2.0f * x * x - 2.0f * y * y;
    // The formulas above write only the 3x3 part, so the translation must be cleared here.
    clear_translation(out);
}

void MV1SlerpQuaternion(const MV1Quaternion* a, const MV1Quaternion* b, float t, MV1Quaternion* out) {
    MV1Quaternion qa = *a, qb = *b;
    // The four-component dot product is the cosine of the angle between the quaternions. Its
    // magnitude decides the early return below.
    float d = qa.w * qb.w + qa.x * qb.x + qa.y * qb.y + qa.z * qb.z;
    // Equal or opposite: no arc to follow, the first quaternion stands.
    if (1.0f - d * d <= 0.0f || d >= 1.0f) {
        *out = qa;
        // This return also keeps sinTheta from being zero, which would make the divisions by
        // sinTheta below meaningless.
        return;
    }
    float theta = kit_acos(d);
    float sign = 1.0f;
    // acos(-d) equals pi - theta, so the swap takes the smaller angle. Example: d = -0.5 gives
    // theta ≈ 2.094, which becomes acos(0.5) ≈ 1.047 with sign -1.
    if (d < 0.0f && theta > 1.5707964f) {
        // More than a quarter turn apart: go towards -b, the short way round.
        theta = kit_acos(-d);
        sign = -1.0f;
    }
    // Only the sines of the partial angles are needed; their cosines land in `unused`.
    float sinTheta, cosTheta, s0, s1, unused;
    kit_sin_cos(theta, &sinTheta, &cosTheta);
    kit_sin_cos((1.0f - t) * theta, &s0, &unused);
    kit_sin_cos(t * theta, &s1, &unused);
    // Example: at t = 0, s0 = sinTheta and s1 = 0, so f0 = 1, f1 = 0 and out equals a. At t = 1
    // out equals b, or -b on the negated branch.
    float f0 = s0 / sinTheta;
    float f1 = s1 / sinTheta;
    if (sign < 0.0f) {
        // Subtracting b's share interpolates towards -b, which is the shorter arc when d < 0.
        out->x = f0 * qa.x - f1 * qb.x;
        out->y = f0 * qa.y - f1 * qb.y;
        out->z = f0 * qa.z - f1 * qb.z;
        out->w = f0 * qa.w - f1 * qb.w;
    } else {
        out->x = f0 * qa.x + f1 * qb.x;
        out->y = f0 * qa.y + f1 * qb.y;
        out->z = f0 * qa.z + f1 * qb.z;
        out->w = f0 * qa.w + f1 * qb.w;
    }
}

// ---- products -------------------------------------------------------------------------------
// Each product is formed in a local and stored at the end, so the output may be an input.

void MV1MultiplyMatrix3x4F(MV1Matrix3x4F* out, const MV1Matrix3x4F* first, const MV1Matrix3x4F* second) {
    const MV1Matrix3x4F& f = *first;
    const MV1Matrix3x4F& s = *second;
    MV1Matrix3x4F r;
    for (int i = 0; i < 3; i++) {
        // Each element of the 3x3 part is row i of second times column c of first, which is second
        // * first in column-vector terms.
        for (int c = 0; c < 3; c++) r.m[i][c] = s.m[i][0] * f.m[0][c] + s.m[i][1] * f.m[1][c] + s.m[i][2] * f.m[2][c];
        // Example: first translates by (1, 0, 0), and second rotates a quarter turn about z and
        // translates by (0, 0, 5). The resulting translation is (0, 1, 5).
        r.m[i][3] = s.m[i][0] * f.m[0][3] + s.m[i][1] * f.m[1][3] + s.m[i][2] * f.m[2][3] + s.m[i][3];
    }
    *out = r;
}

void MV1MultiplyMatrix3x4D(MV1Matrix3x4D* out, const MV1Matrix3x4D* first, const MV1Matrix3x4D* second) {
    const MV1Matrix3x4D& f = *first;
    const MV1Matrix3x4D& s = *second;
    MV1Matrix3x4D r;
    for (int i = 0; i < 3; i++) {
        // This is the same arithmetic as the float product, carried out in double.
        for (int c = 0; c < 3; c++) r.m[i][c] = s.m[i][0] * f.m[0][c] + s.m[i][1] * f.m[1][c] + s.m[i][2] * f.m[2][c];
        r.m[i][3] = s.m[i][0] * f.m[0][3] + s.m[i][1] * f.m[1][3] + s.m[i][2] * f.m[2][3] + s.m[i][3];
    }
    *out = r;
}

void MV1MultiplyMatrix3x4FD(MV1Matrix3x4D* out, const MV1Matrix3x4F* first, const MV1Matrix3x4D* second) {
    MV1Matrix3x4D f;
    // Widening float to double is exact, so the result equals a double product whose first matrix
    // is first's widened values.
    for (int i = 0; i < 3; i++) {
        for (int c = 0; c < 4; c++) f.m[i][c] = (double)first->m[i][c];
    }
    MV1MultiplyMatrix3x4D(out, &f, second);
}

void MV1MultiplyTranslation3x4F(MV1Matrix3x4F* out, const MV1Matrix3x4F* first, const MV1Matrix3x4F* second) {
    const MV1Matrix3x4F& f = *first;
    const MV1Matrix3x4F& s = *second;
    MV1Matrix3x4F r;
    for (int i = 0; i < 3; i++) {
        // Only column 3 of first is read. Any rotation or scale first carries is ignored rather
        // than applied.
        r.m[i][0] = s.m[i][0];
        r.m[i][1] = s.m[i][1];
        r.m[i][2] = s.m[i][2];
        r.m[i][3] = s.m[i][0] * f.m[0][3] + s.m[i][1] * f.m[1][3] + s.m[i][2] * f.m[2][3] + s.m[i][3];
    }
    *out = r;
}

void MV1MultiplyTranslation3x4FD(MV1Matrix3x4D* out, const MV1Matrix3x4F* first, const MV1Matrix3x4D* second) {
    // The translation is widened before the sums, so they run in double.
    double tx = first->m[0][3], ty = first->m[1][3], tz = first->m[2][3];
    const MV1Matrix3x4D& s = *second;
    MV1Matrix3x4D r;
    for (int i = 0; i < 3; i++) {
        r.m[i][0] = s.m[i][0];
        r.m[i][1] = s.m[i][1];
        r.m[i][2] = s.m[i][2];
        r.m[i][3] = s.m[i][0] * tx + s.m[i][1] * ty + s.m[i][2] * tz + s.m[i][3];
    }
    *out = r;
}

// ---- weighted sums --------------------------------------------------------------------------

void MV1AddScaledMatrix3x4F(MV1Matrix3x4F* accumulator, const MV1Matrix3x4F* m, float weight) {
    for (int r = 0; r < 3; r++) {
        // Starting from a zeroed accumulator, calls with weights 0.25 on A and 0.75 on B leave
        // 0.25 A + 0.75 B in every element, translation included. Nothing is re-orthonormalised.
        for (int c = 0; c < 4; c++) accumulator->m[r][c] += weight * m->m[r][c];
    }
}

void MV1AddScaledMatrix3x4D(MV1Matrix3x4D* accumulator, const MV1Matrix3x4D* m, float weight) {
    // The float weight is widened once, so each product and sum runs in double.
    double w = (double)weight;
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 4; c++) accumulator->m[r][c] += w * m->m[r][c];
    }
}

void MV1AddMatrixDifference3x4F(MV1Matrix3x4F* accumulator, const MV1Matrix3x4F* a, const MV1Matrix3x4F* b) {
    for (int r = 0; r < 3; r++) {
        // The difference a - b is rounded in float before it is added, so the result is not the
        // same as adding a and then subtracting b.
        for (int c = 0; c < 4; c++) accumulator->m[r][c] += a->m[r][c] - b->m[r][c];
    }
}

void MV1AddScaledMatrixDifference3x4F(MV1Matrix3x4F* accumulator, const MV1Matrix3x4F* a, const MV1Matrix3x4F* b,
                                      float weight) {
    for (int r = 0; r < 3; r++) {
        // The weight scales the finished difference, not a and b separately.
        for (int c = 0; c < 4; c++) accumulator->m[r][c] += (a->m[r][c] - b->m[r][c]) * weight;
    }
}

// ---- active precision -----------------------------------------------------------------------

void MV1ScaleMatrix3x4(MV1MatrixSlot* out, const MV1MatrixSlot* in, float factor) {
    // The precision switch decides whether both slots are read and written as d or as f. Each
    // element is read before it is written at the same index, so out may be in.
    if (kit_use_double_matrices) {
        double k = (double)factor;
        for (int r = 0; r < 3; r++) {
            for (int c = 0; c < 4; c++) out->d.m[r][c] = k * in->d.m[r][c];
        }
    } else {
        for (int r = 0; r < 3; r++) {
            for (int c = 0; c < 4; c++) out->f.m[r][c] = factor * in->f.m[r][c];
        }
    }
}

void MV1TransformPoint(KitVector* out, const KitVector* in, const MV1MatrixSlot* matrix) {
    if (kit_use_double_matrices) {
        MV1TransformPointD(out, in, &matrix->d);
        return;
    }
    const MV1Matrix3x4F& m = matrix->f;
    // The inputs are copied to locals first, so out may be the same vector as in.
    float x = in->x, y = in->y, z = in->z;
    out->x = m.m[0][0] * x + m.m[0][1] * y + m.m[0][2] * z + m.m[0][3];
    out->y = m.m[1][0] * x + m.m[1][1] * y + m.m[1][2] * z + m.m[1][3];
    out->z = m.m[2][0] * x + m.m[2][1] * y + m.m[2][2] * z + m.m[2][3];
}

void MV1TransformPointD(KitVector* out, const KitVector* in, const MV1Matrix3x4D* matrix) {
    const MV1Matrix3x4D& m = *matrix;
    double x = in->x, y = in->y, z = in->z;
    // Each coordinate is summed in double and then rounded to float once.
    out->x = (float)(m.m[0][0] * x + m.m[0][1] * y + m.m[0][2] * z + m.m[0][3]);
    out->y = (float)(m.m[1][0] * x + m.m[1][1] * y + m.m[1][2] * z + m.m[1][3]);
    out->z = (float)(m.m[2][0] * x + m.m[2][1] * y + m.m[2][2] * z + m.m[2][3]);
}

// ---- conversions ----------------------------------------------------------------------------

void MV1Matrix3x4DToF(MV1Matrix3x4F* out, const MV1Matrix3x4D* in) {
    for (int r = 0; r < 3; r++) {
        // Each element is rounded to the nearest float independently.
        for (int c = 0; c < 4; c++) out->m[r][c] = (float)in->m[r][c];
    }
}

void MV1Matrix3x4FToActive(MV1MatrixSlot* out, const MV1Matrix3x4F* in) {
    if (kit_use_double_matrices) {
        // Writing the first double would overwrite the first two floats. So when in is out's own
        // float form, the copy must be taken before any write.
        MV1Matrix3x4F f = *in;  // the slot's double form overlaps its float form
        for (int r = 0; r < 3; r++) {
            for (int c = 0; c < 4; c++) out->d.m[r][c] = (double)f.m[r][c];
        }
    } else {
        out->f = *in;
    }
}

void MV1Matrix3x4DToMatrix4x4F(KitMatrix* out, const MV1Matrix3x4D* in) {
    for (int c = 0; c < 4; c++) {
        // This transposes, K[c][r] = m[r][c], so K's fourth row receives the translation. K's
        // fourth column is zeroed, including m[3][3].
        for (int r = 0; r < 3; r++) out->m[c][r] = (float)in->m[r][c];
        out->m[c][3] = 0.0f;
    }
    // This must follow the loop, because the loop has just written 0 to this element.
    out->m[3][3] = 1.0f;
}

void MV1Matrix3x4FToMatrix4x4F(KitMatrix* out, const MV1Matrix3x4F* in) {
    for (int c = 0; c < 4; c++) {
        for (int r = 0; r < 3; r++) out->m[c][r] = in->m[r][c];
        out->m[c][3] = 0.0f;
    }
    out->m[3][3] = 1.0f;
}

void MV1Matrix3x4ToMatrix4x4F(KitMatrix* out, const MV1MatrixSlot* in) {
    if (kit_use_double_matrices) {
        MV1Matrix3x4DToMatrix4x4F(out, &in->d);
        return;
    }
    MV1Matrix3x4FToMatrix4x4F(out, &in->f);
}

void MV1Matrix4x4FToMatrix3x4(MV1MatrixSlot* out, const KitMatrix* in) {
    // K's last column is dropped: it is (0, 0, 0, 1) for every affine transform.
    if (kit_use_double_matrices) {
        for (int r = 0; r < 3; r++) {
            // Row c of K, columns 0-2, becomes column c here. K's fourth row therefore becomes the
            // translation column.
            for (int c = 0; c < 4; c++) out->d.m[r][c] = (double)in->m[c][r];
        }
    } else {
        for (int r = 0; r < 3; r++) {
            for (int c = 0; c < 4; c++) out->f.m[r][c] = in->m[c][r];
        }
    }
}

void MV1Matrix4x4DToMatrix3x4D(MV1Matrix3x4D* out, const KitMatrixD* in) {
    for (int r = 0; r < 3; r++) {
        // This is the same transposition as above, kept in double with no rounding.
        for (int c = 0; c < 4; c++) out->m[r][c] = in->m[c][r];
    }
}

// ---- the kit's row-vector rotations ---------------------------------------------------------

void MV1MultiplyRotationByOrder(KitMatrix* matrix, const KitVector* angles, int rotationOrder) {
    // An order outside 0-5 returns before any rotation is built, leaving matrix unchanged.
    if (rotationOrder < MV1_ROTATE_XYZ || rotationOrder > MV1_ROTATE_ZYX) return;
    KitMatrix rx, ry, rz;
    kit_matrix_rotation_x(&rx, angles->x);
    kit_matrix_rotation_y(&ry, angles->y);
    kit_matrix_rotation_z(&rz, angles->z);
    // Row vectors: the rotation applied first is multiplied on first.
    const KitMatrix* sequence[6][3] = {
        {&rx, &ry, &rz},  // XYZ
        {&rx, &rz, &ry},  // XZY
        {&ry, &rz, &rx},  // YZX
        {&ry, &rx, &rz},  // YXZ
        {&rz, &rx, &ry},  // ZXY
        {&rz, &ry, &rx},  // ZYX
    };
    // Each step multiplies the running matrix on the right. For XZY the result is matrix * Rx * Rz
    // * Ry.
    for (int i = 0; i < 3; i++) kit_matrix_multiply(matrix, matrix, sequence[rotationOrder][i]);
}

int MV1MakeFrameLocalMatrix(const KitVector* preRotation, const KitVector* rotation, const KitVector* postRotation,
                            const KitVector* scale, const KitVector* translation, const KitVector* extraRotation,
                            KitMatrix* out, int rotationOrder) {
    // Scaling replaces whatever out held, so the local matrix never depends on out's earlier
    // contents. Scale, rotation and translation must not be null; only the pre-, post- and extra
    // rotations are checked.
    kit_matrix_scaling(out, scale->x, scale->y, scale->z);
    if (postRotation) MV1MultiplyRotationByOrder(out, postRotation, rotationOrder);
    MV1MultiplyRotationByOrder(out, rotation, rotationOrder);
    if (preRotation) MV1MultiplyRotationByOrder(out, preRotation, rotationOrder);
    if (extraRotation) {
        KitMatrix extra;
        kit_matrix_rotation_xyz(&extra, extraRotation->x, extraRotation->y, extraRotation->z);
        kit_matrix_multiply(out, out, &extra);
    }
    KitMatrix move;
    kit_matrix_translation(&move, translation->x, translation->y, translation->z);
    // Translation is multiplied last in row-vector order, so it is not itself scaled or rotated by
    // the earlier factors.
    kit_matrix_multiply(out, out, &move);
    // No step can fail, so 0 is the only result.
    return 0;
}
