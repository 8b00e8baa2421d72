/*
 * Measures track and album loudness by filtering two channels of samples in fixed chunks and
 * counting the level of each 50 ms block in a histogram. prepare() picks the coefficient set for
 * the rate, and it must succeed before process() does anything. process() copies each chunk behind
 * a ten-sample history, and filterChunk() runs the loudness fit and then the high-pass over that
 * chunk. Every completed block adds one count to the title histogram. titleGainDb() reads the
 * title histogram, folds it into the album histogram and restarts the filters, while albumGainDb()
 * reads only those folded counts.
 */
#include "analysis/ReplayGainAnalyser.h"

#include "common/ScopedFlushDenormals.h"

#include <algorithm>
#include <cmath>

namespace pt
{

namespace
{
// The equal-loudness filters of the published method, one set per standard rate:
// numerator then denominator of the 10th-order loudness fit, then of the 2nd-order
// 150 Hz high-pass.
const std::array<ReplayGainAnalyser::Coefficients, 9> kFilters { {
    { 48000,
      { 0.03857599435200, -0.02160367184185, -0.00123395316851, -0.00009291677959, -0.01655260341619,
        0.02161526843274, -0.02074045215285, 0.00594298065125, 0.00306428023191, 0.00012025322027, 0.00288463683916 },
      { 1.0, -3.84664617118067, 7.81501653005538, -11.34170355132042, 13.05504219327545, -12.28759895145294,
        9.48293806319790, -5.87257861775999, 2.75465861874613, -0.86984376593551, 0.13919314567432 },
      { 0.98621192462708, -1.97242384925416, 0.98621192462708 },
      { 1.0, -1.97223372919527, 0.97261396931306 } },
    { 44100,
      { 0.05418656406430, -0.02911007808948, -0.00848709379851, -0.00851165645469, -0.00834990904936,
        0.02245293253339, -0.02596338512915, 0.01624864962975, -0.00240879051584, 0.00674613682247, -0.00187763777362 },
      { 1.0, -3.47845948550071, 6.36317777566148, -8.54751527471874, 9.47693607801280, -8.81498681370155,
        6.85401540936998, -4.39470996079559, 2.19611684890774, -0.75104302451432, 0.13149317958808 },
      { 0.98500175787242, -1.97000351574484, 0.98500175787242 },
      { 1.0, -1.96977855582618, 0.97022847566350 } },
    { 32000,
      { 0.15457299681924, -0.09331049056315, -0.06247880153653, 0.02163541888798, -0.05588393329856,
        0.04781476674921, 0.00222312597743, 0.03174092540049, -0.01390589421898, 0.00651420667831, -0.00881362733839 },
      { 1.0, -2.37898834973084, 2.84868151156327, -2.64577170229825, 2.23697657451713, -1.67148153367602,
        1.00595954808547, -0.45953458054983, 0.16378164858596, -0.05032077717131, 0.02347897407020 },
      { 0.97938932735214, -1.95877865470428, 0.97938932735214 },
      { 1.0, -1.95835380975398, 0.95920349965459 } },
    { 24000,
      { 0.30296907319327, -0.22613988682123, -0.08587323730772, 0.03282930172664, -0.00915702933434,
        -0.02364141202522, -0.00584456039913, 0.06276101321749, -0.00000828086748, 0.00205861885564, -0.02950134983287 },
      { 1.0, -1.61273165137247, 1.07977492259970, -0.25656257754070, -0.16276719120440, -0.22638893773906,
        0.39120800788284, -0.22138138954925, 0.04500235387352, 0.02005851806501, 0.00302439095741 },
      { 0.97531843204928, -1.95063686409857, 0.97531843204928 },
      { 1.0, -1.95002759149878, 0.95124613669835 } },
    { 22050,
      { 0.33642304856132, -0.25572241425570, -0.11828570177555, 0.11921148675203, -0.07834489609479,
        -0.00469977914380, -0.00589500224440, 0.05724228140351, 0.00832043980773, -0.01635381384540, -0.01760176568150 },
      { 1.0, -1.49858979367799, 0.87350271418188, 0.12205022308084, -0.80774944671438, 0.47854794562326,
        -0.12453458140019, -0.04067510197014, 0.08333755284107, -0.04237348025746, 0.02977207319925 },
      { 0.97316523498161, -1.94633046996323, 0.97316523498161 },
      { 1.0, -1.94561023566527, 0.94705070426118 } },
    { 16000,
      { 0.44915256608450, -0.14351757464547, -0.22784394429749, -0.01419140100551, 0.04078262797139,
        -0.12398163381748, 0.04097565135648, 0.10478503600251, -0.01863887810927, -0.03193428438915, 0.00541907748707 },
      { 1.0, -0.62820619233671, 0.29661783706366, -0.37256372942400, 0.00213767857124, -0.42029820170918,
        0.22199650564824, 0.00613424350682, 0.06747620744683, 0.05784820375801, 0.03222754072173 },
      { 0.96454515552826, -1.92909031105652, 0.96454515552826 },
      { 1.0, -1.92783286977036, 0.93034775234268 } },
    { 12000,
      { 0.56619470757641, -0.75464456939302, 0.16242137742230, 0.16744243493672, -0.18901604199609,
        0.30931782841830, -0.27562961986224, 0.00647310677246, 0.08647503780351, -0.03788984554840, -0.00588215443421 },
      { 1.0, -1.04800335126349, 0.29156311971249, -0.26806001042947, 0.00819999645858, 0.45054734505008,
        -0.33032403314006, 0.06739368333110, -0.04784254229033, 0.01639907836189, 0.01807364323573 },
      { 0.96009142950541, -1.92018285901082, 0.96009142950541 },
      { 1.0, -1.91858953033784, 0.92177618768381 } },
    { 11025,
      { 0.58100494960553, -0.53174909058578, -0.14289799034253, 0.17520704835522, 0.02377945217615,
        0.15558449135573, -0.25344790059353, 0.01628462406333, 0.06920467763959, -0.03721611395801, -0.00749618797172 },
      { 1.0, -0.51035327095184, -0.31863563325245, -0.20256413484477, 0.14728154134330, 0.38952639978999,
        -0.23313271880868, -0.05246019024463, -0.02505961724053, 0.02442357316099, 0.01818801111503 },
      { 0.95856916599601, -1.91713833199203, 0.95856916599601 },
      { 1.0, -1.91542108074780, 0.91885558323625 } },
    { 8000,
      { 0.53648789255105, -0.42163034350696, -0.00275953611929, 0.04267842219415, -0.10214864179676,
        0.14590772289388, -0.02459864859345, -0.11202315195388, -0.04060034127000, 0.04788665548180, -0.02217936801134 },
      { 1.0, -0.25049871956020, -0.43193942311114, -0.03424681017675, -0.04678328784242, 0.26408300200955,
        0.15113130533216, -0.17556493366449, -0.18823009262115, 0.05477720428674, 0.04704409688120 },
      { 0.94597685600279, -1.89195371200558, 0.94597685600279 },
      { 1.0, -1.88903307939452, 0.89487434461664 } },
} };
}

// Uses the same lookup as prepare(), so a true result means prepare() with that rate will succeed.
bool ReplayGainAnalyser::supportsRate (int sampleRate) noexcept
{
    return coefficientsFor (sampleRate) != nullptr;
}

// Searches the nine table entries in order. The returned pointer refers to static storage and
// stays valid for the program's life, which is why prepare() may keep it.
const ReplayGainAnalyser::Coefficients* ReplayGainAnalyser::coefficientsFor (int sampleRate) noexcept
{
    for (const auto& c : kFilters)
        if (c.rate == sampleRate)
            return &c;
    return nullptr;
}

// An unknown rate returns before any member is touched, so an earlier preparation stays usable. As
// an example of the block length, 11025 Hz gives (551250 + 999) / 1000 = 552 samples, and 44100 Hz
// gives exactly 2205.
bool ReplayGainAnalyser::prepare (int sampleRate)
{
    const auto* c = coefficientsFor (sampleRate);
    if (c == nullptr)
        return false;
    coefficients = c;
    rate = sampleRate;
    // 50 ms, rounded up to a whole sample.
    blockLength = (sampleRate * 50 + 999) / 1000;
    // Both histograms are emptied here, so album totals start again with every prepare().
    title.assign (size_t (kHistogramSize), 0);
    album.assign (size_t (kHistogramSize), 0);
    resetFilters();
    return true;
}

// Zeroed history makes filtering start as if the track were preceded by silence. The partly filled
// block is dropped rather than carried into the next title.
void ReplayGainAnalyser::resetFilters() noexcept
{
    for (auto* channel : { &left, &right })
    {
        channel->input.assign (size_t (kHistory + kChunk), 0.0);
        channel->loudness.assign (size_t (kHistory + kChunk), 0.0);
        channel->output.assign (size_t (kHistory + kChunk), 0.0);
    }
    inBlock = 0;
    blockSum = 0.0;
}

// Filters one chunk of both channels, held at input[kHistory..kHistory+n) with the last
// kHistory values of every stage in front of it, so that no sample is ever shifted. The
// feed-forward sums are done for the whole chunk first (they vectorise); the recursions
// of the two channels run side by side, which hides each one's latency.
void ReplayGainAnalyser::filterChunk (int n) noexcept
{
    const auto& c = *coefficients;
    const double* xl = left.input.data() + kHistory;
    const double* xr = right.input.data() + kHistory;
    double* yl = left.loudness.data() + kHistory;
    double* yr = right.loudness.data() + kHistory;
    double* zl = left.output.data() + kHistory;
    double* zr = right.output.data() + kHistory;

    // In the feed-forward part, xl[i - k] reaches up to ten samples back into the history kept by
    // keepHistory(), so starting at i = 0 stays inside the buffer.
    for (int i = 0; i < n; ++i)
    {
        yl[i] = xl[i] * c.yuleB[0];
        yr[i] = xr[i] * c.yuleB[0];
    }
    for (int k = 1; k <= 10; ++k)
    {
        const double b = c.yuleB[size_t (k)];
        const double* pl = xl - k;
        const double* pr = xr - k;
        for (int i = 0; i < n; ++i)
        {
            yl[i] += pl[i] * b;
            yr[i] += pr[i] * b;
        }
    }
    const double a1 = c.yuleA[1], a2 = c.yuleA[2], a3 = c.yuleA[3], a4 = c.yuleA[4], a5 = c.yuleA[5],
                 a6 = c.yuleA[6], a7 = c.yuleA[7], a8 = c.yuleA[8], a9 = c.yuleA[9], a10 = c.yuleA[10];
    // The recursion runs in place. yl[i] already holds the feed-forward sum, and yl[i - 1] to yl[i
    // - 10] are finished outputs, either from this loop or from the history, so this loop must
    // follow the feed-forward loops.
    for (int i = 0; i < n; ++i)
    {
        yl[i] -= ((a1 * yl[i - 1] + a2 * yl[i - 2]) + (a3 * yl[i - 3] + a4 * yl[i - 4]))
                 + ((a5 * yl[i - 5] + a6 * yl[i - 6]) + (a7 * yl[i - 7] + a8 * yl[i - 8]))
                 + (a9 * yl[i - 9] + a10 * yl[i - 10]);
        yr[i] -= ((a1 * yr[i - 1] + a2 * yr[i - 2]) + (a3 * yr[i - 3] + a4 * yr[i - 4]))
                 + ((a5 * yr[i - 5] + a6 * yr[i - 6]) + (a7 * yr[i - 7] + a8 * yr[i - 8]))
                 + (a9 * yr[i - 9] + a10 * yr[i - 10]);
    }
    const double b0 = c.butterB[0], b1 = c.butterB[1], b2 = c.butterB[2], c1 = c.butterA[1], c2 = c.butterA[2];
    // The high-pass reads the finished loudness outputs and its own two previous outputs, so it
    // can run only after the recursion above has completed the chunk.
    for (int i = 0; i < n; ++i)
    {
        zl[i] = (b0 * yl[i] + b1 * yl[i - 1] + b2 * yl[i - 2]) - (c1 * zl[i - 1] + c2 * zl[i - 2]);
        zr[i] = (b0 * yr[i] + b1 * yr[i - 1] + b2 * yr[i - 2]) - (c1 * zr[i - 1] + c2 * zr[i - 2]);
    }
}

// Copies elements n to n + kHistory - 1, which are the last ten values of the chunk, to the front
// so the next chunk's negative indices see them. When n is below ten, part of the old history is
// carried along. The overlapping forward copy is valid because the destination starts before the
// source.
void ReplayGainAnalyser::keepHistory (ChannelState& s, int n) noexcept
{
    for (auto* buffer : { &s.input, &s.loudness, &s.output })
        std::copy (buffer->begin() + n, buffer->begin() + n + kHistory, buffer->begin());
}

void ReplayGainAnalyser::process (const float* l, const float* r, int frames) noexcept
{
    // Nothing is counted until prepare() has succeeded.
    if (coefficients == nullptr)
        return;
    const ScopedFlushDenormals noDenormals;
    for (int done = 0; done < frames;)
    {
        // Splits the call into chunks of at most kChunk frames, the space behind the history. For
        // example, 2500 frames go as 1024, 1024 and 452.
        const int n = std::min (kChunk, frames - done);
        for (int i = 0; i < n; ++i)
        {
            left.input[size_t (kHistory + i)] = l[done + i];
            // Mono feeds the same samples to both channels, so the halved sum below is still that
            // signal's mean square.
            right.input[size_t (kHistory + i)] = r != nullptr ? r[done + i] : l[done + i];
        }
        filterChunk (n);

        const double* a = left.output.data() + kHistory;
        const double* b = right.output.data() + kHistory;
        for (int i = 0; i < n; ++i)
        {
            const double u = a[i];
            const double v = b[i];
            // Blocks span chunk and call boundaries, because inBlock and blockSum persist until a
            // block completes or the filters are reset.
            blockSum += u * u + v * v;
            if (++inBlock == blockLength)
            {
                // The sum over both channels, divided by the block length and halved, is the mean
                // square per channel. The level is 10 log10 of it in hundredths of a dB: a mean
                // square of 1e6 gives 60 dB, which is level 6000. The 1e-37 keeps log10 finite on
                // a silent block.
                const double level = kStepsPerDb * 10.0 * std::log10 (blockSum / blockLength * 0.5 + 1.0e-37);
                // int() truncates the level. The clamp puts silent blocks in bin 0 and anything at
                // or above 120 dB in the top bin.
                const int bin = std::clamp (int (level), 0, kHistogramSize - 1);
                ++title[size_t (bin)];
                inBlock = 0;
                blockSum = 0.0;
            }
        }
        // This must follow the block loop, because it overwrites the front of the buffers. It
        // keeps each stage's last ten values for the next chunk.
        keepHistory (left, n);
        keepHistory (right, n);
        done += n;
    }
}

// Sums all counts in 64 bits so that a long album cannot overflow the total. An empty or
// never-prepared histogram gives kNotEnoughSamples.
double ReplayGainAnalyser::gainFromHistogram (const std::vector<std::uint32_t>& histogram)
{
    std::uint64_t blocks = 0;
    for (auto n : histogram)
        blocks += n;
    if (blocks == 0)
        return kNotEnoughSamples;

    // The level that the loudest 5 % of the blocks reach.
    auto remaining = std::int64_t (std::ceil (double (blocks) * 0.05));
    // Walks down from the loudest bin, subtracting counts until the loudest 5 percent are covered.
    // With 100 blocks, 3 in bin 7000 and 4 in bin 6500, remaining goes 5, 2, -2 and stops at 6500,
    // which gives 64.82 - 65.00 = -0.18 dB.
    int i = int (histogram.size());
    while (i-- > 0)
        if ((remaining -= std::int64_t (histogram[size_t (i)])) <= 0)
            break;
    return kReferenceDb - double (std::max (i, 0)) / kStepsPerDb;
}

// Reads the gain before the counts move. It then adds each bin into album and zeroes it, so the
// next title starts from an empty histogram.
double ReplayGainAnalyser::titleGainDb()
{
    const double gain = gainFromHistogram (title);
    for (size_t i = 0; i < title.size(); ++i)
    {
        album[i] += title[i];
        title[i] = 0;
    }
    // The next title's filter state and block count start from silence rather than from this
    // track's tail.
    resetFilters();
    return gain;
}

// Covers only the titles closed by titleGainDb(). Blocks fed since the last such call are not yet
// in the album histogram.
double ReplayGainAnalyser::albumGainDb() const
{
    return gainFromHistogram (album);
}



} // namespace pt
