// The model system's 3x4 matrices: table sine and cosine, the six rotation orders, both
// quaternion conventions, slerp, products (also in place), sums and the conversions to and from
// the kit's 4x4 row-vector matrices.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "model/ModelMatrix.h"

namespace {

const float kPi = 3.14159265f;

KitVector V(float x, float y, float z) { return KitVector{x, y, z}; }

// Fills only the float form of the slot, so the result is meaningful only while the precision
// switch selects that form. The test that changes the switch restores it through PrecisionSwitch.
KitVector Apply(const MV1Matrix3x4F& m, KitVector p) {
    MV1MatrixSlot slot;
    slot.f = m;
    KitVector out;
    MV1TransformPoint(&out, &p, &slot);
    return out;
}

void ExpectVectorNear(KitVector expected, KitVector actual, float tolerance) {
    EXPECT_NEAR(expected.x, actual.x, tolerance);
    EXPECT_NEAR(expected.y, actual.y, tolerance);
    EXPECT_NEAR(expected.z, actual.z, tolerance);
}

// A tolerance of 0 still lets -0 match +0, because EXPECT_NEAR compares the absolute difference.
// SameBits is the check that tells them apart.
void ExpectMatrixNear(const MV1Matrix3x4F& expected, const MV1Matrix3x4F& actual, float tolerance) {
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 4; c++) {
            EXPECT_NEAR(expected.m[r][c], actual.m[r][c], tolerance) << "m[" << r << "][" << c << "]";
        }
    }
}

void ExpectKitNear(const KitMatrix& expected, const KitMatrix& actual, float tolerance) {
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 4; c++) {
            EXPECT_NEAR(expected.m[r][c], actual.m[r][c], tolerance) << "K[" << r << "][" << c << "]";
        }
    }
}

template <typename T>
bool SameBits(const T& a, const T& b) {
    // Demands byte-for-byte identity. It is used where two routes must give exactly the same
    // floats, so -0 against +0 counts as a difference here.
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

MV1Matrix3x4F Identity() {
    MV1Matrix3x4F m = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
    return m;
}

// A general affine matrix with distinct elements, translation included.
MV1Matrix3x4F Busy(float seed) {
    // Element (r, c) is seed + 0.29 * (4r + c) - 0.13 * r * c. For example, seed 0.4 at (1, 2)
    // gives 0.4 + 1.74 - 0.26 = 1.88.
    MV1Matrix3x4F m;
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 4; c++) m.m[r][c] = seed + 0.29f * (float)(r * 4 + c) - 0.13f * (float)(r * c);
    }
    return m;
}

// Converting float to double is exact, so a widened matrix can be compared bit-for-bit with what a
// double routine stores from float inputs.
MV1Matrix3x4D Widen(const MV1Matrix3x4F& f) {
    MV1Matrix3x4D d;
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 4; c++) d.m[r][c] = f.m[r][c];
    }
    return d;
}

// Single-axis rotations from the same table values the builders use.
MV1Matrix3x4F AxisRotation(int axis, float angle) {
    float s, c;
    MV1TableSinCos(angle, &s, &c);
    MV1Matrix3x4F m = Identity();
    int a = (axis + 1) % 3, b = (axis + 2) % 3;  // x: (y, z); y: (z, x); z: (x, y)
    // Puts the 2x2 sine/cosine block in rows and columns a and b. The axis's own row and the
    // translation column keep their values from Identity.
    m.m[a][a] = c;
    m.m[a][b] = -s;
    m.m[b][a] = s;
    m.m[b][b] = c;
    return m;
}

// Builders take the output matrix and then the X, Y and Z angles, in that order, whatever order
// they rotate in.
typedef void (*RotationBuilder)(MV1Matrix3x4F*, float, float, float);

struct Order {
    const char* name;
    int code;
    RotationBuilder build;
    int axes[3];  // first applied first
};
// Each entry ties an order code for MV1MultiplyRotationByOrder to the float builder for the same
// order. The two are checked against each other below.
const Order kOrders[] = {
    {"XYZ", MV1_ROTATE_XYZ, MV1RotationXYZToMatrix3x4F, {0, 1, 2}},
    {"XZY", MV1_ROTATE_XZY, MV1RotationXZYToMatrix3x4F, {0, 2, 1}},
    {"YZX", MV1_ROTATE_YZX, MV1RotationYZXToMatrix3x4F, {1, 2, 0}},
    {"YXZ", MV1_ROTATE_YXZ, MV1RotationYXZToMatrix3x4F, {1, 0, 2}},
    {"ZXY", MV1_ROTATE_ZXY, MV1RotationZXYToMatrix3x4F, {2, 0, 1}},
    {"ZYX", MV1_ROTATE_ZYX, MV1RotationZYXToMatrix3x4F, {2, 1, 0}},
};

// Restores the precision switch after a test that sets it.
struct PrecisionSwitch {
    // Captured when the guard is built; the destructor puts the value back when the test's scope
    // ends, whatever the test set in between.
    int saved = kit_use_double_matrices;
    ~PrecisionSwitch() { kit_use_double_matrices = saved; }
};

class ModelMatrixTest : public ::testing::Test {
protected:
    // MV1TableSinCos reads kit_sine_table, and the cases below index it directly, so the table is
    // filled before every test.
    void SetUp() override { kit_init_sine_table(); }
};

TEST_F(ModelMatrixTest, TableSinCos) {
    struct Case {
        const char* what;
        float angle;
        float sine, cosine;
    } cases[] = {
        {"zero", 0.0f, 0.0f, 1.0f},
        {"a full turn wraps to entry 0", 2.0f * kPi, 0.0f, 1.0f},
        {"minus a quarter turn is entry 49152", -kPi / 2.0f, -1.0f, kit_sine_table[0]},
        {"one step below zero wraps to entry 65535", -1.0f / 10430.378f, kit_sine_table[65535], kit_sine_table[16383]},
        {"exactly 10 uses the table (entry 38768)", 10.0f, kit_sine_table[38768],
         kit_sine_table[(38768 + 16384) % 65536]},
        {"exactly -10 uses the table (entry 26768)", -10.0f, kit_sine_table[26768], kit_sine_table[26768 + 16384]},
    };
    // The expected entries imply the angle is scaled by 10430.378 and rounded. For 10 that is
    // 104303.78, rounded to 104304, minus 65536 = 38768. The cosine entry is a quarter of the
    // table (16384) further on, modulo 65536.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Preset to 5 so that an output left unwritten cannot pass as a table value.
        float s = 5.0f, co = 5.0f;
        MV1TableSinCos(c.angle, &s, &co);
        EXPECT_EQ(c.sine, s);
        EXPECT_EQ(c.cosine, co);
    }

    // Beyond +-10 the exact functions take over; the table would be off by several 1e-5 here.
    float s, co, exactS, exactC;
    // Just past 10 the result must equal kit_sin_cos exactly. At exactly 10 the table is still
    // used, so the result differs from the exact value.
    MV1TableSinCos(10.0001f, &s, &co);
    kit_sin_cos(10.0001f, &exactS, &exactC);
    EXPECT_EQ(exactS, s);
    EXPECT_EQ(exactC, co);
    kit_sin_cos(10.0f, &exactS, &exactC);
    MV1TableSinCos(10.0f, &s, &co);
    EXPECT_NE(exactS, s);

    // A NaN angle passes neither range test; it must still read inside the table.
    MV1TableSinCos(std::numeric_limits<float>::quiet_NaN(), &s, &co);
    EXPECT_TRUE(std::isfinite(s));
    EXPECT_TRUE(std::isfinite(co));
}

TEST_F(ModelMatrixTest, EachOrderComposesItsSingleAxisRotations) {
    // The third set puts a quarter turn on X, where the table's sine reaches its extreme.
    const KitVector angles[] = {V(0.3f, -1.2f, 2.5f), V(-2.9f, 0.8f, -0.4f), V(1.5707964f, 0.7f, -3.0f)};
    for (const Order& order : kOrders) {
        for (KitVector a : angles) {
            SCOPED_TRACE(order.name);
            const float angle[3] = {a.x, a.y, a.z};
            MV1Matrix3x4F composed = AxisRotation(order.axes[0], angle[order.axes[0]]);
            for (int i = 1; i < 3; i++) {
                MV1Matrix3x4F next = AxisRotation(order.axes[i], angle[order.axes[i]]);
                // Writes over its own first input, which ProductsMayWriteOverAnInput shows the
                // product allows.
                MV1MultiplyMatrix3x4F(&composed, &composed, &next);  // composed, then next
            }
            MV1Matrix3x4F built;
            order.build(&built, a.x, a.y, a.z);
            // Both sides use the same table sines and cosines, so only the summation order
            // separates them; hence 1e-6.
            ExpectMatrixNear(composed, built, 1e-6f);

            // The kit's row-vector form of the same order, from exact sines: equal up to the
            // table's quantisation.
            KitMatrix k;
            kit_matrix_identity(&k);
            // Starting from identity leaves only the order's rotation in k.
            MV1MultiplyRotationByOrder(&k, &a, order.code);
            MV1MatrixSlot slot;
            MV1Matrix4x4FToMatrix3x4(&slot, &k);
            // Reads slot.f, which presumes the switch selects the float form when the slot is
            // written.
            ExpectMatrixNear(slot.f, built, 2e-4f);
        }
    }
}

TEST_F(ModelMatrixTest, RotationBuilderEdgeCases) {
    MV1Matrix3x4F yOnly;
    MV1RotationXYZToMatrix3x4F(&yOnly, 0.0f, 0.9f, 0.0f);
    for (const Order& order : kOrders) {
        SCOPED_TRACE(order.name);
        MV1Matrix3x4F m;
        order.build(&m, 0.0f, 0.0f, 0.0f);
        // With two of the three angles zero, the order cannot matter, so every builder must match
        // the XYZ result with no tolerance at all.
        ExpectMatrixNear(Identity(), m, 0.0f);  // exact, though some zeros come out as -0
        order.build(&m, 0.0f, 0.9f, 0.0f);
        ExpectMatrixNear(yOnly, m, 0.0f);
    }

    MV1Matrix3x4F quarterX;
    MV1RotationXYZToMatrix3x4F(&quarterX, kPi / 2.0f, 0.0f, 0.0f);
    // A quarter turn about X takes +y to +z.
    ExpectVectorNear(V(0, 0, 1), Apply(quarterX, V(0, 1, 0)), 1e-6f);

    // The double member stores the float builder's results.
    MV1Matrix3x4F f;
    MV1Matrix3x4D d;
    MV1RotationXYZToMatrix3x4F(&f, 0.1f, 0.2f, 0.3f);
    MV1RotationXYZToMatrix3x4D(&d, 0.1f, 0.2f, 0.3f);
    // The double builder, given the same float angles, must store exactly the widened float
    // results.
    EXPECT_TRUE(SameBits(Widen(f), d));
}

TEST_F(ModelMatrixTest, QuaternionConventions) {
    // Both values are about 0.7071, so (0, 0, h, k) is a unit quaternion for a quarter turn about
    // Z.
    const float h = std::sin(kPi / 4.0f), k = std::cos(kPi / 4.0f);
    MV1Matrix3x4F m;

    MV1Quaternion unit = {0, 0, 0, 1};
    MV1QuaternionToMatrix3x4F(&m, &unit);
    ExpectMatrixNear(Identity(), m, 0.0f);
    MV1QuaternionKind7ToMatrix3x4F(&m, &unit);
    ExpectMatrixNear(Identity(), m, 0.0f);

    // Not normalised: length 2 gives four times a rotation.
    MV1Quaternion doubled = {0, 0, 0, 2};
    // Every squared term carries w*w = 4. For example, the diagonal w*w + x*x - y*y - z*z = 4, and
    // the off-diagonal terms are all 0.
    MV1QuaternionToMatrix3x4F(&m, &doubled);
    MV1Matrix3x4F four = {{{4, 0, 0, 0}, {0, 4, 0, 0}, {0, 0, 4, 0}}};
    ExpectMatrixNear(four, m, 0.0f);

    // A quarter turn about Z: the two conventions turn opposite ways.
    MV1Quaternion quarterZ = {0, 0, h, k};
    MV1QuaternionToMatrix3x4F(&m, &quarterZ);
    // Kind 0 takes +x to -y, while kind 7 takes it to +y; this is how the two conventions are told
    // apart.
    ExpectVectorNear(V(0, -1, 0), Apply(m, V(1, 0, 0)), 1e-6f);
    MV1QuaternionKind7ToMatrix3x4F(&m, &quarterZ);
    ExpectVectorNear(V(0, 1, 0), Apply(m, V(1, 0, 0)), 1e-6f);

    // The 4x4 product route of kind 0 against its closed form, for a quaternion of no special
    // length or axis.
    MV1Quaternion q = {0.1f, -0.4f, 0.3f, 0.8f};
    float x = q.x, y = q.y, z = q.z, w = q.w;
    // Row r, column c of kind 0. For example, m[0][1] = 2xy + 2wz = -0.08 + 0.48 = 0.40.
    MV1Matrix3x4F closed = {{{w * w + x * x - y * y - z * z, 2 * x * y + 2 * w * z, 2 * x * z - 2 * w * y, 0},
                             {2 * x * y - 2 * w * z, w * w - x * x + y * y - z * z, 2 * y * z + 2 * w * x, 0},
                             {2 * x * z + 2 * w * y, 2 * y * z - 2 * w * x, w * w - x * x - y * y + z * z, 0}}};
    MV1QuaternionToMatrix3x4F(&m, &q);
    ExpectMatrixNear(closed, m, 1e-6f);

    // Kind 7 of an axis-angle quaternion is the rotation builder's turn; kind 0 the opposite.
    const float angle = 0.7f;
    // Half-angle form of a 0.7 rotation about Y. Kind 7 must match the builder at +0.7 and kind 0
    // the builder at -0.7, with the table's quantisation as the only gap.
    MV1Quaternion aboutY = {0, std::sin(angle / 2.0f), 0, std::cos(angle / 2.0f)};
    MV1Matrix3x4F built;
    MV1RotationXYZToMatrix3x4F(&built, 0.0f, angle, 0.0f);
    MV1QuaternionKind7ToMatrix3x4F(&m, &aboutY);
    ExpectMatrixNear(built, m, 2e-4f);
    MV1RotationXYZToMatrix3x4F(&built, 0.0f, -angle, 0.0f);
    MV1QuaternionToMatrix3x4F(&m, &aboutY);
    ExpectMatrixNear(built, m, 2e-4f);
}

TEST_F(ModelMatrixTest, Slerp) {
    const float s8 = std::sin(kPi / 8.0f), c8 = std::cos(kPi / 8.0f);
    MV1Quaternion a = {0.2f, -0.3f, 0.4f, 0.8660254f};
    MV1Quaternion out;

    // Interpolating a quaternion with itself returns it at any t; only x and w are compared.
    for (float t : {0.0f, 0.3f, 1.0f}) {
        MV1SlerpQuaternion(&a, &a, t, &out);
        EXPECT_NEAR(a.x, out.x, 1e-6f);
        EXPECT_NEAR(a.w, out.w, 1e-6f);
    }

    // Opposite quaternions: no arc, the first comes back unchanged.
    MV1Quaternion minusA = {-a.x, -a.y, -a.z, -a.w};
    MV1SlerpQuaternion(&a, &minusA, 0.5f, &out);
    // Bit-identical: for exactly opposite inputs the first input is passed through unchanged.
    EXPECT_TRUE(SameBits(a, out));

    struct Case {
        const char* what;
        MV1Quaternion from, to;
        float t;
        MV1Quaternion expected;
    } cases[] = {
        {"half way to a quarter turn about Z", {0, 0, 0, 1}, {0, 0, 0.70710677f, 0.70710677f}, 0.5f, {0, 0, s8, c8}},
        {"the short arc towards -b", {0, 0, 0, 1}, {0, 0, -0.70710677f, -0.70710677f}, 0.5f, {0, 0, s8, c8}},
        {"t beyond 1 is not clamped", {0, 0, 0, 1}, {0, 0, s8, c8}, 2.0f, {0, 0, 0.70710677f, 0.70710677f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MV1SlerpQuaternion(&c.from, &c.to, c.t, &out);
        EXPECT_NEAR(c.expected.x, out.x, 1e-5f);
        EXPECT_NEAR(c.expected.y, out.y, 1e-5f);
        EXPECT_NEAR(c.expected.z, out.z, 1e-5f);
        EXPECT_NEAR(c.expected.w, out.w, 1e-5f);
    }
}

TEST_F(ModelMatrixTest, ProductsApplyFirstThenSecond) {
    MV1Matrix3x4F move = Identity();
    move.m[0][3] = 1.0f;
    MV1Matrix3x4F turn;
    MV1RotationXYZToMatrix3x4F(&turn, 0.0f, 0.0f, kPi / 2.0f);
    MV1Matrix3x4F out;
    // The move (1, 0, 0) followed by a quarter turn about Z leaves the translation column at (0,
    // 1, 0). This shows the first argument is applied first.
    MV1MultiplyMatrix3x4F(&out, &move, &turn);
    ExpectVectorNear(V(0, 1, 0), V(out.m[0][3], out.m[1][3], out.m[2][3]), 1e-6f);

    // Against the kit: "A then B" is A x B in row-vector terms.
    const MV1Matrix3x4F a = Busy(0.4f), b = Busy(-0.9f);
    MV1Matrix3x4F ab;
    MV1MultiplyMatrix3x4F(&ab, &a, &b);
    MV1MatrixSlot sa, sb, sab;
    sa.f = a;
    sb.f = b;
    sab.f = ab;
    KitMatrix ka, kb, kab, kExpected;
    MV1Matrix3x4ToMatrix4x4F(&ka, &sa);
    MV1Matrix3x4ToMatrix4x4F(&kb, &sb);
    MV1Matrix3x4ToMatrix4x4F(&kab, &sab);
    // In the kit's row-vector convention, "a then b" is ka x kb, so the converted 3x4 product must
    // equal that.
    kit_matrix_multiply(&kExpected, &ka, &kb);
    ExpectKitNear(kExpected, kab, 1e-5f);

    // The double twins agree with the float product.
    MV1Matrix3x4D d, fd;
    MV1Matrix3x4D ad = Widen(a), bd = Widen(b);
    MV1MultiplyMatrix3x4D(&d, &ad, &bd);
    // Widening a is exact, so the mixed float-by-double product must equal the all-double product
    // bit for bit.
    MV1MultiplyMatrix3x4FD(&fd, &a, &bd);
    EXPECT_TRUE(SameBits(d, fd));
    MV1Matrix3x4F narrowed;
    MV1Matrix3x4DToF(&narrowed, &d);
    ExpectMatrixNear(ab, narrowed, 1e-5f);

    // The translation product ignores first's 3x3 part.
    MV1Matrix3x4F onlyMove = Identity();
    for (int r = 0; r < 3; r++) onlyMove.m[r][3] = a.m[r][3];
    MV1Matrix3x4F viaTranslation, viaFull;
    // Equals a full product whose first matrix keeps only a's translation column on an identity
    // 3x3, for the float and for the mixed double routines alike.
    MV1MultiplyTranslation3x4F(&viaTranslation, &a, &b);
    MV1MultiplyMatrix3x4F(&viaFull, &onlyMove, &b);
    EXPECT_TRUE(SameBits(viaFull, viaTranslation));
    MV1Matrix3x4D translationD;
    MV1MultiplyTranslation3x4FD(&translationD, &a, &bd);
    MV1Matrix3x4D onlyMoveD = Widen(onlyMove), fullD;
    MV1MultiplyMatrix3x4D(&fullD, &onlyMoveD, &bd);
    EXPECT_TRUE(SameBits(fullD, translationD));
}

TEST_F(ModelMatrixTest, ProductsMayWriteOverAnInput) {
    const MV1Matrix3x4F a = Busy(0.4f), b = Busy(-0.9f);
    const MV1Matrix3x4D ad = Widen(a), bd = Widen(b);
    MV1Matrix3x4F expected, expectedTranslation, out;
    MV1Matrix3x4D expectedD, expectedFD, expectedTD, outD;
    // References come from distinct outputs first. Each call below then aliases the output with
    // one input and must reproduce the reference exactly.
    MV1MultiplyMatrix3x4F(&expected, &a, &b);
    MV1MultiplyTranslation3x4F(&expectedTranslation, &a, &b);
    MV1MultiplyMatrix3x4D(&expectedD, &ad, &bd);
    MV1MultiplyMatrix3x4FD(&expectedFD, &a, &bd);
    MV1MultiplyTranslation3x4FD(&expectedTD, &a, &bd);

    out = a;
    MV1MultiplyMatrix3x4F(&out, &out, &b);
    EXPECT_TRUE(SameBits(expected, out)) << "float, out is first";
    out = b;
    MV1MultiplyMatrix3x4F(&out, &a, &out);
    EXPECT_TRUE(SameBits(expected, out)) << "float, out is second";
    out = a;
    MV1MultiplyTranslation3x4F(&out, &out, &b);
    EXPECT_TRUE(SameBits(expectedTranslation, out)) << "translation, out is first";
    out = b;
    MV1MultiplyTranslation3x4F(&out, &a, &out);
    EXPECT_TRUE(SameBits(expectedTranslation, out)) << "translation, out is second";
    outD = ad;
    MV1MultiplyMatrix3x4D(&outD, &outD, &bd);
    EXPECT_TRUE(SameBits(expectedD, outD)) << "double, out is first";
    outD = bd;
    MV1MultiplyMatrix3x4D(&outD, &ad, &outD);
    EXPECT_TRUE(SameBits(expectedD, outD)) << "double, out is second";
    // Mixed routines are only aliased on the second input, because their first input is float and
    // cannot share storage with a double output.
    outD = bd;
    MV1MultiplyMatrix3x4FD(&outD, &a, &outD);
    EXPECT_TRUE(SameBits(expectedFD, outD)) << "mixed, out is second";
    outD = bd;
    MV1MultiplyTranslation3x4FD(&outD, &a, &outD);
    EXPECT_TRUE(SameBits(expectedTD, outD)) << "mixed translation, out is second";
}

TEST_F(ModelMatrixTest, WeightedSums) {
    const MV1Matrix3x4F a = Busy(1.0f), b = Busy(-2.0f);
    MV1Matrix3x4F acc = Busy(0.5f);
    const MV1Matrix3x4F start = acc;
    // The three float updates add 0.25a, then (a - b), then -0.5(a - b). EXPECT_FLOAT_EQ allows a
    // few ULPs, since the routine may round its steps differently from the expression below.
    MV1AddScaledMatrix3x4F(&acc, &a, 0.25f);
    MV1AddMatrixDifference3x4F(&acc, &a, &b);
    MV1AddScaledMatrixDifference3x4F(&acc, &a, &b, -0.5f);
    MV1Matrix3x4D accD = Widen(start);
    const MV1Matrix3x4D ad = Widen(a);
    MV1AddScaledMatrix3x4D(&accD, &ad, 0.25f);
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 4; c++) {
            float diff = a.m[r][c] - b.m[r][c];
            EXPECT_FLOAT_EQ(start.m[r][c] + 0.25f * a.m[r][c] + diff - 0.5f * diff, acc.m[r][c]);
            // A float widened and scaled by 0.25 is exact in double, so the double sum must match
            // to double precision.
            EXPECT_DOUBLE_EQ((double)start.m[r][c] + 0.25 * (double)a.m[r][c], accD.m[r][c]);
        }
    }
}

// The slot operations in both precisions: the switch decides which form of the slot is read.
TEST_F(ModelMatrixTest, SlotOperationsFollowThePrecisionSwitch) {
    PrecisionSwitch restore;
    MV1Matrix3x4F m;
    MV1RotationXYZToMatrix3x4F(&m, 0.2f, -0.7f, 1.3f);
    m.m[0][3] = 5.0f;
    m.m[1][3] = -2.0f;
    m.m[2][3] = 0.5f;
    KitMatrix k;
    MV1MatrixSlot slot;
    slot.f = m;
    // k is built from the float form, and it serves as the reference for both settings of the
    // switch.
    kit_use_double_matrices = 0;
    MV1Matrix3x4ToMatrix4x4F(&k, &slot);

    for (int useDouble = 0; useDouble <= 1; useDouble++) {
        SCOPED_TRACE(useDouble ? "double" : "float");
        kit_use_double_matrices = useDouble;
        MV1MatrixSlot active;
        // Writes whichever form the switch selects. The checks below must give the same 4x4 either
        // way, because m's floats widen to double and narrow back exactly.
        MV1Matrix3x4FToActive(&active, &m);

        // Row r of the 3x4 is column r of the 4x4, the translation is K's last row, and K's last
        // column is (0, 0, 0, 1).
        KitMatrix back;
        MV1Matrix3x4ToMatrix4x4F(&back, &active);
        EXPECT_TRUE(SameBits(k, back));
        EXPECT_EQ(m.m[1][0], back.m[0][1]);
        EXPECT_EQ(5.0f, back.m[3][0]);
        EXPECT_EQ(0.0f, back.m[2][3]);
        EXPECT_EQ(1.0f, back.m[3][3]);

        // And the way back, in the active form.
        MV1MatrixSlot again;
        MV1Matrix4x4FToMatrix3x4(&again, &back);
        KitMatrix twice;
        MV1Matrix3x4ToMatrix4x4F(&twice, &again);
        EXPECT_TRUE(SameBits(k, twice));

        // A point goes where the kit's row-vector transform takes it.
        KitVector p = V(1.5f, -0.25f, 3.0f), out;
        MV1TransformPoint(&out, &p, &active);
        ExpectVectorNear(kit_vector_transform(p, &k), out, 1e-5f);

        MV1MatrixSlot scaled;
        // Every element, translation included, is doubled, so a transformed point comes out at
        // twice its unscaled position.
        MV1ScaleMatrix3x4(&scaled, &active, 2.0f);
        MV1TransformPoint(&out, &p, &scaled);
        KitVector once = kit_vector_transform(p, &k);
        ExpectVectorNear(V(2.0f * once.x, 2.0f * once.y, 2.0f * once.z), out, 1e-5f);
    }

    // The double-only conversions.
    MV1Matrix3x4D d = Widen(m);
    KitMatrix fromD;
    MV1Matrix3x4DToMatrix4x4F(&fromD, &d);
    EXPECT_TRUE(SameBits(k, fromD));
    KitMatrixD kd;
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 4; c++) kd.m[r][c] = k.m[r][c];
    }
    MV1Matrix3x4D backD;
    // Going from the kit's 4x4 back to a 3x4 must restore the widened matrix exactly.
    MV1Matrix4x4DToMatrix3x4D(&backD, &kd);
    EXPECT_TRUE(SameBits(d, backD));
    KitVector p = V(1.5f, -0.25f, 3.0f), out;
    MV1TransformPointD(&out, &p, &d);
    ExpectVectorNear(kit_vector_transform(p, &k), out, 1e-5f);
}

TEST_F(ModelMatrixTest, MultiplyRotationByOrder) {
    KitMatrix start;
    kit_matrix_scaling(&start, 2.0f, 3.0f, 4.0f);
    start.m[3][0] = 7.0f;
    const KitVector angles = V(0.5f, -0.6f, 0.7f);

    // Codes that name no rotation order leave the matrix bit-for-bit as it was.
    for (int code : {6, -1, 100}) {
        KitMatrix k = start;
        MV1MultiplyRotationByOrder(&k, &angles, code);
        EXPECT_TRUE(SameBits(start, k)) << "code " << code;
    }

    // Quarter turns make the order visible: +y under X then Y ends at +x; under Y then X at +z.
    const KitVector quarterXY = V(kPi / 2.0f, kPi / 2.0f, 0.0f);
    KitMatrix k;
    kit_matrix_identity(&k);
    MV1MultiplyRotationByOrder(&k, &quarterXY, MV1_ROTATE_XYZ);
    EXPECT_NEAR(1.0f, kit_vector_transform(V(0, 1, 0), &k).x, 1e-6f);
    kit_matrix_identity(&k);
    MV1MultiplyRotationByOrder(&k, &quarterXY, MV1_ROTATE_YXZ);
    EXPECT_NEAR(1.0f, kit_vector_transform(V(0, 1, 0), &k).z, 1e-6f);

    // Applied after what the matrix already holds (scale and move first).
    k = start;
    MV1MultiplyRotationByOrder(&k, &angles, MV1_ROTATE_ZXY);
    KitMatrix rz, rx, ry, expected;
    kit_matrix_rotation_z(&rz, angles.z);
    kit_matrix_rotation_x(&rx, angles.x);
    kit_matrix_rotation_y(&ry, angles.y);
    // The rotation goes after what start already holds. For ZXY, that is start x Z x X x Y in
    // row-vector terms.
    kit_matrix_multiply(&expected, &start, &rz);
    kit_matrix_multiply(&expected, &expected, &rx);
    kit_matrix_multiply(&expected, &expected, &ry);
    ExpectKitNear(expected, k, 1e-6f);
}

TEST_F(ModelMatrixTest, FrameLocalMatrixAppliesItsPartsInOrder) {
    const KitVector one = V(1, 1, 1), zero = V(0, 0, 0);
    KitMatrix k;

    // Scale, rotation, translation: (1, 0, 0) -> (2, 0, 0) -> (0, 2, 0) -> (10, 2, 0).
    const KitVector scale = V(2, 1, 1), turnZ = V(0, 0, kPi / 2.0f), move = V(10, 0, 0);
    // Pre-rotation, post-rotation and extra rotation may be null; the call reports 0.
    EXPECT_EQ(0, MV1MakeFrameLocalMatrix(nullptr, &turnZ, nullptr, &scale, &move, nullptr, &k, MV1_ROTATE_XYZ));
    ExpectVectorNear(V(10, 2, 0), kit_vector_transform(V(1, 0, 0), &k), 1e-5f);

    // The post-rotation comes before the pre-rotation: X then Y takes +y to +x.
    const KitVector post = V(kPi / 2.0f, 0, 0), pre = V(0, kPi / 2.0f, 0);
    // The X quarter turn (post) takes +y to +z, and then the Y quarter turn (pre) takes +z to +x.
    MV1MakeFrameLocalMatrix(&pre, &zero, &post, &one, &zero, nullptr, &k, MV1_ROTATE_XYZ);
    ExpectVectorNear(V(1, 0, 0), kit_vector_transform(V(0, 1, 0), &k), 1e-6f);

    // The extra rotation comes after the rotations and before the translation.
    const KitVector extra = V(0, 0, kPi / 2.0f);
    // The chain continues: +x goes to +y under the extra Z quarter turn, and the move then adds
    // (10, 0, 0), giving (10, 1, 0).
    MV1MakeFrameLocalMatrix(&pre, &zero, &post, &one, &move, &extra, &k, MV1_ROTATE_XYZ);
    ExpectVectorNear(V(10, 1, 0), kit_vector_transform(V(0, 1, 0), &k), 1e-5f);
}

}  // namespace
