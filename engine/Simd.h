#pragma once

// Which vector kernels the engine runs. Its filter banks and voice lanes have SSE2 forms, always
// built, and wider forms in files built for AVX2 and AVX-512 (when the compiler offers them). The
// engine uses the widest form the processor reports unless it is prepared for a narrower one;
// every form gives the same bits, lane for lane.
namespace vltn::simd
{
enum class Width
{
    sse2,
    avx2,
    avx512
};

/** The widest form that this build and processor offer. */
Width widest();
} // namespace vltn::simd
