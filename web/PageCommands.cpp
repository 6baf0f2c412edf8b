/*
 * Carries out the page's calls on the processor and builds the values sent back. A call reaches
 * command as an array whose first element names the action; most actions are answered with a fresh
 * snapshot. The open gestures and the file chooser live with the caller and come in by reference,
 * so they outlast a PageCommands made for a single call. closePage works on the same gesture set
 * and ends whatever the page left open.
 */
#include "web/PageCommands.h"

#include "base/SafeNumber.h"
#include "effects/Modules.h"
#include "presets/PresetLibrary.h"
#include "web/PageSize.h"
#include "web/StateFiles.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vltn::web
{
namespace
{
// JSON carries no NaN: a number that the page could not send arrives as null and counts as none.
std::optional<double> numberOf (const juce::var& v)
{
    // Booleans and texts are refused as well, so a "set" with the text "0.5" changes nothing,
    // whereas toInt would convert it.
    if (!(v.isInt() || v.isInt64() || v.isDouble()))
        return std::nullopt;
    const auto d = static_cast<double> (v);
    return std::isfinite (d) ? std::optional<double> (d) : std::nullopt;
}

// The framework's integer conversion truncates; done here through a double so that a huge or
// non-finite value cannot overflow the int. A text whose exponent would overflow the framework's
// reader stands for a value of no use (0 or one beyond every range) and counts as 0.
int toInt (const juce::var& v)
{
    if (v.isString() && !vltn::isWithinNumberReaderLimits (v.toString()))
        return 0;
    const auto d = static_cast<double> (v);
    if (!std::isfinite (d))
        return 0;
    // The limits apply while the value is still a double: 1e12 becomes 2147483647, and -2.7 is cut
    // to -2.
    return (int) juce::jlimit ((double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max(),
                               std::trunc (d));
}

juce::var textArray (const juce::StringArray& texts)
{
    juce::Array<juce::var> list;
    for (auto& t : texts)
        list.add (t);
    return list;
}

// With a null name the property is left out and the caller adds its own.
juce::var captions (const vltn::SlotLabels& labels, const juce::String* name)
{
    auto* object = new juce::DynamicObject();
    // The var holds a counted reference from here on, so the raw pointer is only for filling the
    // object in and must not be deleted.
    juce::var result (object);
    if (name != nullptr)
        object->setProperty ("name", *name);
    juce::StringArray knobs;
    for (auto& k : labels.knobs)
        knobs.add (k);
    object->setProperty ("knobs", textArray (knobs));
    object->setProperty ("s1", labels.s1);
    object->setProperty ("s2", labels.s2);
    object->setProperty ("selector", labels.selector);
    object->setProperty ("choices", textArray (labels.choices));
    return result;
}

juce::var describe (juce::RangedAudioParameter& p)
{
    auto* object = new juce::DynamicObject();
    juce::var result (object);
    object->setProperty ("id", p.paramID);
    object->setProperty ("name", p.getName (100));
    // The default is normalised while min and max are in the parameter's own units: a linear range
    // of 0 to 10 with 5 as its default gives default 0.5, min 0, max 10.
    object->setProperty ("default", (double) p.getDefaultValue());
    object->setProperty ("min", (double) p.convertFrom0to1 (0.0f));
    object->setProperty ("max", (double) p.convertFrom0to1 (1.0f));
    object->setProperty ("unit", p.getLabel());
    object->setProperty ("boolean", p.isBoolean());
    const auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&p);
    object->setProperty ("choices", textArray (choice != nullptr ? choice->choices : juce::StringArray()));
    return result;
}

// Null for an unknown id; callers check before use, since the id comes straight from the page.
juce::RangedAudioParameter* parameterOf (TarnwickProcessor& processor, const juce::var& id)
{
    return processor.apvts.getParameter (id.toString());
}
} // namespace

// The dialog callback captures the referred-to objects and not this, so it does not depend on the
// PageCommands object staying alive.
PageCommands::PageCommands (TarnwickProcessor& p, juce::AudioProcessorEditor& e, std::set<juce::String>& g,
                            std::unique_ptr<juce::FileChooser>& stateChooser) :
    processor (p),
    editor (e), gestures (g), openDialog ([&e, &p, &stateChooser] (bool isSave) { openStateDialog (e, p, stateChooser, isSave); })
{
}

// Every path must call completion exactly once: "preset" and "saveUser" do so themselves and
// return, and the rest run on to the snapshot at the end. An action with too few arguments matches
// no branch and is simply answered with a snapshot.
void PageCommands::command (const juce::Array<juce::var>& args, const NativeFunctionCompletion& completion)
{
    const auto name = args.isEmpty() ? juce::String ("snapshot") : args[0].toString();
    const int numArgs = args.size() - 1;

    if (name == "preset" && numArgs >= 1)
    {
        // Answered with null before the load is even queued, so the page's request does not wait
        // for the preset.
        completion (juce::var());
        // The index is read now because args may be gone when the message runs. The editor is
        // deleted before the processor, so a live editor also means the processor reference is
        // still good.
        juce::MessageManager::callAsync (
            [safeEditor = juce::Component::SafePointer<juce::Component> (&editor), &target = processor, index = toInt (args[1])]
            {
                if (safeEditor != nullptr)
                    target.loadPreset (index);
            });
        return;
    }

    if (name == "begin" && numArgs >= 1)
    {
        // The lookup comes first so that unknown ids never enter the set, and a repeated "begin"
        // inserts nothing and so opens no second gesture.
        if (auto* p = parameterOf (processor, args[1]))
            if (gestures.insert (args[1].toString()).second)
                p->beginChangeGesture();
    }
    else if (name == "end" && numArgs >= 1)
    {
        // An "end" without a matching "begin" erases nothing, so the host never gets an unpaired
        // end.
        if (auto* p = parameterOf (processor, args[1]))
            if (gestures.erase (args[1].toString()) > 0)
                p->endChangeGesture();
    }
    else if (name == "set" && numArgs >= 2)
    {
        auto* p = parameterOf (processor, args[1]);
        const auto value = numberOf (args[2]);
        if (p != nullptr && value.has_value())
        {
            // A value sent outside a drag gets a gesture of its own; inside one, the gesture
            // already open covers it.
            const bool lone = gestures.count (args[1].toString()) == 0;
            if (lone)
                p->beginChangeGesture();
            p->setValueNotifyingHost ((float) juce::jlimit (0.0, 1.0, *value));
            if (lone)
                p->endChangeGesture();
        }
    }
    else if (name == "midi" && numArgs >= 3)
    {
        // The two last values are clamped to MIDI's data range, so 200 becomes 127 and -5 becomes
        // 0; the first is passed on as converted.
        processor.uiMidi (toInt (args[1]), juce::jlimit (0, 127, toInt (args[2])), juce::jlimit (0, 127, toInt (args[3])));
    }
    else if (name == "resize" && numArgs >= 1)
    {
        // The width is copied into a queued message, so this call is answered before the editor
        // changes size, and nothing happens if the editor has gone by then.
        if (const auto width = numberOf (args[1]))
            juce::MessageManager::callAsync (
                [safeEditor = juce::Component::SafePointer<juce::AudioProcessorEditor> (&editor), w = *width]
                {
                    if (safeEditor != nullptr)
                        resizePageEditor (*safeEditor, w);
                });
    }
    else if (name == "release")
    {
        processor.releaseUiNotes();
    }
    else if (name == "rate" && numArgs >= 1)
    {
        // Without a second argument the rating applies to the preset now loaded.
        const auto preset = numArgs >= 2 ? args[2].toString() : processor.getPresetName();
        auto& library = processor.getPresetLibrary();
        const auto programs = library.programs();

        // Only the list's own names are rated: anything else would grow the ratings file with names
        // no preset carries.
        const auto& presets = programs->presets();
        if (std::any_of (presets.begin(), presets.end(), [&preset] (const vltn::Preset& p) { return p.name == preset; }))
        {
            auto& store = library.ratings();
            if (toInt (args[1]) >= 1)
                store.set (preset, vltn::Ratings::up);
            else if (const auto stored = store.get (preset); stored != vltn::Ratings::none)
                store.set (preset, stored);
        }
    }
    else if (name == "saveUser" && numArgs >= 1)
    {
        auto* object = new juce::DynamicObject();
        juce::var reply (object);
        object->setProperty ("saved",
                             processor.getPresetLibrary().userBank().save (args[1].toString(), processor.currentValues()));
        // The page gets the outcome of the save here in place of a snapshot; returning keeps the
        // completion below from being called again.
        completion (reply);
        return;
    }
    else if (name == "save" || name == "load")
    {
        if (openDialog != nullptr)
            openDialog (name == "save");
    }

    // Taken after the action, so the answer to a "set" already holds the new value.
    completion (snapshot (name == "init"));
}

juce::var PageCommands::snapshot (bool init)
{
    auto* object = new juce::DynamicObject();
    juce::var result (object);

    auto* values = new juce::DynamicObject();
    auto* texts = new juce::DynamicObject();
    juce::var valuesVar (values), textsVar (texts);
    juce::Array<juce::RangedAudioParameter*> parameters;
    // Parameters without an id of the ranged kind are left out, here and in the descriptions
    // further down.
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            parameters.add (ranged);

    for (auto* p : parameters)
    {
        // Read once, so the number and its text agree even if the host moves the parameter in
        // between.
        const auto value = p->getValue();
        values->setProperty (p->paramID, (double) value);
        texts->setProperty (p->paramID, p->getText (value, 80));
    }

    const auto level = (double) processor.getPeakLevel();
    object->setProperty ("values", valuesVar);
    object->setProperty ("texts", textsVar);
    object->setProperty ("preset", processor.getCurrentProgram());
    object->setProperty ("name", processor.getPresetName());
    object->setProperty ("generation", processor.getPresetGeneration());
    // A level that is not finite is sent as 0, as JSON has no way to write it.
    object->setProperty ("level", std::isfinite (level) ? level : 0.0);

    // Lists the note numbers themselves: with keys 60 and 64 shown, the page gets [60, 64].
    juce::Array<juce::var> held;
    for (int note = 0; note < 128; ++note)
        if (processor.isKeyShown (note))
            held.add (note);
    object->setProperty ("held", held);
    object->setProperty ("bend", processor.getShownBend());
    object->setProperty ("mod", processor.getShownWheel());

    // Only "init" pays for the descriptions, preset list and captions below; the frequent
    // snapshots stay small.
    if (!init)
        return result;

    juce::Array<juce::var> descriptions;
    for (auto* p : parameters)
        descriptions.add (describe (*p));

    auto& library = processor.getPresetLibrary();
    const auto programs = library.programs();
    auto& store = library.ratings();
    juce::Array<juce::var> presets;
    for (auto& entry : programs->presets())
    {
        auto* preset = new juce::DynamicObject();
        juce::var presetVar (preset);
        preset->setProperty ("name", entry.name);
        preset->setProperty ("category", entry.category);
        preset->setProperty ("rating", (int) store.get (entry.name));
        presets.add (presetVar);
    }

    auto* moduleLabels = new juce::DynamicObject();
    juce::var moduleLabelsVar (moduleLabels);
    // Each module's list is in model order, so a model's number is also its position in the list.
    for (int m = 0; m < vltn::numModules; ++m)
    {
        const auto module = static_cast<vltn::ModuleId> (m);
        const auto models = vltn::moduleModels (module);
        juce::Array<juce::var> list;
        for (int i = 0; i < models.count; ++i)
        {
            auto entry = captions (vltn::moduleLabels (module, i), nullptr);
            entry.getDynamicObject()->setProperty ("name", juce::String (models.models[i].modelName));
            list.add (entry);
        }
        moduleLabels->setProperty (vltn::moduleName (module), list);
    }

    // Likewise, an effect's position here is its FXType number.
    juce::Array<juce::var> effects;
    const auto names = vltn::fxTypeNames();
    for (int t = 0; t < names.size(); ++t)
        effects.add (captions (vltn::slotLabels (static_cast<vltn::FXType> (t)), &names.getReference (t)));

    object->setProperty ("parameters", descriptions);
    object->setProperty ("presets", presets);
    object->setProperty ("moduleLabels", moduleLabelsVar);
    object->setProperty ("effects", effects);
    return result;
}

// Needed when the editor goes away in mid-drag: a "begin" whose "end" never came would leave the
// host with an open gesture. The set is cleared last, so a second call ends nothing twice.
void closePage (TarnwickProcessor& processor, std::set<juce::String>& gestures)
{
    processor.releaseUiNotes();
    for (auto& id : gestures)
        if (auto* p = processor.apvts.getParameter (id))
            p->endChangeGesture();
    gestures.clear();
}
} // namespace vltn::web
