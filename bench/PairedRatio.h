// The ratio of two timings made side by side, in the same iterations of one
// benchmark, so that both meet the same load of a shared machine: the ratio
// of the totals and the median of the per-iteration ratios, as counters.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

namespace bench {

class PairedRatio {
public:
    // One iteration's measure of the subject and of its peer (seconds, or
    // anything proportional to them).
    void Add(double subject, double peer)
    {
        m_subject += subject;
        m_peer += peer;
        if (peer > 0)
            m_ratios.push_back(subject / peer);
    }
    // `name` and `name`_median, when there was a pair.
    void Report(benchmark::State& state, const std::string& name)
    {
        if (m_peer <= 0 || m_ratios.empty())
            return;
        state.counters[name] = m_subject / m_peer;
        std::sort(m_ratios.begin(), m_ratios.end());
        state.counters[name + "_median"] = m_ratios[m_ratios.size() / 2];
    }

private:
    double m_subject = 0;
    double m_peer = 0;
    std::vector<double> m_ratios;
};

} // namespace bench
