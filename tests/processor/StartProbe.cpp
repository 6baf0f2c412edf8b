// Starts the processor as the application does, in whatever HOME it is given, then saves a user
// preset and rates one, and reports on standard output: the milliseconds the start took, every
// user preset listed, and what the save answered. The hostile-files test runs it as a child, so a
// hang or a crash shows as that and cannot take the test with it.

#include "presets/Ratings.h"
#include "presets/UserPresets.h"
#include "processor/TarnwickProcessor.h"

#include <chrono>
#include <cstdio>

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto started = std::chrono::steady_clock::now();
    {
        TarnwickProcessor processor;
        vltn::ratings();
        const auto took = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - started).count();
        std::printf ("startMs %.1f\n", took);
        for (const auto& preset : vltn::userBank().presets())
            std::printf ("preset %s\n", preset.name.toRawUTF8());

        vltn::ratings().set ("Floating Choir", vltn::Ratings::up);
        for (const char* name : {"Secret", "link", "Good"})
            std::printf ("saved %s %d\n", name, vltn::userBank().save (name, processor.currentValues()) ? 1 : 0);
    }
    std::fflush (stdout);
    return 0;
}
