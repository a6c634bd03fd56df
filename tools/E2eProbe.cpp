// Helper for the stand-alone end-to-end test (tools/standalone-e2e.sh):
//   tamo_e2e_probe pitch <file.wav>              prints "rms=<r> peak=<p> pitch=<Hz>" of channel 1
//   tamo_e2e_probe state <settings> <attribute>  prints the attribute of program 0 in the stored
//                                               "filterState" block (empty when there is none)
#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace
{
// Holds the sample rate and only the first channel of a decoded file, as float samples where full
// scale is 1.0.
struct Wav
{
    double rate = 0.0;
    std::vector<float> samples; // first channel
};

// Walks the RIFF chunks in order and returns at the first data chunk. A fmt chunk must come before
// it, because the data branch needs channels greater than 0. The result is false on any encoding
// other than 16, 24 or 32-bit PCM or 32-bit float, and false when the rate is 0.
bool readWav (const juce::File& file, Wav& wav)
{
    juce::MemoryBlock data;
    if (! file.loadFileAsData (data) || data.getSize() < 12)
        return false;

    const auto* bytes = static_cast<const juce::uint8*> (data.getData());
    const size_t size = data.getSize();
    if (memcmp (bytes, "RIFF", 4) != 0 || memcmp (bytes + 8, "WAVE", 4) != 0)
        return false;

    int format = 0, channels = 0, bits = 0;
    for (size_t pos = 12; pos + 8 <= size;)
    {
        const auto chunkSize = (size_t) juce::ByteOrder::littleEndianInt (bytes + pos + 4);
        const auto* body = bytes + pos + 8;
        // Clamps a chunk that claims more bytes than the file holds, so a truncated file is read
        // only as far as it goes.
        const size_t available = juce::jmin (chunkSize, size - pos - 8);

        if (memcmp (bytes + pos, "fmt ", 4) == 0 && available >= 16)
        {
            format = juce::ByteOrder::littleEndianShort (body);
            channels = juce::ByteOrder::littleEndianShort (body + 2);
            wav.rate = juce::ByteOrder::littleEndianInt (body + 4);
            bits = juce::ByteOrder::littleEndianShort (body + 14);
            if (format == 0xfffe && available >= 26) // extensible: the sub-format's first word
                format = juce::ByteOrder::littleEndianShort (body + 24);
        }
        else if (memcmp (bytes + pos, "data", 4) == 0 && channels > 0 && bits % 8 == 0 && bits > 0)
        {
            // For example, 2 channels at 24 bits give 6-byte frames. Only the first 3 bytes of
            // each frame are decoded, and a partial last frame is dropped.
            const size_t frameBytes = (size_t) (channels * bits / 8);
            for (size_t f = 0; (f + 1) * frameBytes <= available; ++f)
            {
                const auto* s = body + f * frameBytes;
                float v = 0.0f;
                if (format == 3 && bits == 32)
                {
                    const auto word = (juce::uint32) juce::ByteOrder::littleEndianInt (s);
                    std::memcpy (&v, &word, sizeof (v));
                }
                else if (format == 1 && bits == 16)
                    v = (float) (juce::int16) juce::ByteOrder::littleEndianShort (s) / 32768.0f;
                else if (format == 1 && bits == 24)
                    v = (float) juce::ByteOrder::littleEndian24Bit (s) / 8388608.0f;
                else if (format == 1 && bits == 32)
                    v = (float) (double (juce::ByteOrder::littleEndianInt (s)) / 2147483648.0);
                else
                    return false;
                wav.samples.push_back (v);
            }
            return wav.rate > 0.0;
        }
        // RIFF pads odd-sized chunks with one byte, so a 7-byte chunk advances by 8 + 7 + 1 = 16.
        pos += 8 + chunkSize + (chunkSize & 1);
    }
    return false;
}

// Fundamental of the loudest half second by autocorrelation (40 Hz .. 2 kHz), with parabolic
// refinement of the peak.
double estimatePitch (const Wav& wav)
{
    const auto& x = wav.samples;
    // At 48 kHz the window is 24000 samples, and the file must hold at least 48000 samples, or the
    // pitch is reported as 0.
    const size_t window = (size_t) (wav.rate * 0.5);
    if (x.size() < 2 * window)
        return 0.0;

    size_t bestStart = 0;
    double bestEnergy = -1.0;
    // Windows overlap, stepping a quarter window (6000 samples at 48 kHz). The first of equally
    // loud windows wins, because the comparison is strict.
    for (size_t start = 0; start + window <= x.size(); start += window / 4)
    {
        double energy = 0.0;
        for (size_t i = start; i < start + window; ++i)
            energy += (double) x[i] * x[i];
        if (energy > bestEnergy)
            bestEnergy = energy, bestStart = start;
    }

    // At 48 kHz the lags run from 24 (2 kHz) to 1200 (40 Hz) samples.
    const auto minLag = (size_t) (wav.rate / 2000.0), maxLag = (size_t) (wav.rate / 40.0);
    const size_t n = juce::jmin (window, x.size() - bestStart - maxLag - 2);
    // Two lags beyond maxLag are kept, so r[lag + 1] exists at the last lag tested.
    std::vector<double> r (maxLag + 2, 0.0);
    for (size_t lag = 0; lag < r.size(); ++lag)
        for (size_t i = 0; i < n; ++i)
            r[lag] += (double) x[bestStart + i] * x[bestStart + i + lag];

    // The first lag whose correlation comes within 90 % of the best: avoids octave errors.
    double best = 0.0;
    for (size_t lag = minLag; lag <= maxLag; ++lag)
        best = juce::jmax (best, r[lag]);
    for (size_t lag = minLag; lag <= maxLag; ++lag)
        if (r[lag] >= 0.9 * best && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1])
        {
            const double a = r[lag - 1], b = r[lag], c = r[lag + 1];
            const double denominator = a - 2.0 * b + c;
            // Vertex of the parabola through the three neighbours. For a = 1, b = 2, c = 1.5 the
            // denominator is -1.5 and the shift is 0.5 · -0.5 / -1.5 ≈ 0.167, so lag 100 becomes
            // 100.167.
            const double shift = denominator != 0.0 ? 0.5 * (a - c) / denominator : 0.0;
            return wav.rate / ((double) lag + shift);
        }
    // Reached only when no lag is both a local maximum and within 90 % of the best, for example on
    // silence where every correlation is 0 and best stays 0.
    return 0.0;
}

// Exits with 2 when the file cannot be decoded. Otherwise it prints the RMS and absolute peak over
// all first-channel samples, not just the analysed window.
int pitch (const juce::File& file)
{
    Wav wav;
    if (! readWav (file, wav))
    {
        std::fprintf (stderr, "cannot read %s\n", file.getFullPathName().toRawUTF8());
        return 2;
    }
    double sum = 0.0, peak = 0.0;
    for (float v : wav.samples)
        sum += (double) v * v, peak = juce::jmax (peak, (double) std::abs (v));
    const double rms = wav.samples.empty() ? 0.0 : std::sqrt (sum / (double) wav.samples.size());
    std::printf ("rms=%.6f peak=%.6f pitch=%.2f\n", rms, peak, estimatePitch (wav));
    return 0;
}

// Exits with 2 when the settings are not XML, with 1 when the block or attribute is absent or
// malformed, and with 0 after printing the value.
int state (const juce::File& settings, const juce::String& attribute)
{
    const auto xml = juce::parseXML (settings);
    if (xml == nullptr)
        return 2;

    juce::String encoded;
    // When several VALUE elements are named filterState, the last one wins.
    for (auto* value : xml->getChildWithTagNameIterator ("VALUE"))
        if (value->getStringAttribute ("name") == "filterState")
            encoded = value->getStringAttribute ("val");

    juce::MemoryBlock block;
    if (encoded.isEmpty() || ! block.fromBase64Encoding (encoded) || block.getSize() < 8)
        return 1;

    // The processor's block: magic "VC2!", a 32-bit size, then the XML text.
    const auto* bytes = static_cast<const char*> (block.getData());
    if (juce::ByteOrder::littleEndianInt (bytes) != 0x21324356)
        return 1;
    // The stored size is trusted only up to the bytes actually present after the 8-byte header.
    const auto length = juce::jmin ((size_t) juce::ByteOrder::littleEndianInt (bytes + 4), block.getSize() - 8);
    const auto bank = juce::parseXML (juce::String::fromUTF8 (bytes + 8, (int) length));
    if (bank == nullptr)
        return 1;

    // Program 0 is taken as the first child of the bank's first child element, whatever their tag
    // names.
    const auto* programs = bank->getFirstChildElement();
    const auto* program = programs != nullptr ? programs->getFirstChildElement() : nullptr;
    if (program == nullptr || ! program->hasAttribute (attribute))
        return 1;
    std::printf ("%s\n", program->getStringAttribute (attribute).toRawUTF8());
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    // Relative paths are resolved against the current directory. Any other argument count falls
    // through to the usage message with exit code 2.
    const juce::String command = argc > 1 ? argv[1] : "";
    if (command == "pitch" && argc == 3)
        return pitch (juce::File (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2])));
    if (command == "state" && argc == 4)
        return state (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]), argv[3]);

    std::fprintf (stderr, "usage: tamo_e2e_probe pitch <file.wav> | state <settings> <attribute>\n");
    return 2;
}
