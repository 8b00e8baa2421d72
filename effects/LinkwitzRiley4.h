#pragma once
// A fourth-order Linkwitz-Riley crossover (two squared Butterworth sections), designed
// with the bilinear transform and prewarping: one input gives a low and a high output
// whose sum has a flat magnitude. Run in double precision: at 300 Hz and 192 kHz the
// poles sit so close to 1 that single precision would drift.
//
// Audio thread only; plain state.

namespace pt
{

class LinkwitzRiley4
{
public:
    void setup (double cornerHz, double sampleRate) noexcept;
    void reset() noexcept;

    void process (double x, double& low, double& high) noexcept;
    /** Tiny states become 0; call every few dozen samples. */
    void flushStates() noexcept;

private:
    struct Section
    {
        double b[5] {}, a[5] {};   // a[0] == 1
        double z[4] {};            // transposed direct form II
        double run (double x) noexcept;
    };
    Section lowPass, highPass;
};

} // namespace pt
