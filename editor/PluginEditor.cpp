/*
 * Builds the plugin's editor window and keeps it in step with the processor. VeltaneEditor owns
 * one Face, which keeps a fixed logical size per mode and is scaled by a transform, so resizing
 * the window does not change the face's own coordinates. The Face constructor creates the sections
 * and binds their controls to parameters by id. A click on the advanced button runs through
 * onAdvancedChanged to setAdvanced, which resizes the face and then refits the window. A 20 Hz
 * timer on the face polls module models, parameter changes and the peak level, and lays out or
 * repaints only when something visible has changed.
 */
#include "editor/PluginEditor.h"

#include "effects/Modules.h"
#include "processor/PluginProcessor.h"

using namespace vltn;

namespace
{
// Narrowest width the user can drag to, unless the display leaves room for even less; fitToFace
// then uses the smaller value.
constexpr int minimumEditorWidth = 740;
} // namespace

// The face gets its size before the editor does, because the editor's resized() divides by the
// face's width and height. fitToFace comes last, once there is a face whose ratio it can use.
VeltaneEditor::VeltaneEditor (VeltaneAudioProcessor& p) : juce::AudioProcessorEditor (p)
{
    setLookAndFeel (&lookAndFeel);
    face = std::make_unique<Face> (p);
    face->setSize (faceWidth, mainHeight);
    addAndMakeVisible (*face);
    // Capturing this holds because the editor owns the face, and with it the callback.
    face->onAdvancedChanged = [this] (bool isOn) { setAdvanced (isOn); };

    setResizable (true, true);
    setSize (faceWidth, mainHeight);
    fitToFace();
}

VeltaneEditor::~VeltaneEditor()
{
    // The look and feel is a member of the editor, so it is detached before it is destroyed; the
    // framework expects no component to be using one that goes away. The face is then deleted
    // while the editor's other members still exist.
    setLookAndFeel (nullptr);
    face.reset();
}

// Fills whatever the face leaves uncovered at the right or bottom when the window's ratio differs
// from the face's.
void VeltaneEditor::paint (juce::Graphics& g) { g.fillAll (colour::panelLo); }

void VeltaneEditor::resized()
{
    if (face == nullptr)
        return;
    // The smaller ratio wins, so the whole face fits: a face of 1000 by 500 in an editor of 800 by
    // 450 gives 0.8 and 0.9, is scaled by 0.8 and covers 800 by 400.
    const auto s = std::min ((float) getWidth() / (float) face->getWidth(), (float) getHeight() / (float) face->getHeight());
    face->setTransform (juce::AffineTransform::scale (s));
    face->setTopLeftPosition (0, 0);
}

// The face's size before scaling; the transform does not affect its local bounds.
juce::Rectangle<int> VeltaneEditor::naturalSize() const
{
    return face != nullptr ? face->getLocalBounds() : juce::Rectangle<int> (faceWidth, mainHeight);
}

// Derives the resize limits from the face's ratio and the display, then moves the editor inside
// them. Call it again whenever the face's size changes, since the limits and the fixed ratio both
// depend on it.
void VeltaneEditor::fitToFace()
{
    if (face == nullptr)
        return;
    const auto aspect = (double) face->getWidth() / (double) face->getHeight();

    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const auto* display = displays.getDisplayForRect (getScreenBounds());
    if (display == nullptr)
        display = displays.getPrimaryDisplay();
    // Room for the window's frame, the menu bar and the dock.
    auto availableWidth = display != nullptr ? display->userArea.getWidth() - 40 : 1560;
    auto availableHeight = display != nullptr ? display->userArea.getHeight() - 80 : 920;
    // The floors keep the limits below positive even on a tiny display.
    availableWidth = std::max (availableWidth, 480);
    availableHeight = std::max (availableHeight, 320);

    // The face is never enlarged beyond its natural size. The last term is the width at which the
    // height just fits: with a ratio of 2, a face 1200 wide and 1000 by 450 available, the
    // candidates are 1200, 1000 and 900, so the limit is 900 by 450.
    const auto upper =
        juce::roundToInt (std::min ({(double) face->getWidth(), (double) availableWidth, availableHeight * aspect}));
    // Keeps lower from exceeding upper, which both the resize limits and jlimit below require.
    const auto lower = std::min (minimumEditorWidth, upper);
    setResizeLimits (lower, juce::roundToInt (lower / aspect), upper, juce::roundToInt (upper / aspect));
    if (auto* sizeRule = getConstrainer())
        sizeRule->setFixedAspectRatio (aspect);

    // Keeps the current width where the limits allow it, so switching modes mainly changes the
    // height. An editor without a width yet starts from the face's.
    const auto width = juce::jlimit (lower, upper, getWidth() > 0 ? getWidth() : face->getWidth());
    setSize (width, juce::roundToInt (width / aspect));
    // setSize does not call resized() when the size stays the same, but the face may have changed,
    // so its scale is worked out again here.
    resized();
}

void VeltaneEditor::setAdvanced (bool isOn)
{
    // The height follows the button, so it changes with every call and setSize lays the face out.
    face->setSize (faceWidth, isOn ? advancedHeight : mainHeight);
    face->showAdvancedSections (isOn);
    // Must follow the resize of the face, because the new ratio is read from it.
    fitToFace();
}

// Creates every control once; later changes only show, hide or move them. The meter keeps
// references to the processor's atomics, so the processor must outlive the face.
VeltaneEditor::Face::Face (VeltaneAudioProcessor& p) :
    processor (p), apvts (p.apvts), presetBar (p), meter (p.getMeters().peakLevel, p.getMeters().activeVoices),
    ribbon (p.getMeters().soundingNotes[0], p.getMeters().soundingNotes[1])
{
    addAndMakeVisible (ribbon);

    // The id given with each control is both the parameter it is bound to and the key under which
    // knob(), toggle() and selector() find it, so a renamed id must change in both places.
    oscA = addSection ("Oscillator A", accent::osc);
    addKnob (oscA, "oscAFreq", "Frequency");
    addKnob (oscA, "oscAPW", "Width");
    addSwitch (oscA, "oscASaw", "Saw");
    addSwitch (oscA, "oscAPulse", "Pulse");
    addSwitch (oscA, "oscASync", "Sync to B");

    oscB = addSection ("Oscillator B", accent::osc);
    addKnob (oscB, "oscBFreq", "Frequency");
    addKnob (oscB, "oscBFine", "Fine");
    addKnob (oscB, "oscBPW", "Width");
    addSwitch (oscB, "oscBSaw", "Saw");
    addSwitch (oscB, "oscBTri", "Tri");
    addSwitch (oscB, "oscBPulse", "Pulse");
    addSwitch (oscB, "oscBLo", "Lo Freq");
    addSwitch (oscB, "oscBKbd", "Keyboard");

    mixer = addSection ("Mixer", accent::mix);
    addKnob (mixer, "mixA", "Osc A");
    addKnob (mixer, "mixB", "Osc B");
    addKnob (mixer, "mixNoise", "Noise");

    filter = addSection ("Filter", accent::filter);
    addKnob (filter, "cutoff", "Cutoff");
    addKnob (filter, "reso", "Resonance");
    addKnob (filter, "filtEnvAmt", "Env Amount");
    addSelector (filter, "filtKbd", "Keyboard");
    addSelector (filter, "filtRev", "Revision");

    // Builds one envelope section from a prefix: "f" gives the ids fAtk, fDec, fSus and fRel. The
    // display is added before the knobs and so lies behind them wherever they overlap.
    const auto addEnvelope = [this] (const juce::String& title, const juce::String& prefix)
    {
        auto* section = addSection (title, accent::env);
        auto display = std::make_unique<EnvelopeDisplay> (apvts, prefix + "Atk", prefix + "Dec", prefix + "Sus", prefix + "Rel");
        section->addAndMakeVisible (*display);
        addKnob (section, prefix + "Atk", "Attack", Glyph::attack);
        addKnob (section, prefix + "Dec", "Decay", Glyph::decay);
        addKnob (section, prefix + "Sus", "Sustain", Glyph::sustain);
        addKnob (section, prefix + "Rel", "Release", Glyph::release);
        // The section stays owned by the sections list, while ownership of the display passes to
        // the caller. Moving the pointer does not move the component, so the section's child stays
        // valid.
        return std::pair{section, std::move (display)};
    };
    std::tie (filterEnv, filterEnvDisplay) = addEnvelope ("Filter Envelope", "f");
    std::tie (ampEnv, ampEnvDisplay) = addEnvelope ("Amplifier Envelope", "a");

    polyMod = addSection ("Poly-Mod", accent::mod);
    addKnob (polyMod, "pmFiltEnv", "Filter Env");
    addKnob (polyMod, "pmOscB", "Osc B");
    addSwitch (polyMod, "pmToFreqA", "Freq A");
    addSwitch (polyMod, "pmToPWA", "PW A");
    addSwitch (polyMod, "pmToFilter", "Filter");

    lfo = addSection ("LFO / Wheel-Mod", accent::mod);
    addKnob (lfo, "lfoRate", "Rate");
    addKnob (lfo, "lfoAmount", "Amount");
    addKnob (lfo, "lfoSrcMix", "Lfo / Noise");
    addSwitch (lfo, "lfoSaw", "Saw");
    addSwitch (lfo, "lfoTri", "Tri");
    addSwitch (lfo, "lfoSqr", "Sqr");
    addSwitch (lfo, "wmFreqA", "Freq A");
    addSwitch (lfo, "wmFreqB", "Freq B");
    addSwitch (lfo, "wmPWA", "PW A");
    addSwitch (lfo, "wmPWB", "PW B");
    addSwitch (lfo, "wmFilter", "Filter");

    voice = addSection ("Voice", accent::out);
    addKnob (voice, "glide", "Glide");
    addKnob (voice, "detune", "Detune");
    addKnob (voice, "drift", "Drift");
    addSelector (voice, "voices", "Voices");
    addSelector (voice, "glideMode", "Glide");
    addSwitch (voice, "unison", "Unison");
    addSelector (voice, "uniVoices", "Stack");

    master = addSection ("Master", accent::out);
    addKnob (master, "volume", "Volume");
    addKnob (master, "masterTune", "Tune");
    addKnob (master, "bendRange", "Bend");
    addSwitch (master, "relOn", "Release");
    addSwitch (master, "lfoSync", "LFO Sync");
    addSelector (master, "lfoDiv", "Division");

    tone = addSection ("Tone & Touch", accent::fx);
    addKnob (tone, "drive", "Drive");
    addKnob (tone, "toneLow", "Low");
    addKnob (tone, "toneHigh", "High");
    addKnob (tone, "velFilter", "Vel > Filter");
    addKnob (tone, "velAmp", "Vel > Amp");

    // Every module gets the same eleven controls, their ids formed from its prefix. A module must
    // therefore offer all of these parameters for its controls to be bound.
    for (int m = 0; m < numModules; ++m)
    {
        const juce::String prefix = modulePrefix (static_cast<ModuleId> (m));
        auto* section = addSection (moduleName (static_cast<ModuleId> (m)), accent::fx);
        moduleSections[(size_t) m] = section;
        // The pointer to the live value is kept so the timer can read it without looking up the
        // id. It is null when no such parameter exists, which timerCallback checks.
        modelValues[(size_t) m] = apvts.getRawParameterValue (prefix + "Model");
        addSelector (section, prefix + "Model", {});
        for (const auto* letter : {"A", "B", "C", "D", "E", "F"})
            addKnob (section, prefix + letter, {});
        addSwitch (section, prefix + "S1", {});
        addSwitch (section, prefix + "S2", {});
        addSelector (section, prefix + "Sel", {});
        addKnob (section, prefix + "Mix", "mix");
    }
    addSelector (tone, "fxRouting", "Routing");

    // Made directly and not through addSwitch, because it sits on the face itself. It is therefore
    // not found by toggle() and does not count towards any section's modified state.
    fxSwitch = std::make_unique<Switch> (apvts, "fxOn", "FX", accent::fx);
    addAndMakeVisible (*fxSwitch);

    // The button flips its state before onClick runs, so the callback passes on the new state.
    advancedButton.setClickingTogglesState (true);
    advancedButton.setColour (juce::TextButton::buttonOnColourId, accent::fx);
    advancedButton.onClick = [this]
    {
        if (onAdvancedChanged)
            onAdvancedChanged (advancedButton.getToggleState());
    };
    addAndMakeVisible (advancedButton);

    preset = addSection ("Preset", accent::out);
    preset->addAndMakeVisible (presetBar);
    output = addSection ("Output", accent::out);
    output->addAndMakeVisible (meter);

    browser = std::make_unique<PresetBrowser> (processor, [this] (int) { presetBar.repaint(); });
    // Added without being made visible; it appears only through the callback below.
    addChildComponent (*browser);
    // The bounds are set on each opening because the face's height depends on the advanced mode.
    // The browser is shown before it asks for keyboard focus, since a hidden component cannot take
    // it.
    presetBar.onOpenBrowser = [this]
    {
        browser->setBounds (getLocalBounds());
        browser->setVisible (true);
        browser->toFront (true);
        browser->grabKeyboardFocus();
    };

    startTimerHz (20);

    wheelModLabel.setText ("wheel-mod", juce::dontSendNotification);
    wheelModLabel.setJustificationType (juce::Justification::centredLeft);
    wheelModLabel.setColour (juce::Label::textColourId, colour::dim);
    wheelModLabel.setBorderSize ({});
    wheelModLabel.setFont (Fonts::value (11.0f));
    lfo->addAndMakeVisible (wheelModLabel);

    // Must come after the tone section, the module sections and the FX switch exist, because it
    // uses all of them without a check.
    showAdvancedSections (false);
    resized();
}

// Stops the callbacks before the sections and controls they use are destroyed.
VeltaneEditor::Face::~Face() { stopTimer(); }

// The list holds owning pointers, so the plain pointer returned here stays valid as the list
// grows. It lasts as long as the face and must not be deleted by the caller.
Section* VeltaneEditor::Face::addSection (const juce::String& title, juce::Colour accentColour)
{
    sections.push_back (std::make_unique<Section> (title, accentColour));
    addAndMakeVisible (*sections.back());
    return sections.back().get();
}

// Adds the parameter to those the timer compares with their defaults for this section. An unknown
// id is skipped, so it never marks the section as modified.
void VeltaneEditor::Face::registerParameter (Section* section, const juce::String& id)
{
    if (auto* param = apvts.getParameter (id))
        section->addParam (param);
}

// The face owns the knob, the section displays it, and the accent comes from the section. The id
// should be new: adding it twice would leave both knobs on screen, but the lookup would find only
// the later one. knobsIn keeps a section's knobs in the order they were added.
Knob* VeltaneEditor::Face::addKnob (Section* section, const juce::String& id, const juce::String& caption, Glyph glyph)
{
    knobs.push_back (std::make_unique<Knob> (apvts, id, caption, section->getAccent(), glyph));
    auto* made = knobs.back().get();
    section->addAndMakeVisible (*made);
    registerParameter (section, id);
    knobById[id] = made;
    knobsIn[section].push_back (made);
    return made;
}

Switch* VeltaneEditor::Face::addSwitch (Section* section, const juce::String& id, const juce::String& caption)
{
    switches.push_back (std::make_unique<Switch> (apvts, id, caption, section->getAccent()));
    auto* made = switches.back().get();
    section->addAndMakeVisible (*made);
    registerParameter (section, id);
    switchById[id] = made;
    return made;
}

Selector* VeltaneEditor::Face::addSelector (Section* section, const juce::String& id, const juce::String& caption)
{
    selectors.push_back (std::make_unique<Selector> (apvts, id, caption));
    auto* made = selectors.back().get();
    section->addAndMakeVisible (*made);
    registerParameter (section, id);
    selectorById[id] = made;
    return made;
}

// These lookups throw for an id that was never added; at() does not insert an empty entry as the
// index operator would.
Knob* VeltaneEditor::Face::knob (const juce::String& id) const { return knobById.at (id); }
Switch* VeltaneEditor::Face::toggle (const juce::String& id) const { return switchById.at (id); }
Selector* VeltaneEditor::Face::selector (const juce::String& id) const { return selectorById.at (id); }

// Changes visibility only; setAdvanced adjusts the face's height separately. Hiding a section
// hides its controls too, but the FX switch is a direct child of the face and needs its own call.
void VeltaneEditor::Face::showAdvancedSections (bool show)
{
    tone->setVisible (show);
    for (auto* section : moduleSections)
        section->setVisible (show);
    fxSwitch->setVisible (show);
}

void VeltaneEditor::Face::paint (juce::Graphics& g)
{
    paintPanel (g, getLocalBounds().toFloat(), shownGlow());
    g.setColour (colour::rule);
    g.fillRect (14, 51, getWidth() - 28, 1);

    // Works on a copy, because removeFromBottom cuts the tagline's strip off the rectangle it is
    // called on. An area 40 high leaves 29 for the name and 11 for the tagline.
    auto words = wordmarkArea;
    const auto tagline = words.removeFromBottom (std::min (11, words.getHeight()));
    g.setFont (Fonts::value (19.0f).withExtraKerningFactor (0.3f));
    g.setColour (colour::text);
    g.drawText ("veltane", words, juce::Justification::centredLeft, false);
    g.setFont (Fonts::mono (8.0f));
    g.setColour (colour::faint);
    g.drawText ("polyphonic analogue", tagline.translated (2, 0), juce::Justification::centredLeft, true);
}

// The drawn glow reaches its maximum at a stored glow of 0.625; anything louder looks the same.
float VeltaneEditor::Face::shownGlow() const noexcept { return juce::jlimit (0.0f, 1.0f, glow * 1.6f); }

void VeltaneEditor::Face::timerCallback()
{
    // However many modules changed model, the face is laid out once.
    auto modelChanged = false;
    for (int m = 0; m < numModules; ++m)
    {
        const auto* value = modelValues[(size_t) m];
        if (value == nullptr)
            continue;
        // slotModel holds the model seen on the last change, so a steady value causes no layout.
        if (const auto model = (int) value->load(); model != slotModel[m])
        {
            slotModel[m] = model;
            modelChanged = true;
        }
    }
    if (modelChanged)
        resized();

    for (auto& section : sections)
    {
        const auto& params = section->getParams();
        // Both values are normalised to 0..1, so the tolerance is 0.05 per cent of the range
        // whatever the parameter's unit, and rounding does not count as a change. A section
        // without parameters is never marked.
        section->setModified (std::any_of (params.begin(), params.end(),
                                           [] (const juce::RangedAudioParameter* p)
                                           { return std::abs (p->getValue() - p->getDefaultValue()) > 0.0005f; }));
    }

    const auto level = processor.getPeakLevel();
    // Rises at once and falls gradually: after a full-scale peak followed by silence, successive
    // ticks give 0.86, 0.74 and 0.64, and about 0.05 remains after one second.
    glow = glow < level ? level : 0.86f * glow + 0.14f * level;
    // The decay alone would approach zero without reaching it; the cut-off ends it about three
    // seconds after a full-scale peak.
    if (glow < 0.0001f)
        glow = 0.0f;
    // Once the drawn glow saturates, the level's movement no longer shows.
    if (const auto shown = shownGlow(); std::abs (shown - lastPaintedGlow) > 0.0128f)
    {
        // The comparison is with the last painted value, not the previous tick's, so a slow fade
        // adds up until it passes the threshold and is repainted.
        lastPaintedGlow = shown;
        repaint();
    }
}

// The caller takes ownership of the editor, which refers to this processor and must be deleted
// before it.
juce::AudioProcessorEditor* VeltaneAudioProcessor::createEditor() { return new VeltaneEditor (*this); }
