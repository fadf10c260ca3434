// Animation keys on hand-made sets (no model file, no target frame, so rest values are the
// neutral ones): the key search for fixed-step and explicit times with its clamps, the value of
// every key kind and target against hand values, additive sets, the switch to matrix evaluation
// when a rotation key jumps, shape weights and the track local matrix.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <string>
#include <vector>

#include "model/ModelAnim.h"
#include "tests/model/model_test_fixture.h"

namespace {

const float kPi = 3.14159265f;

// Owns hand-made key sets, one track and the set; pointers into it stay valid.
class HandSet {
public:
    // Value-initialising set_ and frame_ leaves every count, flag and pointer zero until Make
    // fills them, so frame_.shapeCount stays 0 unless Make is given shapes.
    HandSet() {
        set_ = MV1AnimSetBase{};
        frame_ = MV1FrameBase{};
    }

    // Fixed-step keys: key i at start + i x step.
    MV1KeySet* Fixed(unsigned char type, unsigned char target, float start, float step, std::vector<float> values,
                     int count) {
        // Zero-initialising leaves explicitTimes 0 and times null, so key i sits at startTime + i
        // * stepTime; with start 2.5 and step 4 the four keys fall at 2.5, 6.5, 10.5 and 14.5.
        MV1KeySet ks = {};
        ks.type = type;
        ks.target = target;
        ks.keyCount = count;
        ks.stepTime = step;
        ks.startTime = start;
        // The values move into a deque, and deque push_back never relocates elements already
        // stored, so the values pointers held by earlier key sets stay valid.
        floats_.push_back(std::move(values));
        ks.values = floats_.back().data();
        // keySets_ is a deque for the same reason: the pointer returned here survives later calls
        // to Fixed or Explicit.
        keySets_.push_back(ks);
        return &keySets_.back();
    }

    // The key count comes from the number of times, and key i sits at times[i]; values must then
    // hold one value group per time.
    MV1KeySet* Explicit(unsigned char type, unsigned char target, std::vector<float> times, std::vector<float> values) {
        MV1KeySet ks = {};
        ks.type = type;
        ks.target = target;
        ks.explicitTimes = 1;
        ks.keyCount = (int)times.size();
        // Each pointer is taken from back() right after its own push, so times and values each
        // point at their own vector.
        floats_.push_back(std::move(times));
        ks.times = floats_.back().data();
        floats_.push_back(std::move(values));
        ks.values = floats_.back().data();
        keySets_.push_back(ks);
        return &keySets_.back();
    }

    // One track holding every key set made so far (they are contiguous in the deque's first
    // block only while few; copy them into one array to be safe).
    MV1AnimState* Make(float total, int additive = 0, int matrixEvaluation = 0, int shapes = 0) {
        // The track takes one contiguous array, so the key sets are copied into flat_. Pointers
        // returned by Fixed and Explicit point into keySets_, not flat_, so editing them after
        // Make does not change the track.
        flat_.assign(keySets_.begin(), keySets_.end());
        // The frame's shape count becomes the track's shapeWeightCount;
        // ShapeWeightKeysStoreTheirValue passes 3 and reads back 3.
        frame_.shapeCount = shapes;
        // Each Make resets the track, so a second call describes every key set made so far, not an
        // extension of the last track.
        track_ = MV1AnimTrack{};
        track_.animSet = &set_;
        track_.frame = &frame_;
        track_.keySetCount = (int)flat_.size();
        track_.firstKeySet = flat_.data();
        set_.totalTime = total;
        set_.trackCount = 1;
        set_.firstTrack = &track_;
        set_.additive = additive;
        set_.matrixEvaluation = matrixEvaluation;
        // The caller frees the returned state with kit_free. Under a failed allocation it is null,
        // as StateCreationFailsCleanlyWithoutMemory checks.
        return MV1CreateAnimState(&set_);
    }

private:
    // floats_ owns every times and values array that the key sets point into.
    std::deque<std::vector<float>> floats_;
    std::deque<MV1KeySet> keySets_;
    std::vector<MV1KeySet> flat_;
    // set_, track_ and frame_ refer to one another by address, so a copy of a HandSet would still
    // point into the original.
    MV1FrameBase frame_;
    MV1AnimTrack track_;
    MV1AnimSetBase set_;
};

// Seeks a state the way the slot does and evaluates it.
void SeekAndEvaluate(MV1AnimState* state, float time) {
    // Clearing evaluated makes MV1EvaluateAnimState compute again, and restart 1 starts the key
    // search afresh rather than from the stored currentKey.
    state->time = time;
    state->evaluated = 0;
    MV1FindAnimKeys(state, 1);
    // A fatal assertion here returns only from this helper; the calling test goes on and reports
    // the failure.
    ASSERT_EQ(0, MV1EvaluateAnimState(state));
}

void ExpectVector(KitVector expected, KitVector actual, float tolerance, const char* what) {
    EXPECT_NEAR(expected.x, actual.x, tolerance) << what;
    EXPECT_NEAR(expected.y, actual.y, tolerance) << what;
    EXPECT_NEAR(expected.z, actual.z, tolerance) << what;
}

void ExpectMatrix(const MV1Matrix3x4F& expected, const MV1Matrix3x4F& actual, float tolerance) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(expected.m[r][c], actual.m[r][c], tolerance) << r << "," << c;
}

// Only the float form f of the slot is filled before the point is transformed.
KitVector Apply(const MV1Matrix3x4F& m, KitVector p) {
    MV1MatrixSlot slot;
    slot.f = m;
    KitVector out;
    MV1TransformPoint(&out, &p, &slot);
    return out;
}

// The rows of a column-vector rotation about X give y' = c*y - s*z and z' = s*y + c*z. s and c
// need not form a unit pair; the angle-jump test passes averaged sines and cosines.
MV1Matrix3x4F RotationX(float s, float c) {
    return MV1Matrix3x4F{{{1, 0, 0, 0}, {0, c, -s, 0}, {0, s, c, 0}}};
}

class AnimKeysTest : public ModelSystemTest {};

// ---- key search --------------------------------------------------------------------------------

struct SearchCase {
    const char* name;
    bool explicitTimes;
    std::vector<float> times;  // explicit: the key times; fixed: {start, step}
    int count;
    float total;
    float time;
    // Passed to MV1FindAnimKeys as its second argument. The cases with 0 start from storedKey
    // instead of searching afresh.
    int restart;
    int storedKey;  // where a search without restart starts
    // key is the expected currentKey after the search; next is the key that MV1GetKeyFactor
    // reports after it.
    int key, next;
    // The fraction of the way from key to next. For example, time 15 between keys at 10 and 20
    // gives 0.5.
    float factor;
};

TEST_F(AnimKeysTest, KeySearchFindsKeyAndFactor) {
    // Worked examples follow. From 2.5 with step 4, time 5.5 lies in span 0 with factor (5.5 -
    // 2.5) / 4 = 0.75. From -20 with step 10 the keys sit at -20, -10, 0 and 10, so time 3 lies in
    // span 2 with factor 0.3. With explicit times 0, 1, 2 and 50, time 40 lies in span 2 with
    // factor 38 / 48.
    const SearchCase cases[] = {
        {"fixed, at the first key", false, {0, 10}, 4, 30, 0, 1, 0, 0, 1, 0.0f},
        {"fixed, between keys", false, {0, 10}, 4, 30, 15, 1, 0, 1, 2, 0.5f},
        {"fixed, at the last key the next is key 0", false, {0, 10}, 4, 30, 30, 1, 0, 3, 0, 0.0f},
        {"fixed, past the end clamps", false, {0, 10}, 4, 30, 1000, 1, 0, 3, 0, 0.0f},
        {"fixed, huge time stays in range", false, {0, 10}, 4, 30, 1e30f, 1, 0, 3, 0, 0.0f},
        {"fixed, before the start: factor not negative", false, {5, 10}, 4, 35, 0, 1, 0, 0, 1, 0.0f},
        {"fixed, zero step uses key 0", false, {0, 0}, 4, 30, 15, 1, 0, 0, 1, 0.0f},
        // Keys from a start that is not 0 (at 2.5, 6.5, 10.5, 14.5; at 50, 54, 58, 62; at -20,
        // -10, 0, 10): the start moves both the key and the factor.
        {"fixed from 2.5, inside the first span", false, {2.5f, 4}, 4, 14.5f, 5.5f, 1, 0, 0, 1, 0.75f},
        {"fixed from 2.5, between later keys", false, {2.5f, 4}, 4, 14.5f, 9.5f, 1, 0, 1, 2, 0.75f},
        {"fixed from 2.5, before the first key", false, {2.5f, 4}, 4, 14.5f, 1, 1, 0, 0, 1, 0.0f},
        {"fixed from 50, many steps before the first key", false, {50, 4}, 4, 62, 1, 1, 0, 0, 1, 0.0f},
        {"fixed from -20, between keys", false, {-20, 10}, 4, 10, 3, 1, 0, 2, 3, 0.3f},
        {"single key", false, {0, 1}, 1, 30, 12, 1, 0, 0, 0, 0.0f},
        {"explicit, at the total the last key", true, {0, 10, 30, 60}, 4, 60, 60, 1, 0, 3, 0, 0.0f},
        {"explicit, inside the first span", true, {0, 10, 30, 60}, 4, 60, 5, 1, 0, 0, 1, 0.5f},
        {"explicit, inside a later span", true, {0, 10, 30, 60}, 4, 60, 45, 1, 0, 2, 3, 0.5f},
        {"explicit, guess too far walks back", true, {0, 1, 2, 50}, 4, 50, 40, 1, 0, 2, 3, 38.0f / 48.0f},
        {"explicit, before the first key", true, {10, 20}, 2, 20, 5, 1, 0, 0, 1, 0.0f},
        {"explicit, zero total starts at key 0", true, {0, 10}, 2, 0, 0, 1, 0, 0, 1, 0.0f},
        {"explicit, no restart walks back", true, {0, 10, 30, 60}, 4, 60, 5, 0, 3, 0, 1, 0.5f},
        {"explicit, no restart walks forward", true, {0, 10, 30, 60}, 4, 60, 45, 0, 0, 2, 3, 0.5f},
    };
    for (const SearchCase& c : cases) {
        SCOPED_TRACE(c.name);
        HandSet hand;
        // The values are all zero because only the key and factor are checked. MV1_KEY_FLOAT with
        // target 11 takes one float per key, and that target moves translation x, as the additive
        // case below shows.
        std::vector<float> values((size_t)c.count, 0.0f);
        if (c.explicitTimes) hand.Explicit(MV1_KEY_FLOAT, 11, c.times, values);
        else hand.Fixed(MV1_KEY_FLOAT, 11, c.times[0], c.times[1], values, c.count);
        MV1AnimState* state = hand.Make(c.total);
        ASSERT_NE(nullptr, state);
        state->time = c.time;
        // The stored key is written before the search. For example, the case that walks back
        // stores key 3 and must reach key 0 for time 5.
        state->tracks[0].keySets[0].currentKey = c.storedKey;
        MV1FindAnimKeys(state, c.restart);
        const int key = state->tracks[0].keySets[0].currentKey;
        EXPECT_EQ(c.key, key);
        int next = -1;
        float factor = -1.0f;
        // The next key and factor are recomputed from the key found, and they start at -1, so an
        // output that is never written fails.
        EXPECT_EQ(0, MV1GetKeyFactor(state->tracks[0].keySets[0].keySet, key, c.time, &next, &factor));
        EXPECT_EQ(c.next, next);
        EXPECT_NEAR(c.factor, factor, 1e-6f);
        kit_free(state);
    }
}

// ---- values of every key kind --------------------------------------------------------------------

struct ValueCase {
    const char* name;
    unsigned char type, target;
    // For example, values {1, 3} at time 5 lie halfway between the two keys and give 2.
    std::vector<float> values;  // two keys at times 0 and 10, evaluated at `time`
    float time;
    // The additive flag passed to Make.
    int additive;
    // The track flags that the cases use: 1 for translation, 2 for scale, 4 for angles, 8 for
    // quaternion kind 0, 32 for kind 7, and MV1_TRACK_MATRIX for matrix evaluation.
    unsigned int flags;
    KitVector translation, scale, rotation;
    MV1Quaternion quaternion;
};

TEST_F(AnimKeysTest, DirectEvaluationOfEveryKind) {
    // s45 and c45 are the half-angle parts of a quarter turn about Z; halfway, the slerp gives an
    // eighth turn, whose half-angle pi/8 gives s22 and c22.
    const float s45 = std::sin(kPi / 4), c45 = std::cos(kPi / 4);
    const float s22 = std::sin(kPi / 8), c22 = std::cos(kPi / 8);
    const KitVector zero = {0, 0, 0}, one = {1, 1, 1};
    const MV1Quaternion identity = {0, 0, 0, 1};
    // For example, angles 0.1 to 1.6 give 0.1 + 1.5 * 0.5 = 0.85; their difference of 1.5 is under
    // a quarter turn, so they stay angles and do not switch to matrix evaluation. Scale (1, 1, 1)
    // to (3, 5, 7) gives (2, 3, 4) halfway.
    const ValueCase cases[] = {
        {"vector translation", MV1_KEY_VECTOR, 10, {0, 0, 0, 10, 20, 30}, 5, 0, 1, {5, 10, 15}, one, zero, identity},
        {"vector scale", MV1_KEY_VECTOR, 5, {1, 1, 1, 3, 5, 7}, 5, 0, 2, zero, {2, 3, 4}, zero, identity},
        {"vector angles", MV1_KEY_VECTOR, 0, {0, 0, 0, 1, -1, 0.5f}, 5, 0, 4, zero, one, {0.5f, -0.5f, 0.25f}, identity},
        {"vector at the last key is the last key", MV1_KEY_VECTOR, 10, {0, 0, 0, 10, 20, 30}, 10, 0, 1, {10, 20, 30}, one,
         zero, identity},
        {"float angle y", MV1_KEY_FLOAT, 2, {0, 1}, 5, 0, 4, zero, one, {0, 0.5f, 0}, identity},
        {"float angles 0.1 to 1.6 stay angles", MV1_KEY_FLOAT, 1, {0.1f, 1.6f}, 5, 0, 4, zero, one, {0.85f, 0, 0},
         identity},
        {"float scale y", MV1_KEY_FLOAT, 7, {1, 3}, 5, 0, 2, zero, {1, 2, 1}, zero, identity},
        {"float translation z", MV1_KEY_FLOAT, 13, {0, 4}, 5, 0, 1, {0, 0, 2}, one, zero, identity},
        {"additive zero scale keeps the rest scale", MV1_KEY_VECTOR, 5, {0, 0, 0, 0, 0, 0}, 5, 1, 0, zero, one, zero,
         identity},
        {"replacing zero scale", MV1_KEY_VECTOR, 5, {0, 0, 0, 0, 0, 0}, 5, 0, 2, zero, {0, 0, 0}, zero, identity},
        {"additive translation adds to rest", MV1_KEY_FLOAT, 11, {2, 2}, 5, 1, 1, {2, 0, 0}, one, zero, identity},
        {"unknown kind is skipped", 3, 10, {1, 2, 3, 4, 5, 6}, 5, 0, 0, zero, one, zero, identity},
        {"unknown vector target is skipped", MV1_KEY_VECTOR, 7, {1, 2, 3, 4, 5, 6}, 5, 0, 0, zero, one, zero, identity},
        {"unknown float target is skipped", MV1_KEY_FLOAT, 4, {1, 2}, 5, 0, 0, zero, one, zero, identity},
        {"identity quaternions set no flag", MV1_KEY_QUATERNION, 0, {0, 0, 0, 1, 0, 0, 0, 1}, 5, 0, 0, zero, one, zero,
         identity},
        {"quaternion kind 0 slerps", MV1_KEY_QUATERNION, 0, {0, 0, 0, 1, 0, 0, s45, c45}, 5, 0, 8, zero, one, zero,
         {0, 0, s22, c22}},
        {"quaternion kind 7 slerps", MV1_KEY_FLOAT4, 0, {0, 0, 0, 1, 0, 0, s45, c45}, 5, 0, 32, zero, one, zero,
         {0, 0, s22, c22}},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.name);
        HandSet hand;
        // Every case has two keys at times 0 and 10 with a total of 10, so time 5 gives factor 0.5
        // and time 10 gives the last key.
        hand.Fixed(c.type, c.target, 0, 10, c.values, 2);
        MV1AnimState* state = hand.Make(10, c.additive);
        ASSERT_NE(nullptr, state);
        SeekAndEvaluate(state, c.time);
        const MV1AnimTrackState& ts = state->tracks[0];
        // The flags must match exactly, so a skipped key set must leave them 0.
        EXPECT_EQ(c.flags, ts.flags);
        ExpectVector(c.translation, ts.translation, 1e-6f, "translation");
        ExpectVector(c.scale, ts.scale, 1e-6f, "scale");
        ExpectVector(c.rotation, ts.rotation, 1e-6f, "rotation");
        EXPECT_NEAR(c.quaternion.x, ts.quaternion.x, 1e-5f);
        EXPECT_NEAR(c.quaternion.y, ts.quaternion.y, 1e-5f);
        EXPECT_NEAR(c.quaternion.z, ts.quaternion.z, 1e-5f);
        EXPECT_NEAR(c.quaternion.w, ts.quaternion.w, 1e-5f);
        EXPECT_EQ(1, state->evaluated);
        kit_free(state);
    }
}

TEST_F(AnimKeysTest, MatrixKeysAreTransposedAndInterpolated) {
    // Keys are four rows of three of a row-vector matrix: X axis, Y axis, Z axis, translation.
    std::vector<float> values(24);
    // Key 0 holds 0 to 11 and key 1 holds 2i + 1, so every element differs between the two keys.
    for (int i = 0; i < 12; ++i) {
        values[i] = (float)i;
        values[12 + i] = (float)(2 * i + 1);
    }
    HandSet hand;
    hand.Fixed(MV1_KEY_MATRIX, 0, 0, 10, values, 2);
    hand.Fixed(MV1_KEY_FLOAT, 11, 0, 10, {7, 7}, 2);  // read, but a matrix key overrides it
    MV1AnimState* state = hand.Make(10);
    // Time 2.5 over a span of 10 gives factor 0.25.
    SeekAndEvaluate(state, 2.5f);
    const MV1AnimTrackState& ts = state->tracks[0];
    EXPECT_EQ((unsigned)MV1_TRACK_MATRIX, ts.flags);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) {
            // The stored row c is axis c, so element (r, c) of the column form comes from
            // values[3c + r]. For example, m[0][3] lies between values[9] = 9 and values[21] = 19,
            // giving 9 + 10 * 0.25 = 11.5.
            const float a = values[3 * c + r], b = values[12 + 3 * c + r];
            EXPECT_FLOAT_EQ(a + (b - a) * 0.25f, ts.matrix.m[r][c]) << r << "," << c;
        }
    kit_free(state);
}

// ---- matrix evaluation -----------------------------------------------------------------------------

TEST_F(AnimKeysTest, AngleJumpBeyondQuarterTurnSwitchesToMatrixEvaluation) {
    // 0.1 to 3.0 on X: sine and cosine are interpolated, not the angle.
    HandSet hand;
    // Target 1 is angle x; the keys differ by 2.9, more than a quarter turn of about 1.571.
    hand.Fixed(MV1_KEY_FLOAT, 1, 0, 10, {0.1f, 3.0f}, 2);
    // Translation x from 0 to 4 is 2 at time 5 and lands in m[0][3] of the matrix.
    hand.Fixed(MV1_KEY_FLOAT, 11, 0, 10, {0, 4}, 2);
    MV1AnimState* state = hand.Make(10);
    SeekAndEvaluate(state, 5);
    const MV1AnimTrackState& ts = state->tracks[0];
    EXPECT_EQ((unsigned)MV1_TRACK_MATRIX, ts.flags);
    const float s = (std::sin(0.1f) + std::sin(3.0f)) / 2, c = (std::cos(0.1f) + std::cos(3.0f)) / 2;
    MV1Matrix3x4F expected = RotationX(s, c);
    expected.m[0][3] = 2.0f;  // the translation key still applies
    ExpectMatrix(expected, ts.matrix, 2e-4f);
    kit_free(state);
}

TEST_F(AnimKeysTest, VectorAnglesWrappingFromLastToFirstKeyJump) {
    // At the last key the next key is key 0; (2, 0, 0) back to (0, 0, 0) is more than a quarter
    // turn, so the set goes to matrix evaluation with factor 0: the rotation of the last key.
    HandSet hand;
    hand.Fixed(MV1_KEY_VECTOR, 0, 0, 10, {0, 0, 0, 2, 0, 0}, 2);
    MV1AnimState* state = hand.Make(10);
    SeekAndEvaluate(state, 10);
    EXPECT_EQ((unsigned)MV1_TRACK_MATRIX, state->tracks[0].flags);
    MV1Matrix3x4F expected;
    MV1RotationXYZToMatrix3x4F(&expected, 2, 0, 0);
    ExpectMatrix(expected, state->tracks[0].matrix, 1e-6f);
    // Halfway the same keys differ by 2 as well; before the end they are interpolated through
    // the two rotation matrices.
    SeekAndEvaluate(state, 5);
    // Only the 3x3 rotation part is averaged; column 3 stays as it was in the matrix compared
    // above.
    MV1Matrix3x4F r0, r1;
    MV1RotationXYZToMatrix3x4F(&r0, 0, 0, 0);
    MV1RotationXYZToMatrix3x4F(&r1, 2, 0, 0);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) expected.m[r][c] = (r0.m[r][c] + r1.m[r][c]) / 2;
    ExpectMatrix(expected, state->tracks[0].matrix, 1e-6f);
    kit_free(state);
}

TEST_F(AnimKeysTest, MatrixEvaluationFlagBlendsQuaternionMatricesAndScalesColumns) {
    const float s45 = std::sin(kPi / 4), c45 = std::cos(kPi / 4);
    for (unsigned char kind : {(unsigned char)MV1_KEY_QUATERNION, (unsigned char)MV1_KEY_FLOAT4}) {
        SCOPED_TRACE(kind);
        HandSet hand;
        // The keys run from the identity to a quarter turn about Z.
        hand.Fixed(kind, 0, 0, 10, {0, 0, 0, 1, 0, 0, s45, c45}, 2);
        // Target 10 is the translation, which stays (1, 2, 3) at both keys; target 5 is the scale,
        // which stays (2, 1, 1).
        hand.Fixed(MV1_KEY_VECTOR, 10, 0, 10, {1, 2, 3, 1, 2, 3}, 2);
        hand.Fixed(MV1_KEY_VECTOR, 5, 0, 10, {2, 1, 1, 2, 1, 1}, 2);
        // The third argument sets matrixEvaluation on the set.
        MV1AnimState* state = hand.Make(10, 0, 1);
        SeekAndEvaluate(state, 5);
        const MV1AnimTrackState& ts = state->tracks[0];
        EXPECT_EQ((unsigned)MV1_TRACK_MATRIX, ts.flags);
        // Element-wise halfway between the identity and a quarter turn about Z (kind 7 the
        // opposite turn), column 0 doubled by the scale, then the translation.
        const float sign = kind == MV1_KEY_FLOAT4 ? -1.0f : 1.0f;
        // At factor 0.5 the diagonal is (1 + cos 90) / 2 = 0.5 and the off-diagonals are plus or
        // minus 1/2. The scale of 2 in x doubles column 0, so m[0][0] = 1.
        const MV1Matrix3x4F expected = {{{2 * 0.5f, sign * 0.5f, 0, 1}, {2 * -sign * 0.5f, 0.5f, 0, 2}, {0, 0, 1, 3}}};
        ExpectMatrix(expected, ts.matrix, 1e-5f);
        kit_free(state);
    }
}

TEST_F(AnimKeysTest, PerAxisMatrixEvaluationAtAKeyIsTheRotationOfItsAngles) {
    // X jumps (matrix evaluation); at factor 0 the per-axis product equals the X, Y, Z rotation
    // of the keyed angles.
    HandSet hand;
    // X runs from 0.3 to 3.0, a jump of 2.7 that forces matrix evaluation; Y and Z differ by less
    // than a quarter turn.
    hand.Fixed(MV1_KEY_FLOAT, 1, 0, 10, {0.3f, 3.0f}, 2);
    hand.Fixed(MV1_KEY_FLOAT, 2, 0, 10, {0.5f, 0.6f}, 2);
    hand.Fixed(MV1_KEY_FLOAT, 3, 0, 10, {-0.7f, -0.7f}, 2);
    MV1AnimState* state = hand.Make(10);
    // At time 0 the factor is 0, so only key 0's angles count.
    SeekAndEvaluate(state, 0);
    MV1Matrix3x4F expected;
    MV1RotationXYZToMatrix3x4F(&expected, 0.3f, 0.5f, -0.7f);
    EXPECT_EQ((unsigned)MV1_TRACK_MATRIX, state->tracks[0].flags);
    ExpectMatrix(expected, state->tracks[0].matrix, 1e-6f);
    kit_free(state);
}

// ---- shape weights and state layout -----------------------------------------------------------------

TEST_F(AnimKeysTest, ShapeWeightKeysStoreTheirValue) {
    HandSet hand;
    // Two shape-weight key sets run in opposite directions over the same span.
    hand.Fixed(MV1_KEY_FLOAT, MV1_KEY_TARGET_SHAPE, 0, 10, {0, 1}, 2);
    hand.Fixed(MV1_KEY_FLOAT, MV1_KEY_TARGET_SHAPE, 0, 10, {1, 0}, 2);
    MV1AnimState* state = hand.Make(10, 0, 0, 3);
    ASSERT_NE(nullptr, state);
    MV1AnimTrackState& ts = state->tracks[0];
    EXPECT_EQ(3, ts.shapeWeightCount);
    EXPECT_EQ(-1, ts.keySets[0].shapeIndex);  // unbound until a frame receives it
    // Only the first key set is bound, to weight 2; the second still gets a value but writes no
    // weight.
    ts.keySets[0].shapeIndex = 2;
    SeekAndEvaluate(state, 2.5f);
    // Factor 0.25 gives 0 + 1 * 0.25 for the first set and 1 + (0 - 1) * 0.25 = 0.75 for the
    // second.
    EXPECT_FLOAT_EQ(0.25f, ts.keySets[0].value);
    EXPECT_FLOAT_EQ(0.75f, ts.keySets[1].value);
    EXPECT_FLOAT_EQ(0.0f, ts.shapeWeights[0]);
    EXPECT_FLOAT_EQ(0.0f, ts.shapeWeights[1]);
    EXPECT_FLOAT_EQ(0.25f, ts.shapeWeights[2]);
    // Shape keys set no translation, scale or rotation flag.
    EXPECT_EQ(0u, ts.flags);
    // Evaluated states are not evaluated again until their time changes.
    ts.shapeWeights[2] = 9.0f;
    EXPECT_EQ(0, MV1EvaluateAnimState(state));
    EXPECT_FLOAT_EQ(9.0f, ts.shapeWeights[2]);
    kit_free(state);
}

TEST_F(AnimKeysTest, StateCreationFailsCleanlyWithoutMemory) {
    HandSet hand;
    hand.Fixed(MV1_KEY_FLOAT, 11, 0, 10, {0, 1}, 2);
    // The next allocation is made to fail, and it falls in MV1CreateAnimState.
    kit_memory_fail_next(1);
    EXPECT_EQ(nullptr, hand.Make(10));
    // Allocation failure is turned off again so that the fixture's later allocations succeed.
    kit_memory_fail_next(0);
}

// ---- track local matrix -------------------------------------------------------------------------------

TEST_F(AnimKeysTest, TrackLocalMatrixScalesThenRotatesThenTranslates) {
    const KitVector t = {5, 0, 0}, s = {2, 1, 1}, r = {0, 0, kPi / 2};
    const MV1Quaternion q = {0, 0, std::sin(kPi / 4), std::cos(kPi / 4)};
    const KitVector quarterX = {kPi / 2, 0, 0}, quarterZ = {0, 0, kPi / 2};
    struct Case {
        const char* name;
        unsigned int flags;
        const KitVector* pre;
        const KitVector* rotation;
        const KitVector* post;
        KitVector in, out;
    };
    // Worked case: (1, 0, 0) scaled by (2, 1, 1) is (2, 0, 0), a quarter turn about Z makes it (0,
    // 2, 0), and the translation gives (5, 2, 0). The kind 0 quaternion takes (1, 0, 0) to (0, -1,
    // 0) and kind 7 takes it to (0, 1, 0). With flag 4, post Z then X then pre Z maps (1, 0, 0) as
    // shown; under flag 8 alone the pre- and post-rotations are ignored.
    const Case cases[] = {
        {"scale, rotation, translation", 1 | 2 | 4, nullptr, &r, nullptr, {1, 0, 0}, {5, 2, 0}},
        {"no flags: identity", 0, nullptr, &r, nullptr, {1, 2, 3}, {1, 2, 3}},
        {"translation only", 1, nullptr, &r, nullptr, {1, 0, 0}, {6, 0, 0}},
        {"quaternion kind 0", 8, nullptr, &r, nullptr, {1, 0, 0}, {0, -1, 0}},
        {"quaternion kind 7", 32, nullptr, &r, nullptr, {1, 0, 0}, {0, 1, 0}},
        {"pre-rotation applies after the rotation", 4, &quarterZ, &quarterX, nullptr, {1, 0, 0}, {0, 1, 0}},
        {"post-rotation applies before the rotation", 4, nullptr, &quarterX, &quarterZ, {1, 0, 0}, {0, 0, 1}},
        {"pre- and post-rotation need the angles flag", 8, &quarterZ, &quarterX, &quarterZ, {1, 0, 0}, {0, -1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MV1Matrix3x4F m;
        MV1MakeTrackLocalMatrix(&m, c.flags, &t, &s, 0, c.pre, c.rotation, c.post, &q);
        ExpectVector(c.out, Apply(m, c.in), 1e-5f, "point");
    }
}

}  // namespace
