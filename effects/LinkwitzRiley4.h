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

    // Inline: the isolator runs four of these per frame, and the compiler can only
    // interleave their independent sections when it sees them together.
    void process (double x, double& low, double& high) noexcept
    {
        low = lowPass.run (x);
        high = highPass.run (x);
    }
    /** Tiny states become 0; call every few dozen samples. */
    void flushStates() noexcept;

private:
    struct Section
    {
        double b[5] {}, a[5] {};   // a[0] == 1
        double z[4] {};            // transposed direct form II
        double run (double x) noexcept
        {
            const double y = b[0] * x + z[0];
            z[0] = b[1] * x - a[1] * y + z[1];
            z[1] = b[2] * x - a[2] * y + z[2];
            z[2] = b[3] * x - a[3] * y + z[3];
            z[3] = b[4] * x - a[4] * y;
            return y;
        }
    };
    Section lowPass, highPass;
};

} // namespace pt
