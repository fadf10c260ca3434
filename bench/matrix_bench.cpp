// Cost of the model matrix operations that run per frame and per bone: the table sine against the
// exact one, the three-angle builder, and the 3x4 product.
#include <benchmark/benchmark.h>

#include "model/ModelMatrix.h"

namespace {

// The table is filled before the loop, so its set-up is not part of the time.
void BM_TableSinCos(benchmark::State& state) {
    kit_init_sine_table();
    float angle = -3.0f, s = 0.0f, c = 0.0f;
    for (auto _ : state) {
        MV1TableSinCos(angle, &s, &c);
        benchmark::DoNotOptimize(s);
        benchmark::DoNotOptimize(c);
        // The angle sweeps -3 to 3 in steps of 0.001, about 6,000 inputs, so each call gets a
        // fresh value and cannot be lifted out of the loop.
        angle += 0.001f;
        if (angle > 3.0f) angle = -3.0f;
    }
}
BENCHMARK(BM_TableSinCos);

// The same sweep as the table version, so the two times compare directly.
void BM_KitSinCos(benchmark::State& state) {
    float angle = -3.0f, s = 0.0f, c = 0.0f;
    for (auto _ : state) {
        kit_sin_cos(angle, &s, &c);
        benchmark::DoNotOptimize(s);
        benchmark::DoNotOptimize(c);
        angle += 0.001f;
        if (angle > 3.0f) angle = -3.0f;
    }
}
BENCHMARK(BM_KitSinCos);

void BM_RotationXYZToMatrix3x4F(benchmark::State& state) {
    kit_init_sine_table();
    MV1Matrix3x4F m;
    float a = 0.1f;
    for (auto _ : state) {
        // Three different angles, so none of the three rotations reduces to a trivial case.
        MV1RotationXYZToMatrix3x4F(&m, a, -a, 2.0f * a);
        benchmark::DoNotOptimize(m);
        a += 0.001f;
        if (a > 3.0f) a = 0.1f;
    }
}
BENCHMARK(BM_RotationXYZToMatrix3x4F);

void BM_MultiplyMatrix3x4F(benchmark::State& state) {
    kit_init_sine_table();
    MV1Matrix3x4F a, b, out;
    MV1RotationXYZToMatrix3x4F(&a, 0.3f, 0.4f, 0.5f);
    MV1RotationXYZToMatrix3x4F(&b, -0.2f, 0.1f, 0.9f);
    // Nonzero fourth-column entries, so the product also carries a translation part and is not
    // just two rotations.
    a.m[0][3] = 1.0f;
    b.m[2][3] = -2.0f;
    for (auto _ : state) {
        // Marking a as used each time stops the compiler from treating the inputs as constant and
        // working out the product only once.
        benchmark::DoNotOptimize(a);
        MV1MultiplyMatrix3x4F(&out, &a, &b);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_MultiplyMatrix3x4F);

}  // namespace
