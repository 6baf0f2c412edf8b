// What a musician expects of each catalogue category, checked on the 80 presets users see. The
// thresholds come from the engine's knob laws: attack knob 7 rises in about 0.2 s, release knob 4.5
// ends in about 0.1 s and 6.5 in about 1 s, decay knob 5.5 falls in about 0.9 s.
#include "presets/FactoryData.h"

#include "presets/Presets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
struct View
{
    const vltn::Preset& preset;

    float operator[] (const char* id) const
    {
        const auto& ids = vltn::getPresetParamIds();
        const auto found = std::find (ids.begin(), ids.end(), id);
        EXPECT_NE (found, ids.end()) << id;
        return preset.values[(size_t) std::distance (ids.begin(), found)];
    }
    bool on (const char* id) const { return (*this)[id] > 0.5f; }
};

std::vector<const vltn::Preset*> inCategory (const char* category)
{
    std::vector<const vltn::Preset*> list;
    for (const auto& p : vltn::getPresets())
        if (p.category == category)
            list.push_back (&p);
    EXPECT_EQ (list.size(), 8u) << category;
    return list;
}

/** Worst-case output peak of a four-note chord (one note when mono) with every oscillator at full
    level: the voice mix scales the sources by 0.323, unison's four detuned copies add to about
    twice one, the filter only lowers it and is left out. */
float chordPeak (const View& v)
{
    const float sources = (v["mixA"] + v["mixB"] + v["mixNoise"]) / 10.0f * 0.323f;
    const float notes = v["voices"] < 0.5f ? 1.0f : 4.0f;
    const float stack = v.on ("unison") ? 2.0f : 1.0f;
    return sources * notes * stack * std::pow (10.0f, v["volume"] / 20.0f);
}

/** The filter's corner in hertz while note sustains (middle velocity), from the voice's filter law:
    6.9 Hz * 900.6^control, control = cutoff/10 + sustain level * amount/10 * 1.131 + keyboard. */
float cornerHz (const View& v, int note, float envelopeLevel)
{
    const float keyboard = v["filtKbd"] < 0.5f ? 0.0f : v["filtKbd"] < 1.5f ? 0.5f : 1.0f;
    const float control = v["cutoff"] / 10.0f + envelopeLevel * v["filtEnvAmt"] / 10.0f * 1.1309798f +
                          (float) (note - 36) * keyboard * 0.008490838f;
    return 6.9f * std::pow (900.6f, control);
}

float sustainCornerHz (const View& v, int note) { return cornerHz (v, note, v["fSus"] / 10.0f); }
float peakCornerHz (const View& v, int note) { return cornerHz (v, note, 1.0f); }

bool hasRoomOrChorus (const View& v)
{
    return (v.on ("mVibeOn") && v["mVibeMix"] > 1.0f) || (v.on ("mSpaceOn") && v["mSpaceMix"] > 1.0f);
}
} // namespace

TEST (FactoryData, TableSizesMatchTheRecord)
{
    EXPECT_EQ (vltn::factory::numValues, (int) vltn::getPresetParamIds().size());
    EXPECT_EQ ((size_t) vltn::factory::numEntries, vltn::getFactoryPresets().size());
}

TEST (CatalogueSound, EveryPresetPlaysWithoutClippingAndSoundsAtAll)
{
    for (const auto& preset : vltn::getPresets())
    {
        SCOPED_TRACE (preset.name);
        const View v{preset};
        EXPECT_LE (chordPeak (v), 1.31f); // at most about 3 dB past the soft-clip knee (0.7), even then
        EXPECT_GT (chordPeak (v), 0.05f);
        EXPECT_GE (v["volume"], -24.0f);
        EXPECT_GT (v["mixA"] + v["mixB"] + v["mixNoise"], 3.0f);
        EXPECT_TRUE (v.on ("oscASaw") || v.on ("oscAPulse") || v["mixB"] > 2.0f);
        EXPECT_LE (v["drive"], 4.0f);
        EXPECT_LE (v["voices"], 8.0f); // at most 12 voices: chords without a runaway CPU load
    }
}

TEST (CatalogueSound, BassIsLowAndTight)
{
    for (const auto* p : inCategory ("Bass"))
    {
        SCOPED_TRACE (p->name);
        const View v{*p};
        EXPECT_LE (v["oscAFreq"], -12.0f);
        EXPECT_LE (v["oscBFreq"], -12.0f);
        EXPECT_LE (sustainCornerHz (v, 48), 600.0f); // round and dark once the note has settled
        EXPECT_LE (v["aAtk"], 0.5f);
        EXPECT_LE (v["aRel"], 4.5f);
        EXPECT_EQ (v["voices"], 0.0f); // mono: one note at a time, as a bass line wants
    }
}

TEST (CatalogueSound, PadsAreSlowAndWide)
{
    for (const auto* p : inCategory ("Pad"))
    {
        SCOPED_TRACE (p->name);
        const View v{*p};
        EXPECT_TRUE (v["aAtk"] >= 7.0f || v["fAtk"] >= 5.0f);
        EXPECT_GE (v["aRel"], 6.5f);
        EXPECT_EQ (v["aSus"], 10.0f);
        EXPECT_TRUE (hasRoomOrChorus (v));
        EXPECT_TRUE (v["detune"] >= 2.0f || std::abs (v["oscBFine"]) >= 5.0f);
        EXPECT_GE (v["voices"], 4.0f);
    }
}

TEST (CatalogueSound, LeadsCutThrough)
{
    for (const auto* p : inCategory ("Lead"))
    {
        SCOPED_TRACE (p->name);
        const View v{*p};
        EXPECT_GE (sustainCornerHz (v, 72), 1200.0f); // still bright while a long note is held
        EXPECT_GE (v["mixA"], 7.0f);
        EXPECT_LE (v["aAtk"], 0.5f);
        EXPECT_GE (v["aSus"], 8.0f);
        EXPECT_LE (v["voices"], 3.0f);
        EXPECT_TRUE (v.on ("wmFreqA")); // the mod wheel adds vibrato
    }
}

TEST (CatalogueSound, KeysAnswerToVelocityAndDecay)
{
    for (const auto* p : inCategory ("Keys"))
    {
        SCOPED_TRACE (p->name);
        const View v{*p};
        EXPECT_GE (v["velAmp"], 3.0f);
        EXPECT_GE (v["velFilter"], 2.0f);
        EXPECT_LE (v["aAtk"], 0.5f);
        EXPECT_LE (v["aSus"], 3.0f);
        EXPECT_GE (peakCornerHz (v, 60), 2.0f * sustainCornerHz (v, 60)); // bright strike, mellow tail
        EXPECT_GE (v["aDec"], 6.0f);
        EXPECT_GE (v["voices"], 5.0f);
        EXPECT_EQ (v["filtKbd"], 2.0f);
    }
}

TEST (CatalogueSound, OrgansSustainAtAnEvenLevel)
{
    for (const auto* p : inCategory ("Organ"))
    {
        SCOPED_TRACE (p->name);
        const View v{*p};
        EXPECT_EQ (v["aSus"], 10.0f);
        EXPECT_EQ (v["fSus"], 10.0f);
        EXPECT_EQ (v["velAmp"], 0.0f);
        EXPECT_EQ (v["velFilter"], 0.0f);
        EXPECT_LE (v["aAtk"], 6.0f); // pipes speak within about 75 ms
        EXPECT_LE (v["aRel"], 5.5f);
        EXPECT_GE (sustainCornerHz (v, 60), 1000.0f);
    }
}

TEST (CatalogueSound, SequencesAreShortAndInTime)
{
    for (const auto* p : inCategory ("Sequence"))
    {
        SCOPED_TRACE (p->name);
        const View v{*p};
        EXPECT_EQ (v["aSus"], 0.0f);
        EXPECT_LE (v["aDec"], 5.5f);
        EXPECT_GE (peakCornerHz (v, 60), 8.0f * sustainCornerHz (v, 60)); // a pluck that snaps shut
        EXPECT_LE (v["aRel"], 4.5f);
        EXPECT_LE (v["aAtk"], 0.5f);
        EXPECT_TRUE (v.on ("mDelayOn"));
        EXPECT_TRUE (v.on ("mDelayS1")); // echoes locked to the tempo
        EXPECT_LE (v["mDelaySel"], 8.0f);
    }
}

TEST (CatalogueSound, TexturesMoveOnTheirOwn)
{
    for (const auto* p : inCategory ("Texture"))
    {
        SCOPED_TRACE (p->name);
        const View v{*p};
        // Oscillator B, slowed and unkeyed, sweeps the filter through the poly-mod path.
        EXPECT_TRUE (v.on ("oscBLo"));
        EXPECT_FALSE (v.on ("oscBKbd"));
        EXPECT_GT (v["pmOscB"], 2.0f);
        EXPECT_TRUE (v.on ("pmToFilter"));
        EXPECT_GT (v["mixNoise"], 1.0f);
        EXPECT_TRUE (v.on ("mDelayOn") && v["mDelayB"] >= 3.0f);
        EXPECT_GE (v["aRel"], 6.5f);
    }
}

TEST (CatalogueSound, BrassStringsAndSynthsKeepTheirShape)
{
    for (const auto* p : inCategory ("Brass"))
    {
        SCOPED_TRACE (p->name);
        const View v{*p};
        EXPECT_GE (v["fAtk"], 4.0f);                                      // the blown onset
        EXPECT_GE (peakCornerHz (v, 60), 2.0f * sustainCornerHz (v, 60)); // the blare opens an octave and more
        EXPECT_GE (v["aSus"], 7.0f);
        EXPECT_GE (v["velFilter"], 2.0f);
    }
    for (const auto* p : inCategory ("Strings"))
    {
        SCOPED_TRACE (p->name);
        const View v{*p};
        EXPECT_GE (v["aAtk"], 6.0f);
        EXPECT_GE (v["aRel"], 5.5f);
        EXPECT_EQ (v["aSus"], 10.0f);
        EXPECT_TRUE (v.on ("mVibeOn"));
    }
    for (const auto* p : inCategory ("Synth"))
    {
        SCOPED_TRACE (p->name);
        const View v{*p};
        EXPECT_GE (sustainCornerHz (v, 60), 300.0f);
        EXPECT_GT (v["aSus"], 5.0f);
    }
}

TEST (CatalogueSound, NeighboursSoundDifferent)
{
    const auto& catalogue = vltn::getPresets();
    for (size_t i = 1; i < catalogue.size(); ++i)
    {
        SCOPED_TRACE (catalogue[i - 1].name + " / " + catalogue[i].name);
        int different = 0;
        for (size_t k = 0; k < catalogue[i].values.size(); ++k)
            different += std::abs (catalogue[i].values[k] - catalogue[i - 1].values[k]) > 0.1f ? 1 : 0;
        EXPECT_GE (different, 8);
    }
}
