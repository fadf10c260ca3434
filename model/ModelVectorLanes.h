// Three-float vectors in the lanes of a 128-bit register, for the collision loops that run four
// lanes at a time. MV1_VECTOR_LANES is defined where the instructions exist (every x86-64
// processor); elsewhere those loops keep their scalar form.
#pragma once

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>

#include "platform/core/kit_math.h"

#define MV1_VECTOR_LANES 1

// x, y, z into lanes 0..2 (lane 3 is 0), and back; neither touches the memory beside the vector.
inline __m128 MV1LoadVector(const KitVector& v)
{
    const __m128 xy = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(&v.x));
    return _mm_movelh_ps(xy, _mm_load_ss(&v.z));
}

inline void MV1StoreVector(KitVector* out, __m128 v)
{
    _mm_storel_pi(reinterpret_cast<__m64*>(&out->x), v);
    _mm_store_ss(&out->z, _mm_movehl_ps(v, v));
}
#endif
