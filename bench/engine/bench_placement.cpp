// What the check of where the observed field lies costs the misfit shown at
// every redraw of the calculated map: the misfit of a 120 x 90 field alone
// and with the check before it (the field on other nodes, agreed to: the
// longest path), side by side in one run, then their ratio.
#include "common/placement.h"
#include "engine/field_stats.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>

namespace {

const std::vector<double> kModel{120, 90, 609431, 609431 + 47 * 119, 5399154, 5399154 + 70 * 89};
const std::vector<double> kField{120, 90, 610012, 610012 + 50 * 119, 5400037, 5400037 + 50 * 89};

field2D field(double phase)
{
    field2D f(90, std::vector<double>(120));
    for (int j = 0; j < 90; ++j)
        for (int i = 0; i < 120; ++i)
            f[j][i] = 10 * std::sin(0.1 * i + phase) * std::cos(0.07 * j);
    return f;
}

void BM_misfit(benchmark::State& state)
{
    const BlankedMap observed(field(0), kNoBlankNodes);
    const field2D calculated = field(0.2);
    for (auto _ : state)
        benchmark::DoNotOptimize(field_misfit(observed, calculated).rms);
}

void BM_misfit_after_placement_check(benchmark::State& state)
{
    const BlankedMap observed(field(0), kNoBlankNodes);
    const field2D calculated = field(0.2);
    placement::Agreements agreed;
    agreed.agree(placement::Placed::Horizons, kField, kModel);
    agreed.agree(placement::Placed::ObservedField, kField, kModel);
    for (auto _ : state) {
        const bool allowed = agreed.allows(placement::Placed::ObservedField, kField, kModel);
        benchmark::DoNotOptimize(allowed);
        if (allowed)
            benchmark::DoNotOptimize(field_misfit(observed, calculated).rms);
    }
}

void BM_placement_check_alone(benchmark::State& state)
{
    placement::Agreements agreed;
    agreed.agree(placement::Placed::ObservedField, kField, kModel);
    for (auto _ : state)
        benchmark::DoNotOptimize(agreed.allows(placement::Placed::ObservedField, kField, kModel));
}

}  // namespace

BENCHMARK(BM_misfit);
BENCHMARK(BM_misfit_after_placement_check);
BENCHMARK(BM_placement_check_alone);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    struct Collect : benchmark::ConsoleReporter {
        std::map<std::string, double> ns;
        void ReportRuns(const std::vector<Run>& runs) override
        {
            for (const Run& r : runs)
                ns[r.benchmark_name()] = r.GetAdjustedRealTime();
            ConsoleReporter::ReportRuns(runs);
        }
    } reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The medians when the runs were repeated, else the single runs.
    auto time = [&reporter](const std::string& name) {
        const auto median = reporter.ns.find(name + "_median");
        return median != reporter.ns.end() ? median->second : reporter.ns[name];
    };
    const double alone = time("BM_misfit"), checked = time("BM_misfit_after_placement_check");
    if (alone > 0)
        std::printf("misfit with the check / misfit alone: %.3f\n", checked / alone);
    return 0;
}
