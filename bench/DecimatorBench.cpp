#include "engine/Decimator.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

// The decimators per host sample, one channel, 512 host samples per call. Arg: the factor.
namespace
{
void decimator (benchmark::State& state)
{
    const int factor = (int) state.range (0);
    constexpr int numOut = 512;
    std::vector<float> in ((size_t) (numOut * factor)), out ((size_t) numOut);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = 0.5f * std::sin (0.01f * (float) i);

    vltn::Decimator d;
    d.setFactor (factor);
    for (auto _ : state)
    {
        d.process (in.data(), out.data(), numOut);
        benchmark::DoNotOptimize (out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations() * numOut);
}
} // namespace

BENCHMARK (decimator)->Arg (4)->Arg (2)->Arg (1);
