#pragma once
// Turns denormal floats into zeros for the life of a scope, on the calling thread.
//
// Recursive filters fed with silence decay into denormal numbers, which x86 processors
// handle tens of times slower than normal ones: an analysis of a track with silent gaps
// would crawl. Analysis workers wrap each block in one of these; the previous mode comes
// back when the scope ends, so a caller's own settings are untouched.

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace pt
{

class ScopedFlushDenormals
{
public:
#if defined(__SSE__) || defined(__x86_64__)
    ScopedFlushDenormals() noexcept : saved (_mm_getcsr())
    {
        _mm_setcsr (saved | 0x8040u);   // flush-to-zero and denormals-are-zero
    }
    ~ScopedFlushDenormals() { _mm_setcsr (saved); }

private:
    unsigned int saved;
#else
    ScopedFlushDenormals() noexcept {}
#endif

public:
    ScopedFlushDenormals (const ScopedFlushDenormals&) = delete;
    ScopedFlushDenormals& operator= (const ScopedFlushDenormals&) = delete;
};

} // namespace pt
