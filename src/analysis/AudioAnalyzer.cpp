/*
 * Turns the sound of a media file into band levels, spectra and beat times at 60 analysis frames
 * per second. Decoded frames pass through FrameCollector, which resamples them to mono and appends
 * the bands of each window to one shared AnalysisResult. When reading ends, postProcess picks the
 * beats from the still raw low band, then smooths, advances and scales the series in place, so it
 * may run only once per result. process does this for a queued request and emits the outcome
 * unless it was aborted.
 */
#include "analysis/AudioAnalyzer.h"

#include "analysis/AudioFrameAnalyzer.h"
#include "analysis/AudioFrameReader.h"
#include "playback/FrameResampler.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kRate = 48000;
// One hop is 800 / 48000 = 1/60 second, the same as kFramePeriod. The rate, the hop and the period
// must change together, or beat times drift from the series.
constexpr int kHop = 800;
constexpr int kAdvanceFrames = 5;
constexpr double kFramePeriod = 1.0 / 60.0;
// Equals kAdvanceFrames in seconds, 5 / 60, so beats and series move earlier by the same amount.
constexpr double kBeatShift = 0.0833;
constexpr float kFloor = 0.0001f;

// Gathers resampled samples and cuts them into overlapping analysis windows.
class FrameCollector {
public:
    explicit FrameCollector(AudioAnalyzer::AnalysisResult& result) : m_result(result) {}

    bool isValid() const { return m_frames.isValid(); }

    // A frame of a form nothing converts is skipped.
    bool convert(const AVFrame* frame) {
        if (!m_resampler.prepare(frame))
            return false;
        const int capacity = m_resampler.capacityFor(frame->nb_samples);
        if (capacity <= 0)
            return true;
        const size_t old = m_samples.size();
        // Grows the buffer to the most the resampler may produce, then cuts it back to what came.
        // The output pointer is taken after the resize, which may move the samples.
        m_samples.resize(old + size_t(capacity));
        auto* out = reinterpret_cast<uint8_t*>(m_samples.data() + old);
        const int produced = m_resampler.convert(frame, &out, capacity);
        m_samples.resize(old + size_t(std::max(0, produced)));
        if (produced > 0)
            analyzeFullWindows();
        return produced >= 0;
    }

private:
    // Analyses every full window and keeps the rest for the next frame. With a window of W and W +
    // 1700 samples, windows start at 0, 800 and 1600, then 2400 samples are dropped. This relies
    // on W being at least one hop, or the erase would pass the end.
    void analyzeFullWindows() {
        size_t offset = 0;
        while (m_samples.size() - offset >= size_t(AudioFrameAnalyzer::kWindow)) {
            const AudioFrameBands bands = m_frames.analyze(m_samples.data() + offset);
            m_result.eLow.push_back(bands.low);
            m_result.eMid.push_back(bands.mid);
            m_result.eHigh.push_back(bands.high);
            m_result.spectrum.emplace_back(bands.spectrum.begin(), bands.spectrum.end());
            offset += kHop;
        }
        m_samples.erase(m_samples.begin(), m_samples.begin() + std::ptrdiff_t(offset));
    }

    AudioAnalyzer::AnalysisResult& m_result;
    AudioFrameAnalyzer m_frames;
    FrameResampler m_resampler{AV_SAMPLE_FMT_FLT, 1, kRate};
    std::vector<float> m_samples;
};

// Each value becomes 70% of the previous output and 30% of itself. Starting from the first value
// avoids a ramp up from zero: 1, 0 becomes 1, 0.7.
void smooth(std::vector<float>& series) {
    if (series.empty())
        return;
    float previous = series.front();
    for (float& x : series) {
        previous = 0.7f * previous + 0.3f * x;
        x = previous;
    }
}

// Drops the first five entries and repeats the last one five times, so the length still matches
// the other series. Series of five entries or fewer stay as they are.
template <typename T> void advance(std::vector<T>& series) {
    if (series.size() <= size_t(kAdvanceFrames))
        return;
    series.erase(series.begin(), series.begin() + kAdvanceFrames);
    const T last = series.back();
    series.insert(series.end(), kAdvanceFrames, last);
}

void normalise(std::vector<float>& series) {
    // Starting at the floor keeps silence from dividing by zero.
    float peak = kFloor;
    for (float x : series)
        peak = std::max(peak, x);
    for (float& x : series)
        x /= peak;
}

void smoothSpectrum(std::vector<std::vector<float>>& spectrum) {
    if (spectrum.empty())
        return;
    for (int band = 0; band < AudioFrameAnalyzer::kBands; ++band) {
        float previous = spectrum.front()[band];
        for (auto& entry : spectrum) {
            previous = 0.7f * previous + 0.3f * entry[band];
            entry[band] = previous;
        }
    }
}

void normaliseSpectrum(std::vector<std::vector<float>>& spectrum) {
    // One peak serves all bands, which preserves their strength relative to each other.
    float peak = kFloor;
    for (const auto& entry : spectrum)
        for (float x : entry)
            peak = std::max(peak, x);
    for (auto& entry : spectrum)
        for (float& x : entry)
            x /= peak;
}

} // namespace

void AudioAnalyzer::process(const MediaFileRequest& request) {
    // An aborted run may return a partial result, so the flag is checked again before emitting. A
    // file that cannot be opened still emits, with empty series.
    const AnalysisResult r = analyzeBeats(request.path, &abortFlag());
    if (!abortFlag())
        emit analysisReady(request.mediaId, r.beatMarkers, r.eLow, r.eMid, r.eHigh, r.spectrum, request.path);
}

AudioAnalyzer::AnalysisResult AudioAnalyzer::analyzeBeats(const QString& path,
                                                          const std::atomic_bool* abort) {
    AudioFrameReader reader(path);
    if (!reader.isOpen())
        return {};
    AnalysisResult result;
    FrameCollector collector(result);
    if (!collector.isValid())
        return {};
    reader.readAll([&collector](const AVFrame* frame) { collector.convert(frame); }, abort);
    postProcess(result);
    return result;
}

std::vector<double> AudioAnalyzer::pickBeats(const std::vector<float>& rawLow) {
    const int n = int(rawLow.size());
    float level = kFloor;
    for (float x : rawLow)
        level = std::max(level, x);
    std::vector<float> flux(size_t(n), 0.0f);
    // Only rises count. flux[0] stays 0, so the first frame can never be a beat.
    for (int i = 1; i < n; ++i)
        flux[i] = std::max(0.0f, rawLow[i] - rawLow[i - 1]);

    std::vector<double> beats;
    double last = -1.0;
    for (int i = 0; i < n; ++i) {
        const int lo = std::max(0, i - 15);
        const int hi = std::min(n - 1, i + 15);
        float sum = 0.0f;
        for (int j = lo; j <= hi; ++j)
            sum += flux[j];
        // The mean spans up to 31 frames, about half a second, and is divided by the frames really
        // there, so the ends are not biased.
        const float mean = sum / float(hi - lo + 1);
        // A beat must stand out from its surroundings and be loud enough for the whole file. At
        // level 1, a lone jump from 0 to 0.5 has a mean of 0.016 and a threshold of about 0.044,
        // so it passes.
        if (!(flux[i] > 1.5f * mean + 0.02f * level && rawLow[i] > 0.15f * level))
            continue;
        bool localPeak = true;
        // Equal neighbours both pass this test; the gap check below then drops the later one.
        for (int j = std::max(0, i - 2); j <= std::min(n - 1, i + 2); ++j)
            localPeak = localPeak && !(flux[j] > flux[i]);
        if (!localPeak)
            continue;
        const double t = i * kFramePeriod;
        // Beats five frames apart (0.083 s) are both kept, four apart (0.067 s) are not. The start
        // value of -1 lets the earliest beat through.
        if (t - last > 0.08) {
            beats.push_back(t);
            last = t;
        }
    }
    return beats;
}

void AudioAnalyzer::postProcess(AnalysisResult& result) {
    // Has to come first: smoothing would flatten the sudden rises that pickBeats looks for.
    result.beatMarkers = pickBeats(result.eLow);
    for (auto* series : {&result.eLow, &result.eMid, &result.eHigh})
        smooth(*series);
    smoothSpectrum(result.spectrum);
    for (auto* series : {&result.eLow, &result.eMid, &result.eHigh})
        advance(*series);
    advance(result.spectrum);
    for (double& t : result.beatMarkers)
        t = std::max(0.0, t - kBeatShift);
    // Scaling follows the advance, so the peak is taken from the entries that remain and not from
    // the dropped ones.
    for (auto* series : {&result.eLow, &result.eMid, &result.eHigh})
        normalise(*series);
    normaliseSpectrum(result.spectrum);
}
