// The kit's math: sine table contents, the normalise marker, the segment/triangle rule, and the
// matrix builders and products the model code multiplies in place.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "platform/core/kit_math.h"

namespace {

const float kPi = 3.14159265f;

KitVector V(float x, float y, float z) { return KitVector{x, y, z}; }

void ExpectVectorNear(KitVector expected, KitVector actual, float tolerance) {
    EXPECT_NEAR(expected.x, actual.x, tolerance);
    EXPECT_NEAR(expected.y, actual.y, tolerance);
    EXPECT_NEAR(expected.z, actual.z, tolerance);
}

bool SameBits(const KitMatrix& a, const KitMatrix& b) { return std::memcmp(&a, &b, sizeof(a)) == 0; }

// A matrix with no zero or one elements, so a product mixes every row and column.
KitMatrix Busy(float seed) {
    KitMatrix m;
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) m.m[i][j] = seed + 0.37f * (float)(i * 4 + j) - 0.11f * (float)(i * j);
    }
    return m;
}

class KitMathTest : public ::testing::Test {
protected:
    void SetUp() override { kit_init_sine_table(); }
};

TEST_F(KitMathTest, SineTableFormsTheAngleInFloatAndTheSineInDouble) {
    // A half turn: the float pi is slightly above pi, so its sine is a small negative number;
    // an angle formed in double would give about 1e-16 instead.
    EXPECT_EQ(0.0f, kit_sine_table[0]);
    EXPECT_EQ(1.0f, kit_sine_table[16384]);
    EXPECT_EQ((float)std::sin((double)3.14159265f), kit_sine_table[32768]);
    EXPECT_LT(kit_sine_table[32768], -8e-8f);
    EXPECT_EQ(-1.0f, kit_sine_table[49152]);

    const int others[] = {1, 8192, 12345, 40000, 65535};
    for (int i : others) {
        float angle = (float)i * 3.14159265f * 2.0f * (1.0f / 65536.0f);
        EXPECT_EQ((float)std::sin((double)angle), kit_sine_table[i]) << "entry " << i;
    }

    kit_init_sine_table();  // idempotent
    EXPECT_EQ(1.0f, kit_sine_table[16384]);
}

TEST_F(KitMathTest, SinCosWidensTheFloatAngle) {
    float s = 5.0f, c = 5.0f;
    kit_sin_cos(0.0f, &s, &c);
    EXPECT_EQ(0.0f, s);
    EXPECT_EQ(1.0f, c);
    kit_sin_cos(kPi, &s, &c);
    EXPECT_EQ(kit_sine_table[32768], s);
    EXPECT_EQ(-1.0f, c);
    EXPECT_NEAR(kPi / 3.0f, kit_acos(0.5f), 1e-6f);
    EXPECT_EQ(3.0f, kit_sqrt(9.0f));
}

TEST_F(KitMathTest, NormalizeValueGivesTheMarkerBelowTheThreshold) {
    struct Case {
        KitVector in;
        KitVector expected;
    } cases[] = {
        {V(0.0f, 0.0f, 0.0f), V(-1.0f, -1.0f, -1.0f)},
        {V(0.0003f, 0.0f, 0.0f), V(-1.0f, -1.0f, -1.0f)},         // squared length 0.9e-7
        {V(0.0f, -0.00033f, 0.0f), V(0.0f, -1.0f, 0.0f)},         // squared length 1.089e-7
        {V(0.0002f, 0.0002f, 0.0001f), V(-1.0f, -1.0f, -1.0f)},  // 0.9e-7 spread over three axes
        {V(3.0f, 0.0f, 4.0f), V(0.6f, 0.0f, 0.8f)},
    };
    for (const Case& c : cases) ExpectVectorNear(c.expected, kit_vector_normalize_value(c.in), 1e-6f);

    KitVector out;
    kit_vector_normalize(&out, V(0.0f, 0.0f, 0.0003f));  // no threshold here
    ExpectVectorNear(V(0.0f, 0.0f, 1.0f), out, 1e-6f);
}

TEST_F(KitMathTest, VectorOperations) {
    ExpectVectorNear(V(0.0f, 0.0f, 1.0f), kit_vector_cross(V(1, 0, 0), V(0, 1, 0)), 0.0f);
    EXPECT_EQ(32.0f, kit_vector_dot(V(1, 2, 3), V(4, 5, 6)));
    ExpectVectorNear(V(5, 7, 9), kit_vector_add(V(1, 2, 3), V(4, 5, 6)), 0.0f);
    ExpectVectorNear(V(-3, -3, -3), kit_vector_subtract(V(1, 2, 3), V(4, 5, 6)), 0.0f);
    ExpectVectorNear(V(2, 4, 6), kit_vector_scale(V(1, 2, 3), 2.0f), 0.0f);

    // A point takes the translation in the last row, a direction does not.
    KitMatrix m;
    kit_matrix_rotation_z(&m, kPi / 2.0f);
    m.m[3][0] = 10.0f;
    m.m[3][1] = 20.0f;
    ExpectVectorNear(V(10.0f, 21.0f, 0.0f), kit_vector_transform(V(1, 0, 0), &m), 1e-5f);
    ExpectVectorNear(V(0.0f, 1.0f, 0.0f), kit_vector_transform_normal(V(1, 0, 0), &m), 1e-6f);
}

// Triangle (0,0,0) (2,0,0) (0,2,0) in the plane z = 0, counter-clockwise seen from +z.
TEST_F(KitMathTest, SegmentTriangleRule) {
    const KitVector v0 = V(0, 0, 0), v1 = V(2, 0, 0), v2 = V(0, 2, 0);
    const KitVector none = V(0, 0, 0);
    struct Case {
        const char* what;
        KitVector start, end;
        int hit;
        bool positionWritten;
        KitVector position;
    } cases[] = {
        {"through the inside", V(0.5f, 0.5f, -1), V(0.5f, 0.5f, 1), 1, true, V(0.5f, 0.5f, 0)},
        {"from the back side", V(0.5f, 0.5f, 1), V(0.5f, 0.5f, -1), 1, true, V(0.5f, 0.5f, 0)},
        {"through an edge", V(1, 0, -1), V(1, 0, 1), 1, true, V(1, 0, 0)},
        {"through a vertex", V(2, 0, -1), V(2, 0, 1), 1, true, V(2, 0, 0)},
        {"outside an edge", V(2, 2, -1), V(2, 2, 1), 0, false, none},
        {"parallel above the plane", V(0.5f, 0.5f, 1), V(1.5f, 0.5f, 1), 0, false, none},
        {"inside the plane", V(0.5f, 0.5f, 0), V(1, 0.5f, 0), 0, false, none},
        {"end point on the triangle", V(0.5f, 0.5f, -1), V(0.5f, 0.5f, 0), 1, true, V(0.5f, 0.5f, 0)},
        {"start point on the triangle", V(0.5f, 0.5f, 0), V(0.5f, 0.5f, 1), 1, true, V(0.5f, 0.5f, 0)},
        {"stopping short", V(0.5f, 0.5f, -1), V(0.5f, 0.5f, -0.5f), 0, true, V(0.5f, 0.5f, 0)},
        {"starting beyond", V(0.5f, 0.5f, 0.5f), V(0.5f, 0.5f, 1), 0, true, V(0.5f, 0.5f, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KitHitResult r = kit_hit_test_segment_triangle(c.start, c.end, v0, v1, v2);
        EXPECT_EQ(c.hit, r.hit);
        if (c.positionWritten) ExpectVectorNear(c.position, r.position, 1e-6f);
    }

    // A triangle so small that every signed volume stays inside +-1e-7 is never hit, even by a
    // segment through its middle.
    KitHitResult tiny = kit_hit_test_segment_triangle(V(2.5e-5f, 2.5e-5f, -1), V(2.5e-5f, 2.5e-5f, 1), V(0, 0, 0),
                                                      V(1e-4f, 0, 0), V(0, 1e-4f, 0));
    EXPECT_EQ(0, tiny.hit);
}

TEST_F(KitMathTest, MultiplyAllowsTheOutputToBeAnInput) {
    const KitMatrix a = Busy(0.5f), b = Busy(-1.25f);
    KitMatrix expected;
    kit_matrix_multiply(&expected, &a, &b);

    KitMatrix out = a;
    kit_matrix_multiply(&out, &out, &b);
    EXPECT_TRUE(SameBits(expected, out)) << "out aliases a";

    out = b;
    kit_matrix_multiply(&out, &a, &out);
    EXPECT_TRUE(SameBits(expected, out)) << "out aliases b";

    KitMatrix square;
    kit_matrix_multiply(&square, &a, &a);
    out = a;
    kit_matrix_multiply(&out, &out, &out);
    EXPECT_TRUE(SameBits(square, out)) << "out aliases both";

    // The element rule itself: row i of a against column j of b.
    EXPECT_FLOAT_EQ(a.m[1][0] * b.m[0][2] + a.m[1][1] * b.m[1][2] + a.m[1][2] * b.m[2][2] + a.m[1][3] * b.m[3][2],
                    expected.m[1][2]);

    KitMatrixD ad, bd, expectedD;
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            ad.m[i][j] = a.m[i][j];
            bd.m[i][j] = b.m[i][j];
        }
    }
    kit_matrix_multiply_d(&expectedD, &ad, &bd);
    kit_matrix_multiply_d(&ad, &ad, &bd);
    EXPECT_EQ(0, std::memcmp(&expectedD, &ad, sizeof(ad)));
}

TEST_F(KitMathTest, RotationXyzAppliesXThenYThenZ) {
    // X by a quarter turn takes +y to +z, Y then takes +z to +x. Y first would leave +y alone
    // and end at +z.
    KitMatrix m;
    kit_matrix_rotation_xyz(&m, kPi / 2.0f, kPi / 2.0f, 0.0f);
    ExpectVectorNear(V(1, 0, 0), kit_vector_transform(V(0, 1, 0), &m), 1e-6f);

    // Each single axis turns counter-clockwise seen from the positive axis.
    KitMatrix r;
    kit_matrix_rotation_x(&r, kPi / 2.0f);
    ExpectVectorNear(V(0, 0, 1), kit_vector_transform(V(0, 1, 0), &r), 1e-6f);
    kit_matrix_rotation_y(&r, kPi / 2.0f);
    ExpectVectorNear(V(1, 0, 0), kit_vector_transform(V(0, 0, 1), &r), 1e-6f);
    kit_matrix_rotation_z(&r, kPi / 2.0f);
    ExpectVectorNear(V(0, 1, 0), kit_vector_transform(V(1, 0, 0), &r), 1e-6f);

    // Against the composition RX x RY x RZ for angles on all three axes.
    KitMatrix rx, ry, rz, composed;
    kit_matrix_rotation_x(&rx, 0.3f);
    kit_matrix_rotation_y(&ry, -1.1f);
    kit_matrix_rotation_z(&rz, 2.4f);
    kit_matrix_multiply(&composed, &rx, &ry);
    kit_matrix_multiply(&composed, &composed, &rz);
    kit_matrix_rotation_xyz(&m, 0.3f, -1.1f, 2.4f);
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) EXPECT_NEAR(composed.m[i][j], m.m[i][j], 1e-6f);
    }
}

TEST_F(KitMathTest, BuildersAndInverse) {
    KitMatrix t, s, ts, inverse, product;
    kit_matrix_translation(&t, 1.0f, 2.0f, 3.0f);
    ExpectVectorNear(V(1, 2, 3), kit_vector_transform(V(0, 0, 0), &t), 0.0f);
    kit_matrix_scaling(&s, 2.0f, 3.0f, 4.0f);
    ExpectVectorNear(V(2, 3, 4), kit_vector_transform(V(1, 1, 1), &s), 0.0f);

    KitMatrix rot;
    kit_matrix_rotation_xyz(&rot, 0.4f, 0.5f, 0.6f);
    kit_matrix_multiply(&ts, &s, &rot);
    kit_matrix_multiply(&ts, &ts, &t);
    ASSERT_EQ(0, kit_matrix_inverse(&inverse, &ts));
    kit_matrix_multiply(&product, &ts, &inverse);
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) EXPECT_NEAR(i == j ? 1.0f : 0.0f, product.m[i][j], 1e-5f);
    }

    KitMatrix transposed;
    kit_matrix_transpose(&transposed, &ts);
    EXPECT_EQ(ts.m[3][1], transposed.m[1][3]);
    kit_matrix_transpose(&transposed, &transposed);  // in place
    EXPECT_TRUE(SameBits(ts, transposed));

    KitMatrix flat;
    kit_matrix_scaling(&flat, 1.0f, 0.0f, 1.0f);
    EXPECT_EQ(-1, kit_matrix_inverse(&inverse, &flat));

    KitMatrixD d, dInverse, dProduct;
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) d.m[i][j] = ts.m[i][j];
    }
    ASSERT_EQ(0, kit_matrix_inverse_d(&dInverse, &d));
    kit_matrix_multiply_d(&dProduct, &dInverse, &d);
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) EXPECT_NEAR(i == j ? 1.0 : 0.0, dProduct.m[i][j], 1e-12);
    }
    kit_matrix_identity_d(&d);
    d.m[2][2] = 0.0;
    EXPECT_EQ(-1, kit_matrix_inverse_d(&dInverse, &d));
}

}  // namespace
