#include "Simd.h"

namespace vltn::simd
{
Width widest()
{
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    // It may be called while static objects are constructed, before the runtime has read the
    // processor's features.
    __builtin_cpu_init();
#if VLTN_HAVE_AVX512
    if (__builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512dq"))
        return Width::avx512;
#endif
#if VLTN_HAVE_AVX2
    if (__builtin_cpu_supports ("avx2"))
        return Width::avx2;
#endif
#endif
    return Width::sse2;
}
} // namespace vltn::simd
