// The byte order of eight-byte reals turned round four at a time, on processors with AVX2: one
// operation for blocks read and written in the other order than this machine's.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

namespace dud::core {

[[gnu::target("avx2")]] inline __m256i reversedDoubleBytes(__m256i bits)
{
    const __m256i reversed = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3,
                                              2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
    return _mm256_shuffle_epi8(bits, reversed);
}

} // namespace dud::core
#endif
