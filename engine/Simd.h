#pragma once

// Which vector kernels the engine runs. Its filter banks and voice lanes have SSE2 forms, always
// built, and wider forms in files built for AVX2 and AVX-512 (when the compiler offers them); the
// widest one the processor reports is used. Every form gives the same bits, lane for lane.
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

/** The widest form the engine uses: widest() at start; tests and benchmarks lower it to compare
    the forms. Set it only while no audio is rendered. */
extern Width width;
} // namespace vltn::simd
