/*
 * Moves one host parameter at a time and checks that only the matching setting changes, by the
 * expected conversion. Each comparison builds two fresh processors from the same starting values,
 * moves the parameter in one of them, runs a single block so the values reach the engine, and
 * compares name-to-number snapshots taken afterwards. Voice parameters are driven by a table of
 * cases and module parameters by nested loops over modules and suffixes. The remaining tests hold
 * the parameter table itself against a reviewed text file, and the build's export against that
 * same file.
 */
#include "presets/ParameterTable.h"

#include "processor/TarnwickProcessor.h"
#include "tests/support/Parameters.h"
#include "tests/support/ReviewedTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <string>

namespace
{
// Opens what the block hands on, to see where each parameter went.
class Probe : public TarnwickProcessor
{
public:
    using VeltaneAudioProcessor::driveTone;
    using VeltaneAudioProcessor::rack;
    using VeltaneAudioProcessor::synth;
};

using Snapshot = std::map<std::string, double>;

// Everything a parameter can move on its way to the sound, by name: every engine setting, the
// wheels, the LFO, the voice pool, and the drive and tone stage.
Snapshot snapshot (const Probe& p)
{
    // The macro below reads from s, writes to out, and uses the field's own name as the key. Those
    // keys are the strings a road case gives in moves, so renaming an engine field means renaming
    // it there too.
    const auto& s = p.synth.params;
    Snapshot out;
#define TRELL_FIELD(name) out[#name] = (double) s.name
    TRELL_FIELD (oscAFreq);
    TRELL_FIELD (oscASaw);
    TRELL_FIELD (oscAPulse);
    TRELL_FIELD (oscAPW);
    TRELL_FIELD (oscASync);
    TRELL_FIELD (oscBFreq);
    TRELL_FIELD (oscBFine);
    TRELL_FIELD (oscBSaw);
    TRELL_FIELD (oscBTri);
    TRELL_FIELD (oscBPulse);
    TRELL_FIELD (oscBPW);
    TRELL_FIELD (oscBLo);
    TRELL_FIELD (oscBKbd);
    TRELL_FIELD (mixA);
    TRELL_FIELD (mixB);
    TRELL_FIELD (mixNoise);
    TRELL_FIELD (cutoff);
    TRELL_FIELD (reso);
    TRELL_FIELD (filtEnvAmt);
    TRELL_FIELD (filtKbd);
    TRELL_FIELD (filtRev);
    TRELL_FIELD (velFilter);
    TRELL_FIELD (velAmp);
    TRELL_FIELD (fAtk);
    TRELL_FIELD (fDec);
    TRELL_FIELD (fRel);
    TRELL_FIELD (fSus);
    TRELL_FIELD (aAtk);
    TRELL_FIELD (aDec);
    TRELL_FIELD (aRel);
    TRELL_FIELD (aSus);
    TRELL_FIELD (relOn);
    TRELL_FIELD (pmFiltEnv);
    TRELL_FIELD (pmOscB);
    TRELL_FIELD (pmToFreqA);
    TRELL_FIELD (pmToPWA);
    TRELL_FIELD (pmToFilter);
    TRELL_FIELD (wmFreqA);
    TRELL_FIELD (wmFreqB);
    TRELL_FIELD (wmPWA);
    TRELL_FIELD (wmPWB);
    TRELL_FIELD (wmFilter);
    TRELL_FIELD (sustain);
    TRELL_FIELD (glide);
    TRELL_FIELD (glideMode);
    TRELL_FIELD (detune);
    TRELL_FIELD (drift);
    TRELL_FIELD (masterTune);
    TRELL_FIELD (bendRange);
#undef TRELL_FIELD
    // These entries live outside the settings struct, so they are added by hand under the names
    // the road cases use.
    out["pitchBend"] = p.synth.pitchBend;
    out["modWheel"] = p.synth.modWheel;
    const auto& lfo = p.synth.getLfo();
    // The increment times the internal rate gives cycles per second, which lets the entry be
    // compared directly with freeLfoHz and syncedLfoHz.
    out["lfoHz"] = (double) lfo.inc * p.synth.getInternalRate();
    out["lfoSaw"] = lfo.saw;
    out["lfoTri"] = lfo.tri;
    out["lfoSquare"] = lfo.square;
    out["lfoSrcMix"] = lfo.srcMix;
    out["lfoAmount"] = lfo.amount;
    out["voicePool"] = p.synth.voicePool();
    // These are smoothed values read after just one block, yet they are compared with the full
    // target. The drive and tone cases therefore also require a newly prepared processor to start
    // on its settings instead of gliding towards them.
    out["drive"] = p.driveTone.smoothedDrive();
    out["toneLow"] = p.driveTone.smoothedLowDb();
    out["toneHigh"] = p.driveTone.smoothedHighDb();
    return out;
}

// The conversions as the instrument's laws state them, written here apart from the code.
double plain (double raw) { return raw; }
double knob (double raw) { return raw / 10.0; }
// Exactly 0.5 counts as off; the module switches are read back with the same strict comparison.
double toggle (double raw) { return raw > 0.5 ? 1.0 : 0.0; }
double index (double raw) { return std::trunc (raw); }
// The width never reaches zero: a raw 0 gives 0.02, 5 gives 0.51 and 10 gives 1.0.
double pulseWidth (double raw) { return 0.02 + 0.98 * raw / 10.0; }
// Squaring the knob gives finer control over short times: 5 gives 0.5 and 10 gives 2.0.
double glideTime (double raw) { return 2.0 * (raw / 10.0) * (raw / 10.0); }
// An exponential sweep: raw 0 gives 0.02738 - 0.01238 = 0.015 Hz and raw 10 gives about 30 Hz. The
// clamp holds values outside 0 to 10 at those ends.
double freeLfoHz (double raw) { return std::exp (7.0 * std::clamp (raw / 10.0, 0.0, 1.0)) * 0.02738 - 0.01238; }
double syncedLfoHz (double raw) // at 120 beats per minute
{
    // Cycle lengths in quarter notes, indexed by the raw choice, which must lie in 0 to 13. Two
    // quarters pass each second at this tempo, so choice 8, half a quarter, gives 2 / 0.5 = 4 Hz.
    const double quarters[] = {4, 3, 2, 1.5, 4.0 / 3.0, 1, 0.75, 2.0 / 3.0, 0.5, 0.375, 1.0 / 3.0, 0.25, 1.0 / 6.0, 0.125};
    return 2.0 / quarters[(int) raw];
}
// The voice pool with two voices and unison of four, but for the one that moved.
double poolOfVoices (double raw)
{
    // Voice counts by choice, valid for 0 to 9. The base state's choice 1 gives 2 * 4 = 8 and the
    // next one 3 * 4 = 12.
    const int counts[] = {1, 2, 3, 4, 5, 6, 8, 10, 12, 16};
    return counts[(int) raw] * 4;
}
double poolOfUnison (double raw)
{
    // Unison sizes by choice, valid for 0 to 5, multiplied by the base state's two voices: choice
    // 2 gives 2 * 4 = 8 and choice 3 gives 10.
    const int counts[] = {2, 3, 4, 5, 6, 8};
    return 2 * counts[(int) raw];
}
// Two voices of four copies each fill 8 places; with unison off only the two voices remain.
double poolOfUnisonSwitch (double raw) { return raw > 0.5 ? 8 : 2; }

// One parameter's path to the engine. The context values are set in both the unmoved and the moved
// run, so they never count as a change themselves. The expected function may be null only when
// moves is null, because the test calls it just for the entry that moves names.
struct RoadCase
{
    const char* id;
    const char* moves;                           // the snapshot entry it moves; null: none of them
    std::function<double (double raw)> expected; // from the value the parameter reads
    std::vector<std::pair<const char*, float>> context{};
};

// GoogleTest finds this overload by the argument's type and uses it when it prints a case, in
// place of a dump of the struct's bytes.
void PrintTo (const RoadCase& c, std::ostream* os) { *os << c.id; }

// Built on first call, so the suite instantiation below can read it regardless of the order in
// which static objects are set up.
const std::vector<RoadCase>& roadCases()
{
    // A null moves means that every snapshot entry must stay as it was. The lfoDiv case needs
    // lfoSync on, or its move would not show in the rate. The lfoSync case has rate 7.64 and
    // division 8 written in, so it depends on the layout defaults for those two: about 5.74 Hz
    // free, 4 Hz synced.
    static const std::vector<RoadCase> cases = {
        {"oscAFreq", "oscAFreq", plain},
        {"oscASaw", "oscASaw", toggle},
        {"oscAPulse", "oscAPulse", toggle},
        {"oscAPW", "oscAPW", pulseWidth},
        {"oscASync", "oscASync", toggle},
        {"oscBFreq", "oscBFreq", plain},
        {"oscBFine", "oscBFine", plain},
        {"oscBSaw", "oscBSaw", toggle},
        {"oscBTri", "oscBTri", toggle},
        {"oscBPulse", "oscBPulse", toggle},
        {"oscBPW", "oscBPW", pulseWidth},
        {"oscBLo", "oscBLo", toggle},
        {"oscBKbd", "oscBKbd", toggle},
        {"mixA", "mixA", knob},
        {"mixB", "mixB", knob},
        {"mixNoise", "mixNoise", knob},
        {"cutoff", "cutoff", knob},
        {"reso", "reso", knob},
        {"filtEnvAmt", "filtEnvAmt", knob},
        {"filtKbd", "filtKbd", index},
        {"filtRev", "filtRev", index},
        {"velFilter", "velFilter", knob},
        {"velAmp", "velAmp", knob},
        {"fAtk", "fAtk", knob},
        {"fDec", "fDec", knob},
        {"fSus", "fSus", knob},
        {"fRel", "fRel", knob},
        {"aAtk", "aAtk", knob},
        {"aDec", "aDec", knob},
        {"aSus", "aSus", knob},
        {"aRel", "aRel", knob},
        {"relOn", "relOn", toggle},
        {"pmFiltEnv", "pmFiltEnv", knob},
        {"pmOscB", "pmOscB", knob},
        {"pmToFreqA", "pmToFreqA", toggle},
        {"pmToPWA", "pmToPWA", toggle},
        {"pmToFilter", "pmToFilter", toggle},
        {"lfoRate", "lfoHz", freeLfoHz},
        {"lfoSync", "lfoHz", [] (double raw) { return raw > 0.5 ? syncedLfoHz (8) : freeLfoHz (7.64); }},
        {"lfoDiv", "lfoHz", syncedLfoHz, {{"lfoSync", 1.0f}}},
        {"lfoAmount", "lfoAmount", knob},
        {"lfoSaw", "lfoSaw", toggle},
        {"lfoTri", "lfoTri", toggle},
        {"lfoSqr", "lfoSquare", toggle},
        {"lfoSrcMix", "lfoSrcMix", knob},
        {"wmFreqA", "wmFreqA", toggle},
        {"wmFreqB", "wmFreqB", toggle},
        {"wmPWA", "wmPWA", toggle},
        {"wmPWB", "wmPWB", toggle},
        {"wmFilter", "wmFilter", toggle},
        {"voices", "voicePool", poolOfVoices},
        {"glide", "glide", glideTime},
        {"glideMode", "glideMode", index},
        {"unison", "voicePool", poolOfUnisonSwitch},
        {"uniVoices", "voicePool", poolOfUnison},
        {"detune", "detune", knob},
        {"drift", "drift", knob},
        {"bendRange", "bendRange", plain},
        {"masterTune", "masterTune", plain},
        {"volume", nullptr, nullptr},
        {"pitchWheel", "pitchBend", plain},
        {"modWheel", "modWheel", plain},
        {"fxOn", nullptr, nullptr},
        {"drive", "drive", knob},
        {"toneLow", "toneLow", plain},
        {"toneHigh", "toneHigh", plain},
        {"fxRouting", nullptr, nullptr},
    };
    return cases;
}

class ParameterRoad : public testing::TestWithParam<RoadCase>
{
protected:
    // The layout defaults, with two wheel routes, legato glide, two voices and unison of four on:
    // so no single move wakes the wheel-routing default or the glide-mode rule, and every voice
    // count shows in the pool.
    static void placeBase (Probe& p, const RoadCase& c)
    {
        // The order matters: defaults first, then the shared base, then the case's context, so
        // that a context value wins over the base when both set the same id.
        vltn::test::resetToLayoutDefaults (p);
        for (const auto& [id, plainValue] : std::initializer_list<std::pair<const char*, float>>{
                 {"wmPWA", 1.0f}, {"wmFilter", 1.0f}, {"glideMode", 2.0f}, {"voices", 1.0f}, {"unison", 1.0f}})
            vltn::test::setPlain (p.apvts, id, plainValue);
        for (const auto& [id, plainValue] : c.context)
            vltn::test::setPlain (p.apvts, id, plainValue);
    }

    // A fresh processor in the base state, with the case's parameter moved or not, after a block.
    Snapshot run (const RoadCase& c, bool move, float& raw)
    {
        Probe p;
        p.prepareToPlay (48000.0, 64);
        placeBase (p, c);
        // GoogleTest's ASSERT macros cannot be used in a function that returns a value, so an
        // unknown id is reported here and the move below is guarded separately.
        const auto* row = p.apvts.getParameter (c.id);
        EXPECT_NE (row, nullptr);
        if (move && row != nullptr)
        {
            auto* parameter = p.apvts.getParameter (c.id);
            const auto& range = p.apvts.getParameterRange (c.id);
            // The parameter reports its value normalised to 0..1, while the range and setPlain
            // work in plain units, so it is converted first.
            const float base = range.convertFrom0to1 (parameter->getValue());
            float target = range.start + 0.3f * (range.end - range.start);
            // With a whole step and a span of at most 13, which still admits a choice of 14
            // entries, the move goes one up and wraps at the end: a switch at 1 would reach 2,
            // past its end, and so goes to 0. Other ranges go to 30 percent of their span, so 0 to
            // 10 gives 3.
            if (range.interval >= 1.0f && range.end - range.start <= 13.0f) // a switch or a choice: the next one
                target = base + 1.0f > range.end ? range.start : base + 1.0f;
            vltn::test::setPlain (p.apvts, c.id, target);
        }
        // Read back after the move, so the expectation follows the value the processor really
        // sees, including any rounding to the parameter's step.
        raw = p.rawValue (c.id);
        // The audio is never inspected; the block is run only to make the processor hand its
        // parameters on.
        juce::AudioBuffer<float> buffer (2, 64);
        juce::MidiBuffer midi;
        p.processBlock (buffer, midi);
        return snapshot (p);
    }

    // Held by the fixture so that JUCE's message manager outlives each processor, which is local
    // to run.
    juce::ScopedJuceInitialiser_GUI juce;
};

TEST_P (ParameterRoad, MovesExactlyItsOwnSettingByItsConversion)
{
    const auto& c = GetParam();
    float baseRaw = 0.0f, movedRaw = 0.0f;
    const auto before = run (c, false, baseRaw);
    const auto after = run (c, true, movedRaw);
    // Without a real change both runs would be alike and the "nothing else moved" checks would
    // prove nothing.
    ASSERT_NE (baseRaw, movedRaw) << "the move must change the value";

    for (const auto& [name, value] : after)
    {
        SCOPED_TRACE (name);
        if (c.moves != nullptr && name == c.moves)
        {
            // The code converts in single precision: relative for values, absolute near zero.
            const double expected = c.expected (movedRaw);
            EXPECT_NEAR (value, expected, 1e-6 * std::max (1.0, std::abs (expected)));
            // The unmoved value must obey the same conversion, so a setting that is right only
            // after a change fails too.
            EXPECT_NEAR (before.at (name), c.expected (baseRaw), 1e-6 * std::max (1.0, std::abs (c.expected (baseRaw))));
        }
        else
        {
            // Exact equality is intended: both runs take the same steps from a fresh processor, so
            // an untouched setting has no reason to differ even in its last bit.
            EXPECT_EQ (value, before.at (name)) << "moved by " << c.id;
        }
    }
    if (c.moves != nullptr)
    {
        // A moves name that the snapshot lacks would never reach the conversion check above, so
        // its presence is required here.
        EXPECT_EQ (after.count (c.moves), 1u);
    }
}

// The id becomes part of the test's name, so ids must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P (EveryVoiceRow, ParameterRoad, testing::ValuesIn (roadCases()),
                          [] (const testing::TestParamInfo<RoadCase>& caseInfo) { return std::string (caseInfo.param.id); });

// What every module slot was set to, by parameter id (the model as its effect type).
Snapshot moduleSnapshot (const Probe& p)
{
    // The position in this list is the index into the slot's knobs, so the order ties each letter
    // to its knob.
    static const char* const letters[] = {"A", "B", "C", "D", "E", "F"};
    Snapshot out;
    for (int m = 0; m < vltn::numModules; ++m)
    {
        const std::string prefix = vltn::modulePrefix (static_cast<vltn::ModuleId> (m));
        const auto& slot = p.rack.slot (m);
        const auto& set = slot.smoothed();
        out[prefix + "Model"] = (double) slot.currentType();
        for (int k = 0; k < 6; ++k)
            out[prefix + letters[k]] = set.knobs[k];
        out[prefix + "S1"] = set.s1;
        out[prefix + "S2"] = set.s2;
        out[prefix + "Sel"] = set.sel;
        out[prefix + "Mix"] = set.mix;
        out[prefix + "On"] = slot.isOn();
    }
    return out;
}

// A fresh processor on the layout defaults, with the given plain values, after one block.
Snapshot modulesAfter (const std::vector<std::pair<std::string, float>>& values)
{
    Probe p;
    p.prepareToPlay (48000.0, 64);
    vltn::test::resetToLayoutDefaults (p);
    for (const auto& [id, plainValue] : values)
        vltn::test::setPlain (p.apvts, id, plainValue);
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
    return moduleSnapshot (p);
}

// Every module parameter moved alone reaches its own module's setting, converted as the rack reads
// it (knobs and mix as 0..1, switches on above 0.5, the model as its effect type and variant), and
// moves nothing else: a crossed switch, knob or module fails here.
TEST (ParameterTable, EveryModuleParameterMovesItsOwnSetting)
{
    juce::ScopedJuceInitialiser_GUI juce;
    static const char* const suffixes[] = {"Model", "A", "B", "C", "D", "E", "F", "S1", "S2", "Sel", "Mix"};
    for (int m = 0; m < vltn::numModules; ++m)
    {
        const auto module = static_cast<vltn::ModuleId> (m);
        const std::string prefix = vltn::modulePrefix (module);
        const auto models = vltn::moduleModels (module);
        // The test's own copy of the layout's default model. The model case counts on from it, so
        // it has to follow any change to that default.
        const int defaultModel = module == vltn::ModuleId::space ? 2 : 0;

        // Sel is read only by a model without a variant of its own: start on one when there is one.
        int plainModel = defaultModel;
        // The last model without a variant wins; if there is none, the default model stays.
        for (int i = 0; i < models.count; ++i)
            if (models.models[i].variant < 0)
                plainModel = i;

        for (const auto* suffix : suffixes)
        {
            const std::string id = prefix + suffix;
            SCOPED_TRACE (id);
            const std::string what = suffix;
            std::vector<std::pair<std::string, float>> base;
            // The model is placed in the base, so it is the same before and after and only Sel
            // differs between the two snapshots.
            if (what == "Sel")
                base.push_back ({prefix + "Model", (float) plainModel});
            const auto before = modulesAfter (base);

            auto moved = base;
            std::map<std::string, double> expected;
            if (what == "Model")
            {
                // Wraps past the last model: with three models and default 2, the next is (2 + 1)
                // % 3 = 0.
                const int next = (defaultModel + 1) % models.count;
                moved.push_back ({id, (float) next});
                expected[id] = (double) models.models[next].fxType;
                const int variant = models.models[next].variant;
                // A model with its own variant imposes it on Sel, so moving the model may change
                // two entries: variant 1 expects Sel 1, while a negative variant leaves it at 0.
                expected[prefix + "Sel"] = variant >= 0 ? variant : 0; // Sel stays at its default, 0
            }
            else if (what == "S1" || what == "S2")
            {
                // The switch is flipped from its observed state, so its default need not be known
                // here.
                const bool wasOn = before.at (id) > 0.5;
                moved.push_back ({id, wasOn ? 0.0f : 1.0f});
                expected[id] = wasOn ? 0.0 : 1.0;
            }
            else if (what == "Sel")
            {
                moved.push_back ({id, 3.0f});
                // When every model brings its own variant, nothing is expected to move, and the
                // loop below then requires Sel to stay where it was.
                if (models.models[plainModel].variant < 0)
                    expected[id] = 3.0;
            }
            else
            {
                moved.push_back ({id, 3.0f});
                expected[id] = 0.3;
            }
            const auto after = modulesAfter (moved);

            for (const auto& [name, value] : after)
            {
                SCOPED_TRACE (name);
                if (const auto found = expected.find (name); found != expected.end())
                {
                    EXPECT_NEAR (value, found->second, 1e-6);
                }
                else
                {
                    EXPECT_EQ (value, before.at (name)) << "moved by " << id;
                }
            }
        }
    }
}

TEST (ParameterTable, EveryVoiceRowHasItsRoadCase)
{
    std::set<std::string> covered;
    for (const auto& c : roadCases())
        covered.insert (c.id);
    // Each row must have a case, and the size check then rules out cases for ids that are not
    // voice rows. A new voice row therefore needs a new entry in roadCases.
    for (const auto& row : pid::voiceRows)
        EXPECT_EQ (covered.count (row.id), 1u) << row.id;
    EXPECT_EQ (covered.size(), (size_t) pid::numVoiceParams);
}

// One row of the reviewed table: the exported columns first, then what the host shows.
std::string reviewedLine (const pid::Row& row, const std::string& prefix, const std::string& moduleName,
                          const vltn::ModuleModels& models)
{
    // Indexed by the numeric value of pid::Kind, so the order must follow that enumeration.
    static const char* const kinds[] = {"number", "toggle", "choice"};
    std::string choices;
    // A row's own choices come first; a choice row without any takes the module's model names, and
    // other rows list none. Voice rows pass an empty model list, so the count is 0 and its null
    // pointer is never read.
    const int numChoices = row.choices != nullptr ? row.numChoices : row.kind == pid::Kind::choice ? models.count : 0;
    for (int c = 0; c < numChoices; ++c)
        choices += (c > 0 ? "|" : "") + std::string (row.choices != nullptr ? row.choices[c] : models.models[c].modelName);
    using vltn::test::cell;
    // The first seven columns, id to stored, are compared by position with the export in
    // TheExportIsTheReviewedTable, so new columns belong after them.
    return prefix + row.id + "\t" + kinds[(int) row.kind] + "\t" + vltn::test::shortest (row.start) + "\t" +
           vltn::test::shortest (row.end) + "\t" + vltn::test::shortest (row.step) + "\t" +
           vltn::test::shortest (row.defaultValue) + "\t" + (row.isStored ? "1" : "0") + "\t" + moduleName + row.name + "\t" +
           cell (row.unit) + "\t" + (row.isAutomatable ? "1" : "0") + "\t" + cell (choices) + "\n";
}

// The table as the reviewed file holds it, in host order.
std::string renderedTable()
{
    std::string text = "# The host parameters in host order: a change to the parameter table fails the table's test\n"
                       "# until this file is updated from the copy the test writes, ParameterTable.tsv.built. A field\n"
                       "# that is empty reads -.\n"
                       "# id\tkind\tlowest\thighest\tstep\tdefault\tstored\tname\tunit\tautomatable\tchoices\n";
    for (const auto& row : pid::voiceRows)
        text += reviewedLine (row, "", "", {nullptr, 0});
    // Voice rows come first, then each module's parameters in the order of ModuleId and
    // ModuleParam; reordering either changes the table.
    for (int m = 0; m < vltn::numModules; ++m)
    {
        const auto module = static_cast<vltn::ModuleId> (m);
        for (int k = 0; k < pid::numModuleParams; ++k)
            text += reviewedLine (pid::moduleRow (module, static_cast<pid::ModuleParam> (k)), vltn::modulePrefix (module),
                                  vltn::moduleName (module), vltn::moduleModels (module));
    }
    return text;
}

TEST (ParameterTable, TheTableIsTheReviewedOne)
{
    vltn::test::expectMatchesReviewed (renderedTable(), TRELL_REVIEWED_PARAMETERS);
}

// The preset generator reads the build's export: it must hold the reviewed rows, number for number.
TEST (ParameterTable, TheExportIsTheReviewedTable)
{
    const auto exported = vltn::test::readTable (TRELL_PARAMETER_EXPORT);
    const auto reviewed = vltn::test::readTable (TRELL_REVIEWED_PARAMETERS);
    // One entry per parameter is required, so the reviewed file's # lines must not be counted as
    // rows.
    ASSERT_EQ (exported.size(), (size_t) pid::numParams);
    ASSERT_EQ (reviewed.size(), exported.size());
    for (size_t i = 0; i < exported.size(); ++i)
    {
        SCOPED_TRACE (reviewed[i][0]);
        // These stop the test before a short row is indexed. The reviewed row may be longer, since
        // it also carries the columns the host shows.
        ASSERT_EQ (exported[i].size(), 7u);
        ASSERT_GE (reviewed[i].size(), 7u);
        EXPECT_EQ (exported[i][0], reviewed[i][0]);
        EXPECT_EQ (exported[i][1], reviewed[i][1]);
        // Range, step and default are compared as numbers, so 1 and 1.0 agree; the other columns
        // must match as text.
        for (size_t column = 2; column < 6; ++column)
            EXPECT_EQ (std::stof (exported[i][column]), std::stof (reviewed[i][column])) << "column " << column;
        EXPECT_EQ (exported[i][6], reviewed[i][6]);
    }
}
} // namespace
