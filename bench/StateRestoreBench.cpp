// A state restore on the message thread: the blob unwrapped, parsed, upgraded and handed to the
// parameters, for the processor's own state and for blobs at the size cap shaped to cost a reader
// that is not linear the square of their size.

#include "processor/TarnwickProcessor.h"
#include "tests/support/CapShapes.h"
#include "tests/support/HostileInput.h"

#include <benchmark/benchmark.h>

namespace
{
void restore (benchmark::State& state, const juce::MemoryBlock& blob)
{
    juce::ScopedJuceInitialiser_GUI juce;
    TarnwickProcessor processor;
    for (auto _ : state)
        processor.setStateInformation (blob.getData(), (int) blob.getSize());
    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) blob.getSize());
}

void restoreOwnState (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    TarnwickProcessor source;
    juce::MemoryBlock blob;
    source.getStateInformation (blob);
    restore (state, blob);
}

void restoreBlobAtTheCap (benchmark::State& state)
{
    const auto shapes = vltn::test::stateShapesAtCap();
    const auto& shape = shapes.at ((size_t) state.range (0));
    state.SetLabel (shape.label);
    restore (state, vltn::test::wrappedState (shape.text));
}
} // namespace

BENCHMARK (restoreOwnState)->Unit (benchmark::kMillisecond);
BENCHMARK (restoreBlobAtTheCap)->DenseRange (0, 4)->Unit (benchmark::kMillisecond);
