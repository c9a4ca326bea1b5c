// The engine's math beside the same operations done with glm, in one run.
// After the run a summary gives engine time / glm time per operation.
#include "bench/PairedRatio.h"
#include "engine/core/KeyFrameList.h"
#include "engine/math/Math.h"
#include "engine/model/AnimationController.h"

#include <benchmark/benchmark.h>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// Fixed pseudo-random inputs are built once, in an engine form and a glm form holding the same
// numbers, and the paired benchmarks run one operation on each side over them. Inputs live in
// function-local statics, and each benchmark fetches them before its timed loop so that building
// them is not measured. Pairs are tied together by name alone: the reporter stores each
// benchmark's time under its function name, and after the run the summary matches names ending in
// _Qen with those ending in _Glm. The pose slerp benchmark stands apart, timing both sides itself
// and reporting a ratio counter.
constexpr int kSamples = 64; // inputs cycle, so nothing folds to a constant

// The result depends on i alone and stays within -0.5 to 0.5, so every run sees the same inputs;
// the ranges of the values below follow from that bound.
float Noise(int i) { return std::sin(static_cast<float>(i) * 12.9898f) * 0.5f; }

struct MatrixInputs {
    Matrix4 qen[kSamples];
    glm::mat4 glm[kSamples];
    MatrixInputs()
    {
        for (int i = 0; i < kSamples; ++i) {
            const Vec3 r(Noise(i) * 360.0f, Noise(i + 100) * 360.0f, Noise(i + 200) * 360.0f);
            // Scales fall between 0.5 and 1.5, never near zero, which keeps every matrix
            // invertible for the inverse benchmarks.
            const Vec3 s(1.0f + Noise(i + 300), 1.0f + Noise(i + 400), 1.0f + Noise(i + 500));
            Matrix4 m;
            m.SetScaling(&s);
            m.MultiplyInPlace(Matrix4().SetRotation(&r));
            // The translation is written straight into elements 12 to 14 after the product, so
            // neither scale nor rotation affects it.
            m.m[12] = Noise(i + 600) * 10.0f;
            m.m[13] = Noise(i + 700) * 10.0f;
            m.m[14] = Noise(i + 800) * 10.0f;
            qen[i] = m;
            // The same numbers; glm's own layout does not matter for speed.
            for (int k = 0; k < 16; ++k)
                glm[i][k / 4][k % 4] = m.m[k];
        }
    }
};
const MatrixInputs& Matrices()
{
    static const MatrixInputs inputs;
    return inputs;
}

struct QuatInputs {
    Quaternion qen[kSamples];
    glm::quat glm[kSamples];
    float t[kSamples];
    QuatInputs()
    {
        for (int i = 0; i < kSamples; ++i) {
            // Blend factors run from 0.05 to 0.95, so no slerp is asked for an exact end point.
            t[i] = 0.5f + Noise(i + 50) * 0.9f;
            const float h = Noise(i) * 3.0f;
            // The x part is at least 0.1 before normalising, so the axis can't have zero length.
            glm::vec3 axis = glm::normalize(glm::vec3(Noise(i + 1) + 0.6f, Noise(i + 2), Noise(i + 3) + 0.1f));
            // With h between -1.5 and 1.5 and a unit axis, this is a unit quaternion whose w stays
            // above zero.
            qen[i] = Quaternion(axis.x * std::sin(h), axis.y * std::sin(h), axis.z * std::sin(h), std::cos(h));
            // glm's constructor takes w first, while the engine's takes it last; copying the
            // arguments in the same order would give a different rotation.
            glm[i] = glm::quat(qen[i].w, qen[i].x, qen[i].y, qen[i].z);
        }
    }
};
const QuatInputs& Quats()
{
    static const QuatInputs inputs;
    return inputs;
}

void BM_Matrix4Multiply_Qen(benchmark::State& state)
{
    const auto& in = Matrices();
    int i = 0;
    for (auto _ : state) {
        // The mask wraps the index only because kSamples is a power of two: at i = 60 the second
        // operand is (60 + 7) & 63 = 3. The glm version must use the same offsets to multiply the
        // same pairs.
        Matrix4 r = in.qen[i & (kSamples - 1)].Multiply(in.qen[(i + 7) & (kSamples - 1)]);
        benchmark::DoNotOptimize(r);
        ++i;
    }
}
void BM_Matrix4Multiply_Glm(benchmark::State& state)
{
    const auto& in = Matrices();
    int i = 0;
    for (auto _ : state) {
        glm::mat4 r = in.glm[i & (kSamples - 1)] * in.glm[(i + 7) & (kSamples - 1)];
        benchmark::DoNotOptimize(r);
        ++i;
    }
}

void BM_Matrix4Inverse_Qen(benchmark::State& state)
{
    const auto& in = Matrices();
    int i = 0;
    for (auto _ : state) {
        Matrix4 r = in.qen[i & (kSamples - 1)].Inverse();
        benchmark::DoNotOptimize(r);
        ++i;
    }
}
void BM_Matrix4Inverse_Glm(benchmark::State& state)
{
    const auto& in = Matrices();
    int i = 0;
    for (auto _ : state) {
        glm::mat4 r = glm::inverse(in.glm[i & (kSamples - 1)]);
        benchmark::DoNotOptimize(r);
        ++i;
    }
}

void BM_QuaternionSlerp_Qen(benchmark::State& state)
{
    const auto& in = Quats();
    int i = 0;
    for (auto _ : state) {
        Quaternion r;
        r.Slerp(&in.qen[i & (kSamples - 1)], &in.qen[(i + 5) & (kSamples - 1)], in.t[(i + 3) & (kSamples - 1)]);
        benchmark::DoNotOptimize(r);
        ++i;
    }
}
void BM_QuaternionSlerp_Glm(benchmark::State& state)
{
    const auto& in = Quats();
    int i = 0;
    for (auto _ : state) {
        glm::quat r =
            glm::slerp(in.glm[i & (kSamples - 1)], in.glm[(i + 5) & (kSamples - 1)], in.t[(i + 3) & (kSamples - 1)]);
        benchmark::DoNotOptimize(r);
        ++i;
    }
}

// A batch of slerps with one of the two functions, the result kept.
template <typename Slerp>
double TimeSlerps(int start, Slerp slerp)
{
    // 512 calls are eight full passes over the 64 inputs, so whatever the start, a batch does the
    // same set of slerps, and the two clock reads are spread over many calls.
    constexpr int kBatch = 512;
    using Clock = std::chrono::steady_clock;
    const auto t0 = Clock::now();
    for (int i = start; i < start + kBatch; ++i)
        slerp(i & (kSamples - 1), (i + 5) & (kSamples - 1), (i + 3) & (kSamples - 1));
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// The slerp that blends drawn poses (between keys and between animations)
// beside glm's, batch against batch in one loop, taking turns at going
// first: the ratio to read on a shared machine. /exact:1 is
// Quaternion::Slerp on the race's own trig instead.
void BM_PoseSlerpBesideGlm(benchmark::State& state)
{
    const auto& in = Quats();
    const bool exact = state.range(0) != 0;
    auto engine = [&](int a, int b, int t) {
        Quaternion r;
        if (exact)
            r.Slerp(&in.qen[a], &in.qen[b], in.t[t]);
        else
            SlerpQuaternionKeys(&in.qen[a], &in.qen[b], in.t[t], &r);
        benchmark::DoNotOptimize(r);
    };
    auto glmSlerp = [&](int a, int b, int t) {
        glm::quat r = glm::slerp(in.glm[a], in.glm[b], in.t[t]);
        benchmark::DoNotOptimize(r);
    };
    bench::PairedRatio ratio;
    bool engineFirst = true;
    int i = 0;
    for (auto _ : state) {
        double e = 0, g = 0;
        if (engineFirst) {
            e = TimeSlerps(i, engine);
            g = TimeSlerps(i, glmSlerp);
        } else {
            g = TimeSlerps(i, glmSlerp);
            e = TimeSlerps(i, engine);
        }
        ratio.Add(e, g);
        engineFirst = !engineFirst;
        // Both batches of a pair have used the same start; moving it here only changes the order
        // of inputs for the next pair.
        i += 7;
    }
    ratio.Report(state, "engine_vs_glm");
}
BENCHMARK(BM_PoseSlerpBesideGlm)->ArgName("exact")->Arg(0)->Arg(1);

void BM_Vec3Normalize_Qen(benchmark::State& state)
{
    const auto& in = Matrices();
    int i = 0;
    for (auto _ : state) {
        const float* m = in.qen[i & (kSamples - 1)].m;
        Vec3 r = Vec3(m[0], m[5], m[13]).Normalized();
        benchmark::DoNotOptimize(r);
        ++i;
    }
}
void BM_Vec3Normalize_Glm(benchmark::State& state)
{
    const auto& in = Matrices();
    int i = 0;
    for (auto _ : state) {
        // The floats come from the engine's matrices here too, so both sides normalise identical
        // vectors and pay for the same loads.
        const float* m = in.qen[i & (kSamples - 1)].m;
        glm::vec3 r = glm::normalize(glm::vec3(m[0], m[5], m[13]));
        benchmark::DoNotOptimize(r);
        ++i;
    }
}

constexpr int kKeys = 1000;

CKeyFrameList<Vec3>& QenTrack()
{
    static CKeyFrameList<Vec3> track;
    // Filled only while empty, so later calls, including the library's repeated runs of a
    // benchmark, reuse the same 1,000 keys at times 0 to 499.5.
    if (track.GetCount() == 0)
        for (int k = 0; k < kKeys; ++k)
            track.Add(KeyFrame<Vec3>{static_cast<float>(k) * 0.5f, Noise(k) * 0.5f,
                                     Vec3(Noise(k + 1), Noise(k + 2), Noise(k + 3))});
    return track;
}

struct GlmKey {
    float time;
    float ease;
    glm::vec3 value;
};
const std::vector<GlmKey>& GlmTrack()
{
    static std::vector<GlmKey> keys;
    if (keys.empty())
        for (int k = 0; k < kKeys; ++k)
            keys.push_back({static_cast<float>(k) * 0.5f, Noise(k) * 0.5f,
                            glm::vec3(Noise(k + 1), Noise(k + 2), Noise(k + 3))});
    return keys;
}

// The same rule as the track: hold before the first and after the last key,
// otherwise the first key at or after x, eased from the one before.
glm::vec3 GlmEvaluate(const std::vector<GlmKey>& keys, float x)
{
    // The keys must not be empty and must be in rising time order. Times past the end are dealt
    // with first, so the scan below finds a segment for any other ordinary number.
    if (x > keys.back().time)
        return keys.back().value;
    if (keys[0].time >= x)
        return keys[0].value;
    for (std::size_t i = 1; i < keys.size(); ++i) {
        if (x == keys[i].time)
            return keys[i].value;
        if (x < keys[i].time) {
            const GlmKey& a = keys[i - 1];
            // Getting here means x is later than key i - 1 and earlier than key i, so the divisor
            // is positive.
            const float t = (x - a.time) / (keys[i].time - a.time);
            // The curve is 0 at t = 0 and 1 at t = 1 whatever the ease; an ease of 0.2 at t = 0.5
            // gives 0.8 * 0.5 + 0.2 * 0.25 = 0.45.
            const float f = (1.0f - a.ease) * t + a.ease * t * t;
            return glm::mix(a.value, keys[i].value, f);
        }
    }
    // Only a NaN time gets this far, since it fails every comparison above.
    return glm::vec3(0.0f);
}

// Times spread over the whole track.
float TrackTime(int i) { return static_cast<float>((i * 7919) % (kKeys * 2)) * 0.25f + 0.1f; }

void BM_KeyTrackEvaluate_Qen(benchmark::State& state)
{
    const auto& track = QenTrack();
    int i = 0;
    for (auto _ : state) {
        Vec3 r;
        // The mask cycles through 1,024 different times. For i = 1, 7919 % 2000 = 1919 gives about
        // 479.85, between the keys at 479.5 and 480; i = 321 gives about 499.85, past the last
        // key.
        track.Evaluate(TrackTime(i & 1023), &r, 0, nullptr);
        benchmark::DoNotOptimize(r);
        ++i;
    }
}
void BM_KeyTrackEvaluate_Glm(benchmark::State& state)
{
    const auto& keys = GlmTrack();
    int i = 0;
    for (auto _ : state) {
        glm::vec3 r = GlmEvaluate(keys, TrackTime(i & 1023));
        benchmark::DoNotOptimize(r);
        ++i;
    }
}

// A new pair needs the same name with the two suffixes, or the summary leaves it out.
BENCHMARK(BM_Matrix4Multiply_Qen);
BENCHMARK(BM_Matrix4Multiply_Glm);
BENCHMARK(BM_Matrix4Inverse_Qen);
BENCHMARK(BM_Matrix4Inverse_Glm);
BENCHMARK(BM_QuaternionSlerp_Qen);
BENCHMARK(BM_QuaternionSlerp_Glm);
BENCHMARK(BM_Vec3Normalize_Qen);
BENCHMARK(BM_Vec3Normalize_Glm);
BENCHMARK(BM_KeyTrackEvaluate_Qen);
BENCHMARK(BM_KeyTrackEvaluate_Glm);

// Console output as usual, and the times kept for the summary.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // With repetitions, the aggregates arrive after the single runs, so the median overwrites the
    // last repetition's time. The key leaves out arguments, so variants of one benchmark would
    // share an entry.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration || r.aggregate_name == "median")
                m_times[r.run_name.function_name] = r.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }

    void PrintSummary() const
    {
        std::printf("\n%-22s %12s %12s %8s\n", "operation", "engine ns", "glm ns", "ratio");
        for (const auto& [name, qen] : m_times) {
            const std::string suffix = "_Qen";
            // The length test comes first because the subtraction is unsigned and would wrap for a
            // shorter name.
            if (name.size() < suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
                continue;
            const std::string base = name.substr(0, name.size() - suffix.size());
            const auto glm = m_times.find(base + "_Glm");
            // A side left out by a benchmark filter has no entry, and a zero time can't be divided
            // by; either way the row is dropped.
            if (glm == m_times.end() || glm->second <= 0.0)
                continue;
            const double ratio = qen / glm->second;
            // substr(3) drops the BM_ prefix, which every paired name must have. Times of 12 and 8
            // print as 1.50x with the mark; exactly 1.25 prints without it.
            std::printf("%-22s %12.2f %12.2f %7.2fx%s\n", base.substr(3).c_str(), qen, glm->second, ratio,
                        ratio > 1.25 ? "  (over 1.25x)" : "");
        }
    }

private:
    std::map<std::string, double> m_times;
};

} // namespace

int main(int argc, char** argv)
{
    // Initialize takes the library's own flags out of argv, so whatever remains is unknown and
    // ends the program before anything runs.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The summary reads times that exist only once the run above has passed through this same
    // reporter.
    reporter.PrintSummary();
    benchmark::Shutdown();
    return 0;
}
