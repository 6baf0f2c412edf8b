/*
 * Drives the plugin editor and its face against a live processor and checks sizes, layout,
 * parameter bindings, relabelling and repaints. Tests of the window build a VeltaneEditor, switch
 * rows through setAdvanced and wait on the message loop for clicks and timers to act. Tests of
 * bindings and of exact tick counts mostly build a bare Face and call tick() by hand, so that
 * nothing depends on timing. Values are pushed in through the host's parameter calls or the
 * exposed meters, then read back from the controls, the section brackets or a count of repaints.
 * GoogleTest builds a new fixture for each test, so no parameter change carries over to the next.
 */
#include "editor/PluginEditor.h"

#include "effects/Modules.h"
#include "processor/PluginProcessor.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/support/Parameters.h"

#include <cstdlib>
#include <functional>
#include <set>

using namespace vltn;
using Face = vltn::test::Ticking<VeltaneEditor::Face>;

namespace
{
// This program runs without a display, whatever the shell that starts it has and whatever virtual
// display another program has opened (the framework tries display 0 when none is named, so one is
// named where no server listens). The window tests have their own program.
const bool displayUnset = ::setenv ("DISPLAY", ":65000", 1) == 0;

// Opens what the audio thread publishes, so a test can feed the displays levels and notes.
struct MeteredProcessor : VeltaneAudioProcessor
{
    using VeltaneAudioProcessor::meters;
};

struct PluginEditorTest : ::testing::Test
{
    // Members are built in this order and destroyed in reverse, so JUCE's GUI and message manager
    // exist before the processor is constructed and until after it is gone. Keep this member
    // first.
    juce::ScopedJuceInitialiser_GUI juce;
    MeteredProcessor processor;

    // Takes the first section with exactly this title. The failure is recorded with ADD_FAILURE
    // because the ASSERT macros return void and cannot be used in a function with a result; the
    // caller then gets null.
    static Section* sectionTitled (juce::Component& face, const juce::String& title)
    {
        for (auto* section : test::findAll<Section> (face))
            if (section->getTitle() == title)
                return section;
        ADD_FAILURE() << "no section " << title;
        return nullptr;
    }

    // Clicks only when the state differs, since the button is a toggle and a second click would
    // undo the first. An ASSERT in here leaves this helper only, so the calling test still goes on
    // with the face in its old state.
    static void setAdvanced (VeltaneEditor& editor, bool isOn)
    {
        auto& button = editor.getFace()->getAdvancedButton();
        if (button.getToggleState() != isOn)
            button.triggerClick();
        // triggerClick() posts a message instead of acting at once, so the message loop has to run
        // before the face changes.
        ASSERT_TRUE (test::eventually ([&] { return editor.getFace()->isAdvanced() == isOn; }));
    }

    // Host values run from 0 to 1. Converting back gives a choice's index as a float, and rounding
    // takes off the conversion error before the comparison with a whole number.
    static int choiceOf (juce::RangedAudioParameter& p) { return juce::roundToInt (p.convertFrom0to1 (p.getValue())); }
};

// Without a display the editor fits a 1560 x 920 area (the tests run with no display).
TEST_F (PluginEditorTest, SizeAndLimitsWithoutADisplay)
{
    // The variable was set during static initialisation, before any fixture started JUCE. This
    // confirms that the call succeeded, and the next check that JUCE really found no display; the
    // sizes below hold only then.
    ASSERT_TRUE (displayUnset);
    ASSERT_EQ (juce::Desktop::getInstance().getDisplays().displays.size(), 0);
    // createEditor() hands over ownership of a raw pointer, so it is wrapped at once and freed
    // even when an ASSERT below returns early.
    auto editor = std::unique_ptr<juce::AudioProcessorEditor> (processor.createEditor());
    auto* veltane = dynamic_cast<VeltaneEditor*> (editor.get());
    ASSERT_NE (veltane, nullptr) << "the base processor shows the native editor";

    // Back from the advanced rows the width is the narrow one, raised to the smallest allowed.
    struct Case
    {
        bool advanced;
        juce::Rectangle<int> minimum, maximum, size;
    };
    // The cases run on one editor and depend on their order. The natural advanced face is 1060 x
    // 1429; fitted to a height of 920 its width is 920 x 1060 / 1429 = 682, and the height 682 x
    // 1429 / 1060 = 919. Going back keeps the width 682, which is below the minimum of 740, so the
    // third case ends at 740 x 528 and not at the 1060 x 757 of the first.
    for (const auto& c : {Case{false, {740, 528}, {1060, 757}, {1060, 757}}, Case{true, {682, 919}, {682, 919}, {682, 919}},
                          Case{false, {740, 528}, {1060, 757}, {740, 528}}})
    {
        SCOPED_TRACE (c.advanced ? "advanced" : "main");
        setAdvanced (*veltane, c.advanced);
        auto* constrainer = veltane->getConstrainer();
        ASSERT_NE (constrainer, nullptr);
        EXPECT_EQ (constrainer->getMinimumWidth(), c.minimum.getWidth());
        EXPECT_EQ (constrainer->getMinimumHeight(), c.minimum.getHeight());
        EXPECT_EQ (constrainer->getMaximumWidth(), c.maximum.getWidth());
        EXPECT_EQ (constrainer->getMaximumHeight(), c.maximum.getHeight());
        EXPECT_EQ (veltane->getLocalBounds(), c.size);
        // The natural size follows the rows shown and not the space available, so it stays 1060
        // wide while the window is held at 682.
        EXPECT_EQ (veltane->naturalSize(), juce::Rectangle<int> (1060, c.advanced ? 1429 : 757));
    }
}

TEST_F (PluginEditorTest, TheFaceKeepsItsSizeAndIsScaledUniformly)
{
    VeltaneEditor editor (processor);
    // 848 / 1060 is exactly 0.8, while 606 / 757 is about 0.8005. The float comparison is tight
    // enough to tell them apart, so this also shows that the scale comes from the width.
    editor.setSize (848, 606);
    auto* face = editor.getFace();
    EXPECT_EQ (face->getBounds(), juce::Rectangle<int> (0, 0, 1060, 757));
    const auto t = face->getTransform();
    EXPECT_FLOAT_EQ (t.mat00, 0.8f);
    EXPECT_FLOAT_EQ (t.mat11, 0.8f);
    // mat01 is a shear term, and mat02 and mat12 are the offsets: the face stays at the window's
    // top left corner and is not centred.
    EXPECT_FLOAT_EQ (t.mat01, 0.0f);
    EXPECT_FLOAT_EQ (t.mat02, 0.0f);
    EXPECT_FLOAT_EQ (t.mat12, 0.0f);

    // A window taller than the face's aspect scales by the width.
    editor.setSize (530, 757);
    // The height alone would give a scale of 1, the width gives 530 / 1060 = 0.5. A width of 530
    // is below the constrainer's minimum, which a direct setSize() does not apply.
    EXPECT_FLOAT_EQ (face->getTransform().mat00, 0.5f);
    EXPECT_FLOAT_EQ (face->getTransform().mat11, 0.5f);
}

TEST_F (PluginEditorTest, SectionsSitInTheirRowsAndColumns)
{
    VeltaneEditor editor (processor);
    setAdvanced (editor, true);
    auto& face = *editor.getFace();

    struct Case
    {
        const char* title;
        juce::Rectangle<int> bounds;
    };
    // Gaps between columns are 11 pixels and between rows 13. The last column is slightly wider so
    // that every row ends at 1046: 794 + 252 in the main rows, 708 + 338 in the advanced ones.
    const Case cases[] = {
        {"Oscillator A", {14, 62, 249, 205}},     {"Oscillator B", {274, 62, 249, 205}},
        {"Mixer", {534, 62, 249, 205}},           {"Filter", {794, 62, 252, 205}},
        {"Filter Envelope", {14, 280, 249, 205}}, {"Amplifier Envelope", {274, 280, 249, 205}},
        {"Poly-Mod", {534, 280, 249, 205}},       {"LFO / Wheel-Mod", {794, 280, 252, 205}},
        {"Voice", {14, 498, 249, 205}},           {"Master", {274, 498, 249, 205}},
        {"Preset", {534, 498, 249, 205}},         {"Output", {794, 498, 252, 205}},
        {"Tone & Touch", {14, 716, 336, 211}},    {"Drive", {361, 716, 336, 211}},
        {"Lofi", {708, 716, 338, 211}},           {"Chop", {14, 940, 336, 211}},
        {"Grain", {361, 940, 336, 211}},          {"Vibe", {708, 940, 338, 211}},
        {"Scan", {14, 1164, 336, 211}},           {"Delay", {361, 1164, 336, 211}},
        {"Space", {708, 1164, 338, 211}},
    };
    // The loop below looks sections up by title and would not notice an extra one, so the count is
    // compared first.
    EXPECT_EQ (face.getSections().size(), std::size (cases));
    for (const auto& c : cases)
    {
        auto* section = sectionTitled (face, c.title);
        ASSERT_NE (section, nullptr) << c.title;
        EXPECT_EQ (section->getBounds(), c.bounds) << c.title;
    }

    // The pointer is fetched once and used again after the rows are hidden, so the ribbon has to
    // be the same component, moved. It stands 12 pixels below the last visible row: 1164 + 211 +
    // 12 = 1387, or 498 + 205 + 12 = 715.
    auto ribbons = test::findAll<Ribbon> (face);
    ASSERT_EQ (ribbons.size(), 1u);
    EXPECT_EQ (ribbons[0]->getBounds(), juce::Rectangle<int> (14, 1387, 1032, 30));
    setAdvanced (editor, false);
    EXPECT_EQ (ribbons[0]->getBounds(), juce::Rectangle<int> (14, 715, 1032, 30));
    // Hidden sections stay children of the face, so they are still found by title; only their
    // visibility changes.
    EXPECT_FALSE (sectionTitled (face, "Delay")->isVisible());
}

TEST_F (PluginEditorTest, SectionContentsFollowTheGrid)
{
    VeltaneEditor editor (processor);
    auto& face = *editor.getFace();
    // A null component gives an empty rectangle, so a missing control shows up as a failed
    // comparison and not as a crash.
    const auto boundsOf = [] (juce::Component* c) { return c != nullptr ? c->getBounds() : juce::Rectangle<int>(); };

    auto* oscA = sectionTitled (face, "Oscillator A");
    const auto oscKnobs = test::findAll<Knob> (*oscA);
    ASSERT_EQ (oscKnobs.size(), 2u);
    // Knobs are 49 wide and 6 apart, and each row is centred in the section. Two take 104 pixels,
    // so in a width of 249 they start at 72; four take 214 and start at 17; three take 159 and
    // start at 45.
    EXPECT_EQ (boundsOf (oscKnobs[0]), juce::Rectangle<int> (72, 35, 49, 66));
    EXPECT_EQ (boundsOf (oscKnobs[1]), juce::Rectangle<int> (127, 35, 49, 66));
    const auto oscSwitches = test::findAll<Switch> (*oscA);
    ASSERT_EQ (oscSwitches.size(), 3u);
    // Two switches share the 221-pixel content width with 4 pixels between them, which gives 108
    // each after rounding down; the single one in the next row takes the full width.
    EXPECT_EQ (boundsOf (oscSwitches[0]), juce::Rectangle<int> (14, 121, 108, 24));
    EXPECT_EQ (boundsOf (oscSwitches[1]), juce::Rectangle<int> (126, 121, 108, 24));
    EXPECT_EQ (boundsOf (oscSwitches[2]), juce::Rectangle<int> (14, 151, 221, 24));

    auto* filterEnv = sectionTitled (face, "Filter Envelope");
    const auto envKnobs = test::findAll<Knob> (*filterEnv);
    ASSERT_EQ (envKnobs.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ (boundsOf (envKnobs[i]), juce::Rectangle<int> (17 + 55 * (int) i, 35, 49, 66));
    EXPECT_EQ (boundsOf (test::findAll<EnvelopeDisplay> (*filterEnv).at (0)), juce::Rectangle<int> (19, 146, 211, 34));

    const auto mixerKnobs = test::findAll<Knob> (*sectionTitled (face, "Mixer"));
    ASSERT_EQ (mixerKnobs.size(), 3u);
    EXPECT_EQ (boundsOf (mixerKnobs[0]).getX(), 45);
    EXPECT_EQ (boundsOf (mixerKnobs[2]).getX(), 155);

    // The advanced rows: five Tone & Touch knobs in one row below the 38-pixel band, in which the
    // Routing selector stands.
    setAdvanced (editor, true);
    auto* tone = sectionTitled (face, "Tone & Touch");
    for (auto* k : test::findAll<Knob> (*tone))
        EXPECT_EQ (k->getY(), 106);
    const auto routing = boundsOf (test::findAll<Selector> (*tone).at (0));
    EXPECT_EQ (routing, juce::Rectangle<int> (170, 22, 152, 37));
}

TEST_F (PluginEditorTest, KnobPlacementCentresEachRow)
{
    // The knobs are owned here, and the list passed on holds plain pointers to them. All bind to
    // the same parameter, which does not matter because only their bounds are read.
    std::vector<std::unique_ptr<Knob>> owned;
    std::vector<Knob*> list;
    for (int i = 0; i < 7; ++i)
    {
        owned.push_back (std::make_unique<Knob> (processor.apvts, "mDelayA", "", accent::fx, Glyph::none));
        list.push_back (owned.back().get());
    }
    VeltaneEditor::Face::placeKnobsVector ({14, 73, 308, 132}, list);
    // Five knobs would fit in 308 pixels (269), yet seven are split evenly into 4 and 3. The first
    // row takes 214 and starts at 14 + 47 = 61; the second takes 159 and starts at 14 + 74 = 88,
    // one knob height of 66 lower.
    const int xs[] = {61, 116, 171, 226, 88, 143, 198};
    for (size_t i = 0; i < list.size(); ++i)
        EXPECT_EQ (list[i]->getBounds(), juce::Rectangle<int> (xs[i], i < 4 ? 73 : 139, 49, 66)) << i;
}

// Every parameter but the two wheels has exactly one control: moving it moves exactly one.
TEST_F (PluginEditorTest, EveryParameterButTheWheelsHasExactlyOneControl)
{
    Face face (processor);
    const auto knobs = test::findAll<Knob> (face);
    const auto switches = test::findAll<Switch> (face);
    const auto selectors = test::findAll<Selector> (face);
    EXPECT_EQ (face.getSections().size(), 21u);
    EXPECT_EQ (knobs.size(), 91u);
    EXPECT_EQ (switches.size(), 39u);
    EXPECT_EQ (selectors.size(), 23u);
    EXPECT_EQ (test::findAll<EnvelopeDisplay> (face).size(), 2u);

    // Reads each control into one flat list. The pointer lists are fixed above, so an index means
    // the same control in the lists taken before and after a change.
    const auto controlStates = [&]
    {
        std::vector<double> states;
        for (auto* k : knobs)
            states.push_back (k->getSlider().getValue());
        for (auto* s : switches)
            states.push_back (s->getToggleState() ? 1.0 : 0.0);
        for (auto* s : selectors)
            states.push_back (s->getBox().getSelectedId());
        return states;
    };

    std::set<juce::String> unbound;
    for (auto* param : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param);
        ASSERT_NE (ranged, nullptr);
        const auto id = ranged->getParameterID();
        const auto before = controlStates();
        const auto old = ranged->getValue();
        // Jumps to the far end of the range, a move of at least half of it, so that a parameter
        // with only two steps changes too. The controls are read straight after, with no message
        // loop run, so they have to follow within this call.
        ranged->setValueNotifyingHost (old < 0.5f ? 1.0f : 0.0f);
        const auto after = controlStates();
        // Restored before the next parameter is tried, so that each one starts from the same
        // state.
        ranged->setValueNotifyingHost (old);

        int moved = 0;
        for (size_t i = 0; i < before.size(); ++i)
            moved += before[i] != after[i] ? 1 : 0;
        // A parameter that moves nothing is collected, not failed, so that the final comparison
        // names all the unbound ones at once.
        if (moved == 0)
            unbound.insert (id);
        else
            EXPECT_EQ (moved, 1) << id;
    }
    EXPECT_EQ (unbound, (std::set<juce::String>{"pitchWheel", "modWheel"}));
    // 91 + 39 + 23 = 153 controls have to match the parameters less the two wheels. The loop
    // starts from parameters and cannot see a surplus control that follows none; this count can.
    EXPECT_EQ (knobs.size() + switches.size() + selectors.size(), processor.getParameters().size() - 2);
}

// The face's captions as the musician reads them, each with the parameter it must move: a caption
// or a binding that moves alone (the filter's and the amplifier's Decay crossed, Low on the high
// shelf) fails here.
struct CaptionCase
{
    const char* section;
    const char* caption;
    const char* id;
};

TEST_F (PluginEditorTest, EveryCaptionSitsOnTheControlOfItsParameter)
{
    static const CaptionCase cases[] = {
        {"Oscillator A", "Frequency", "oscAFreq"},
        {"Oscillator A", "Width", "oscAPW"},
        {"Oscillator A", "Saw", "oscASaw"},
        {"Oscillator A", "Pulse", "oscAPulse"},
        {"Oscillator A", "Sync to B", "oscASync"},
        {"Oscillator B", "Frequency", "oscBFreq"},
        {"Oscillator B", "Fine", "oscBFine"},
        {"Oscillator B", "Width", "oscBPW"},
        {"Oscillator B", "Saw", "oscBSaw"},
        {"Oscillator B", "Tri", "oscBTri"},
        {"Oscillator B", "Pulse", "oscBPulse"},
        {"Oscillator B", "Lo Freq", "oscBLo"},
        {"Oscillator B", "Keyboard", "oscBKbd"},
        {"Mixer", "Osc A", "mixA"},
        {"Mixer", "Osc B", "mixB"},
        {"Mixer", "Noise", "mixNoise"},
        {"Filter", "Cutoff", "cutoff"},
        {"Filter", "Resonance", "reso"},
        {"Filter", "Env Amount", "filtEnvAmt"},
        {"Filter", "Keyboard", "filtKbd"},
        {"Filter", "Revision", "filtRev"},
        {"Filter Envelope", "Attack", "fAtk"},
        {"Filter Envelope", "Decay", "fDec"},
        {"Filter Envelope", "Sustain", "fSus"},
        {"Filter Envelope", "Release", "fRel"},
        {"Amplifier Envelope", "Attack", "aAtk"},
        {"Amplifier Envelope", "Decay", "aDec"},
        {"Amplifier Envelope", "Sustain", "aSus"},
        {"Amplifier Envelope", "Release", "aRel"},
        {"Poly-Mod", "Filter Env", "pmFiltEnv"},
        {"Poly-Mod", "Osc B", "pmOscB"},
        {"Poly-Mod", "Freq A", "pmToFreqA"},
        {"Poly-Mod", "PW A", "pmToPWA"},
        {"Poly-Mod", "Filter", "pmToFilter"},
        {"LFO / Wheel-Mod", "Rate", "lfoRate"},
        {"LFO / Wheel-Mod", "Amount", "lfoAmount"},
        {"LFO / Wheel-Mod", "Lfo / Noise", "lfoSrcMix"},
        {"LFO / Wheel-Mod", "Saw", "lfoSaw"},
        {"LFO / Wheel-Mod", "Tri", "lfoTri"},
        {"LFO / Wheel-Mod", "Sqr", "lfoSqr"},
        {"LFO / Wheel-Mod", "Freq A", "wmFreqA"},
        {"LFO / Wheel-Mod", "Freq B", "wmFreqB"},
        {"LFO / Wheel-Mod", "PW A", "wmPWA"},
        {"LFO / Wheel-Mod", "PW B", "wmPWB"},
        {"LFO / Wheel-Mod", "Filter", "wmFilter"},
        {"Voice", "Glide", "glide"},
        {"Voice", "Detune", "detune"},
        {"Voice", "Drift", "drift"},
        {"Voice", "Voices", "voices"},
        {"Voice", "Glide", "glideMode"},
        {"Voice", "Unison", "unison"},
        {"Voice", "Stack", "uniVoices"},
        {"Master", "Volume", "volume"},
        {"Master", "Tune", "masterTune"},
        {"Master", "Bend", "bendRange"},
        {"Master", "Release", "relOn"},
        {"Master", "LFO Sync", "lfoSync"},
        {"Master", "Division", "lfoDiv"},
        {"Tone & Touch", "Drive", "drive"},
        {"Tone & Touch", "Low", "toneLow"},
        {"Tone & Touch", "High", "toneHigh"},
        {"Tone & Touch", "Vel > Filter", "velFilter"},
        {"Tone & Touch", "Vel > Amp", "velAmp"},
        {"Tone & Touch", "Routing", "fxRouting"},
    };

    Face face (processor);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.section) + " / " + c.caption + " / " + c.id);
        auto* section = sectionTitled (face, c.section);
        ASSERT_NE (section, nullptr);

        // The captioned controls of the section, each with the value it shows. A knob and a
        // selector may share a caption ("Glide"), so every control of that caption is a candidate.
        std::vector<std::function<double()>> captioned;
        // The lambdas keep the control's pointer and read its value when called, so the same list
        // serves before and after the change.
        for (auto* k : test::findAll<Knob> (*section))
            if (k->getLabel() == c.caption)
                captioned.push_back ([k] { return k->getSlider().getValue(); });
        for (auto* s : test::findAll<Switch> (*section))
            if (s->getButtonText() == c.caption)
                captioned.push_back ([s] { return s->getToggleState() ? 1.0 : 0.0; });
        for (auto* s : test::findAll<Selector> (*section))
            if (s->getLabel() == c.caption)
                captioned.push_back ([s] { return (double) s->getBox().getSelectedId(); });
        ASSERT_FALSE (captioned.empty()) << "no control has the caption";

        auto* parameter = processor.apvts.getParameter (c.id);
        // getParameter() returns null for an unknown id, so a mistyped id in the table stops here.
        ASSERT_NE (parameter, nullptr);
        std::vector<double> before;
        for (const auto& value : captioned)
            before.push_back (value());
        const auto old = parameter->getValue();
        parameter->setValueNotifyingHost (old < 0.5f ? 1.0f : 0.0f);
        int moved = 0;
        for (size_t i = 0; i < captioned.size(); ++i)
            moved += captioned[i]() != before[i] ? 1 : 0;
        parameter->setValueNotifyingHost (old);
        // Zero means that the caption sits on a control of another parameter: if the filter's
        // Decay knob were bound to aDec, moving fDec would leave it still. Two would mean that
        // both controls of a shared caption follow the same parameter.
        EXPECT_EQ (moved, 1) << "the captioned control does not follow its parameter";
    }
}

TEST_F (PluginEditorTest, AModuleIsRelabelledWhenTheHostChangesItsModel)
{
    VeltaneEditor editor (processor);
    setAdvanced (editor, true);
    auto& face = *editor.getFace();
    auto* section = sectionTitled (face, "Delay");
    const auto prefix = juce::String (modulePrefix (ModuleId::delay));
    auto* model = processor.apvts.getParameter (prefix + "Model");
    auto* sel = dynamic_cast<juce::RangedAudioParameter*> (processor.apvts.getParameter (prefix + "Sel"));

    // The model whose Sel list is the shortest that still has three entries.
    int target = -1;
    // Three entries are needed because the end of the test selects the third one. While target is
    // still -1 the test for it short-circuits, so moduleLabels() is not asked for a negative
    // model.
    for (int m = 0; m < moduleModels (ModuleId::delay).count; ++m)
    {
        const auto labels = moduleLabels (ModuleId::delay, m);
        if (labels.selector.isNotEmpty() && labels.choices.size() >= 3 &&
            (target < 0 || labels.choices.size() < moduleLabels (ModuleId::delay, target).choices.size()))
            target = m;
    }
    ASSERT_GE (target, 0);
    const auto labels = moduleLabels (ModuleId::delay, target);
    model->setValueNotifyingHost (model->convertTo0to1 ((float) target));
    // The face's timer notices the new model within one tick.
    ASSERT_TRUE (test::eventually (
        [&]
        {
            // The selectors are looked up again on every poll, so the wait does not rely on
            // pointers taken before the model changed. The size is tested before s[1] is read.
            const auto s = test::findAll<Selector> (*section);
            return s.size() == 2 && s[1]->getChoices() == labels.choices;
        }));

    const auto selectorsHere = test::findAll<Selector> (*section);
    auto* selSelector = selectorsHere[1];
    EXPECT_EQ (selSelector->getLabel(), labels.selector);
    EXPECT_TRUE (selSelector->isVisible());
    ASSERT_EQ (selSelector->getBox().getNumItems(), labels.choices.size());
    for (int k = 0; k < 6; ++k)
    {
        auto* knobK = test::findAll<Knob> (*section)[(size_t) k];
        // An empty label means that the model has no use for that knob: it has to be hidden, and
        // its old caption is not checked.
        EXPECT_EQ (knobK->isVisible(), labels.knobs[k].isNotEmpty()) << k;
        if (labels.knobs[k].isNotEmpty())
        {
            EXPECT_EQ (knobK->getLabel(), labels.knobs[k]);
        }
    }

    // The synchronous notification makes the box write the parameter before the next line reads
    // it. Box ids count from 1 and choices from 0, so id 2 is choice 1, and below choice 2 is id
    // 3.
    selSelector->getBox().setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (choiceOf (*sel), 1);
    sel->setValueNotifyingHost (sel->convertTo0to1 (2.0f));
    EXPECT_EQ (selSelector->getBox().getSelectedId(), 3);
}

// Every layout sets each placed knob's caption band, which repaints it once: a knob's repaints
// count the layouts.
TEST_F (PluginEditorTest, TheFaceIsLaidOutOncePerTickHoweverManyModelsChanged)
{
    Face face (processor);
    face.setVisible (true);
    auto* cutoff = test::findAll<Knob> (*sectionTitled (face, "Filter")).at (0);
    auto& layouts = test::RepaintProbe::attachTo (*cutoff);
    // Returns the repaints caused by one tick alone, so earlier ones do not count.
    const auto tickAndCount = [&]
    {
        const auto before = layouts.count;
        face.tick();
        return layouts.count - before;
    };
    EXPECT_EQ (tickAndCount(), 1) << "the first tick finds every module's model new";
    EXPECT_EQ (tickAndCount(), 0);

    for (int m = 0; m < numModules; ++m)
    {
        auto* model = processor.apvts.getParameter (juce::String (modulePrefix (static_cast<ModuleId> (m))) + "Model");
        model->setValueNotifyingHost (model->getValue() < 0.5f ? 1.0f : 0.0f);
    }
    // All the modules changed their model since the last tick. A layout for each changed module
    // would give numModules here, not 1.
    EXPECT_EQ (tickAndCount(), 1);
    EXPECT_EQ (tickAndCount(), 0);
    // The probe sits in the knob's cached image slot and is removed by this, so the reference to
    // it must not be used afterwards.
    cutoff->setCachedComponentImage (nullptr);
}

TEST_F (PluginEditorTest, BracketsLightWhenAValueLeavesItsDefault)
{
    // Every section has to start unlit, so the parameters are first put on their defaults.
    test::resetToLayoutDefaults (processor);
    Face face (processor);
    face.tick();
    for (const auto& section : face.getSections())
        EXPECT_FALSE (section->isModified()) << section->getTitle();

    auto* filter = sectionTitled (face, "Filter");
    auto* cutoff = processor.apvts.getParameter ("cutoff");
    const auto home = cutoff->getDefaultValue();
    struct Case
    {
        float offset;
        bool lit;
    };
    // The offsets are in the host's 0 to 1 range and lie on both sides of the tolerance: 0.0004
    // still counts as the default, 0.0006 does not. The last case returns home, which shows that
    // the bracket also goes out and leaves the filter unlit for the count at the end.
    for (const auto& c : {Case{0.0004f, false}, Case{0.0006f, true}, Case{0.0f, false}})
    {
        cutoff->setValueNotifyingHost (home + c.offset);
        face.tick();
        EXPECT_EQ (filter->isModified(), c.lit) << c.offset;
    }

    // A stepped parameter snaps back to its default when moved by less than half a step.
    auto* voices = processor.apvts.getParameter ("voices");
    auto* voiceSection = sectionTitled (face, "Voice");
    // N values have N - 1 gaps between them, so with five values a step would be 0.25. A move of
    // 0.4 steps rounds back to the default, and a whole step lands on the next value; that needs a
    // default below the highest one.
    const auto step = 1.0f / (float) (voices->getNumSteps() - 1);
    voices->setValueNotifyingHost (voices->getDefaultValue() + 0.4f * step);
    face.tick();
    EXPECT_FALSE (voiceSection->isModified());
    voices->setValueNotifyingHost (voices->getDefaultValue() + step);
    face.tick();
    EXPECT_TRUE (voiceSection->isModified());

    // The header's FX switch belongs to no section.
    test::setPlain (processor.apvts, "fxOn", processor.rawValue ("fxOn") > 0.5f ? 0.0f : 1.0f);
    face.tick();
    int lit = 0;
    for (const auto& section : face.getSections())
        lit += section->isModified() ? 1 : 0;
    // The one lit section is Voice, still a step off its default from above. Had the FX switch lit
    // a section as well, there would be two.
    EXPECT_EQ (lit, 1);
}

TEST_F (PluginEditorTest, TheGlowFollowsThePeakAndSettles)
{
    Face face (processor);
    // A new component is hidden, and JUCE ignores repaint() on a hidden one, so without this the
    // probe would count nothing.
    face.setVisible (true);
    auto& probe = test::RepaintProbe::attachTo (face);
    const auto repaints = [&]
    {
        const auto before = probe.count;
        face.tick();
        return probe.count > before;
    };
    processor.meters.peakLevel = 0.5f;
    EXPECT_TRUE (repaints()) << "the glow rises at once";
    EXPECT_FALSE (repaints()) << "a steady level leaves it";
    processor.meters.peakLevel = 0.0f;
    EXPECT_TRUE (repaints()) << "0.5 decays to 0.43";
    for (int tick = 0; tick < 100; ++tick) // 0.5 x 0.86^n is below 0.0001 after 57 ticks
        face.tick();
    EXPECT_FALSE (repaints());
    // Past saturation the panel looks the same, so the face is not painted again.
    processor.meters.peakLevel = 1.0f;
    EXPECT_TRUE (repaints());
    // The glow falls towards the current peak, not towards zero, keeping 0.86 of the distance: 0.9
    // + 0.86 x 0.1 = 0.986. With a peak of 0 the same rule gave 0.5 x 0.86 = 0.43.
    processor.meters.peakLevel = 0.9f;
    EXPECT_FALSE (repaints()) << "1.0 decays to 0.986, still drawn at full glow";
    face.setCachedComponentImage (nullptr);
}

TEST_F (PluginEditorTest, SnapshotOfTheWholeFace)
{
    test::resetToLayoutDefaults (processor);
    processor.loadPreset (27);
    processor.meters.peakLevel = 0.3f;
    // The cast comes before the shift because a plain int is too narrow to be shifted by 48 or
    // more.
    processor.meters.soundingNotes[0] = (std::uint64_t (1) << 48) | (std::uint64_t (1) << 55) | (std::uint64_t (1) << 60);
    VeltaneEditor editor (processor);
    for (const auto advanced : {false, true})
    {
        setAdvanced (editor, advanced);
        test::pumpMessages (200); // the timers: glow, meter, ribbon, brackets
        // Must follow setAdvanced, which sets a size of its own. At the natural size the face's
        // scale is 1, so the section bounds used below, which are in the face's coordinates, are
        // also pixel positions in the snapshot.
        editor.setSize (1060, advanced ? 1429 : 757);
        const auto image = test::snapshot (editor);
        // Every visible section's title is drawn.
        for (const auto& section : editor.getFace()->getSections())
        {
            // In the first pass the advanced sections exist but are hidden, and their bounds do
            // not describe anything drawn.
            if (section->isVisible())
            {
                // Only the top 28 pixels of the section are searched, so lit knobs and switches
                // further down cannot stand in for a missing title.
                EXPECT_GT (test::countPixels (image, test::isLit, section->getBounds().withHeight (28)), 20)
                    << section->getTitle();
            }
        }
        test::saveArtifact (image, advanced ? "face-advanced" : "face-main", 1);
    }
}
} // namespace
