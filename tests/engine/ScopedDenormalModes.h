#pragma once

#if defined(__x86_64__) || defined(__i386__)
 #include <xmmintrin.h>
#endif

// Flush-to-zero and denormals-are-zero (or just the bits asked for) as the audio callback sets
// them, or cleared, for the life of the object.
class ScopedDenormalModes
{
public:
    static constexpr unsigned flushToZero = 0x8000u;
    static constexpr unsigned denormalsAreZero = 0x0040u;

    explicit ScopedDenormalModes (bool on, unsigned bits = flushToZero | denormalsAreZero)
    {
       #if defined(__x86_64__) || defined(__i386__)
        saved = _mm_getcsr();
        _mm_setcsr (on ? (saved | bits) : (saved & ~bits));
       #endif
        (void) on;
        (void) bits;
    }
    ~ScopedDenormalModes()
    {
       #if defined(__x86_64__) || defined(__i386__)
        _mm_setcsr (saved);
       #endif
    }
    ScopedDenormalModes (const ScopedDenormalModes&) = delete;
    ScopedDenormalModes& operator= (const ScopedDenormalModes&) = delete;

private:
    unsigned saved = 0;
};
