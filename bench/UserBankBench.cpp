// Start-up's read of the user bank: the folder listed, every preset file read, parsed and sorted,
// as the first use of the bank does while the processor loads its default preset. HOME is a
// temporary folder, so the user's own presets are never read.

#include "presets/LibraryFolder.h"
#include "presets/UserPresets.h"
#include "tests/support/CapShapes.h"

#include <benchmark/benchmark.h>

namespace
{
juce::File userFolder() { return vltn::libraryFolder().getChildFile ("User"); }

void fillWithSavedPresets (int count)
{
    vltn::libraryFolder().deleteRecursively();
    vltn::UserBank bank;
    std::vector<float> values = vltn::getFactoryPresets()[0].values;
    for (int i = 0; i < count; ++i)
    {
        values[16] = (float) i / (float) count;
        bank.save ("Preset " + juce::String (i), values);
    }
}

void fillWithOneFileOfEachCapShape()
{
    vltn::libraryFolder().deleteRecursively();
    userFolder().createDirectory();
    for (const auto& shape : vltn::test::presetShapesAtCap())
        userFolder()
            .getChildFile (juce::String (shape.label) + ".veltane")
            .replaceWithData (shape.text.data(), shape.text.size());
}

void readBank (benchmark::State& state, size_t expected)
{
    for (auto _ : state)
    {
        const vltn::UserBank bank;
        if (bank.presets().size() != expected)
            state.SkipWithError ("the bank did not read what the folder holds");
        benchmark::DoNotOptimize (bank.presets().data());
    }
}

void startWith5000Presets (benchmark::State& state)
{
    fillWithSavedPresets (5000);
    readBank (state, 5000);
}

// The two files beyond what a preset holds are refused, the other two read.
void startWithOnePresetAtEachCap (benchmark::State& state)
{
    fillWithOneFileOfEachCapShape();
    readBank (state, 2);
}
} // namespace

BENCHMARK (startWith5000Presets)->Unit (benchmark::kMillisecond);
BENCHMARK (startWithOnePresetAtEachCap)->Unit (benchmark::kMillisecond);
