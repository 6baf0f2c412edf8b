// The processor's state blob: the framework's binary wrapper around the parameter state's XML,
// with the current program as the root's "preset" attribute. A restore upgrades two older layouts
// (three effect slots; modules with their own on switch) before it replaces the parameters.

#include "processor/PluginProcessor.h"

#include "base/SafeNumber.h"
#include "base/SafeXml.h"
#include "effects/Modules.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <set>
#include <vector>

namespace
{
// Above this a blob cannot be one of ours; it is refused before any parsing.
constexpr int maxBlobBytes = 4 * 1024 * 1024;

// Root attribute that marks a state whose slot layout has been upgraded to modules: such a state
// keeps its old slot children, which must not overwrite later module settings at every restore.
const juce::Identifier upgradedMarker ("modulesUpgraded");
const juce::Identifier presetAttribute ("preset");
const juce::Identifier paramType ("PARAM");
const juce::Identifier idAttribute ("id");
const juce::Identifier valueAttribute ("value");

juce::ValueTree findParam (const juce::ValueTree& tree, const juce::String& id)
{
    for (const auto& child : tree)
        if (child.hasType (paramType) && child[idAttribute].toString() == id)
            return child;
    return {};
}

void setParamValue (juce::ValueTree& tree, const juce::String& id, double value)
{
    auto child = findParam (tree, id);
    if (!child.isValid())
    {
        // An old state has no module entries at all; without them its effect settings would be lost.
        child = juce::ValueTree (paramType);
        child.setProperty (idAttribute, id, nullptr);
        tree.appendChild (child, nullptr);
    }
    child.setProperty (valueAttribute, value, nullptr);
}

// A stored value as a number: the state's values arrive as text, which the framework's reader
// would misread (or overflow on) with a long exponent. Nothing for what is no number.
std::optional<double> numberOf (const juce::var& value)
{
    if (value.isDouble() || value.isInt() || value.isInt64() || value.isBool())
        return (double) value;
    double read = 0.0;
    if (value.isString() && vltn::readNumber (value.toString(), read))
        return read;
    return std::nullopt;
}

// A value that is there but is no number reads as 0, as the framework reads such text.
double paramValueOr (const juce::ValueTree& tree, const juce::String& id, double fallback)
{
    const auto child = findParam (tree, id);
    return child.isValid() && child.hasProperty (valueAttribute) ? numberOf (child[valueAttribute]).value_or (0.0) : fallback;
}

struct SlotTarget
{
    vltn::ModuleId module;
    int model;
};

// Old effect type numbers to the module and model that took them over; -1 for none.
bool targetForOldType (int type, int sel, SlotTarget& target)
{
    using M = vltn::ModuleId;
    switch (type)
    {
        case 1:
            target = {M::space, 0};
            return true;
        case 2:
            target = {M::delay, 0};
            return true;
        case 3:
            target = {M::delay, 1};
            return true;
        case 4:
            target = {M::delay, 3};
            return true;
        case 5:
            target = {M::vibe, 0};
            return true;
        case 6:
            target = {M::vibe, 1};
            return true;
        case 7:
            target = {M::vibe, 2};
            return true;
        case 8:
            target = {M::vibe, 4};
            return true;
        case 9:
            target = {M::drive, 4};
            return true;
        case 10:
            target = {M::drive, 5};
            return true;
        case 11:
            target = {M::lofi, 0};
            return true;
        case 12:
            target = {M::scan, 0};
            return true;
        case 13:
            target = {M::scan, 1};
            return true;
        case 14:
            target = {M::vibe, 5};
            return true;
        case 15:
            target = {M::drive, sel == 1 ? 5 : (sel == 2 ? 3 : 4)};
            return true;
        case 16:
            target = {M::vibe, 3};
            return true;
        default:
            return false;
    }
}

void migrateSlotsToModules (juce::ValueTree& tree)
{
    std::vector<vltn::ModuleId> filled;

    for (int s = 1; s <= 3; ++s)
    {
        const juce::String slot = "slot" + juce::String (s);
        const auto type = (int) paramValueOr (tree, slot + "Type", 0.0);
        const auto sel = (int) paramValueOr (tree, slot + "Sel", 0.0);
        SlotTarget target{};
        if (type == 0 || !targetForOldType (type, sel, target))
            continue;
        if (std::find (filled.begin(), filled.end(), target.module) != filled.end())
            continue;
        filled.push_back (target.module);

        const juce::String prefix = vltn::modulePrefix (target.module);
        setParamValue (tree, prefix + "Model", target.model);
        for (const char* knob : {"A", "B", "C", "D", "E", "F"})
            setParamValue (tree, prefix + knob, paramValueOr (tree, slot + knob, 5.0));
        setParamValue (tree, prefix + "S1", paramValueOr (tree, slot + "S1", 0.0));
        setParamValue (tree, prefix + "S2", paramValueOr (tree, slot + "S2", 0.0));
        setParamValue (tree, prefix + "Sel", (type == 1 || type == 15) ? 0.0 : paramValueOr (tree, slot + "Sel", 0.0));

        const auto on = findParam (tree, slot + "On");
        const bool isOn = on.isValid() && numberOf (on[valueAttribute]).value_or (0.0) > 0.5;
        setParamValue (tree, prefix + "Mix", isOn ? paramValueOr (tree, slot + "Mix", 5.0) : 0.0);
    }
}

void migrateOnSwitchesToMix (juce::ValueTree& tree)
{
    for (int m = 0; m < vltn::numModules; ++m)
    {
        const juce::String prefix = vltn::modulePrefix (static_cast<vltn::ModuleId> (m));
        juce::ValueTree on, mix;
        for (const auto& child : tree)
        {
            if (!child.hasType (paramType))
                continue;
            const auto id = child[idAttribute].toString();
            if (id == prefix + "On")
                on = child;
            else if (id == prefix + "Mix")
                mix = child;
        }
        if (!on.isValid())
            continue;

        const double onValue = numberOf (on[valueAttribute]).value_or (0.0);
        if (onValue <= 0.5)
        {
            if (!mix.isValid())
            {
                mix = juce::ValueTree (paramType);
                mix.setProperty (idAttribute, prefix + "Mix", nullptr);
                tree.appendChild (mix, nullptr);
            }
            mix.setProperty (valueAttribute, 0.0, nullptr);
        }
        tree.removeChild (on, nullptr);
    }
}

// The framework's binary wrapper read as its own reader does (magic, stated length, at most the
// bytes present). The text must be valid UTF-8, and it goes to the hardened parser: the
// framework's own one loops forever on some processing instructions, runs out of stack on deep
// nesting and walks past the end of its buffer on some malformed sequences.
std::unique_ptr<juce::XmlElement> readWrappedXml (const void* data, int sizeInBytes)
{
    constexpr juce::uint32 magic = 0x21324356;
    if (sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != magic)
        return {};
    const auto statedLength = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    if (statedLength <= 0)
        return {};
    const auto* text = static_cast<const char*> (data) + 8;
    // The text ends at its terminating zero, as the framework's reader sees it.
    const auto length = (int) ::strnlen (text, (size_t) juce::jmin (sizeInBytes - 8, statedLength));
    if (!juce::CharPointer_UTF8::isValidString (text, length))
        return {};
    return vltn::parseUntrustedXml (text, (size_t) length);
}

// A parameter whose stored value is not a finite number keeps its current value instead; every
// other value is handed to the framework as the number it is, so its own reader never sees the text.
// The tree is emptied and refilled: removing children one by one would shift the rest each time.
void readParamValues (juce::ValueTree& tree)
{
    std::vector<juce::ValueTree> kept;
    kept.reserve ((size_t) tree.getNumChildren());
    for (auto child : tree)
    {
        if (child.hasType (paramType))
        {
            const auto value = numberOf (child[valueAttribute]);
            if (!value.has_value() || !std::isfinite (*value))
                continue;
            child.setProperty (valueAttribute, *value, nullptr);
        }
        kept.push_back (child);
    }
    tree.removeAllChildren (nullptr);
    for (const auto& child : kept)
        tree.appendChild (child, nullptr);
}

// The framework resets a parameter that has no child in the new tree to its default; a parameter
// the state does not mention keeps its current value instead.
void keepUnmentionedParameters (juce::ValueTree& tree, const juce::AudioProcessorValueTreeState& apvts)
{
    // Gathered once: a state may hold a hundred thousand children, each parameter looked up.
    std::set<juce::String> mentioned;
    for (const auto& child : tree)
        if (child.hasType (paramType))
            mentioned.insert (child[idAttribute].toString());

    for (const auto& current : apvts.state)
    {
        const auto id = current[idAttribute].toString();
        auto* value = apvts.getRawParameterValue (id); // null for the children of an old layout
        if (current.hasType (paramType) && value != nullptr && mentioned.count (id) == 0)
        {
            juce::ValueTree child (paramType);
            child.setProperty (idAttribute, id, nullptr);
            child.setProperty (valueAttribute, value->load(), nullptr);
            tree.appendChild (child, nullptr);
        }
    }
}
} // namespace

void VeltaneAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = apvts.copyState();
    state.setProperty (presetAttribute, currentProgram, nullptr);
    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void VeltaneAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0 || sizeInBytes > maxBlobBytes)
        return;

    const auto xml = readWrappedXml (data, sizeInBytes);
    if (xml == nullptr)
        return;

    auto tree = juce::ValueTree::fromXml (*xml);
    if (!tree.isValid() || !tree.hasType (apvts.state.getType()))
        return;

    const auto program = numberOf (tree.getProperty (presetAttribute, 0)).value_or (0.0);
    currentProgram = (int) juce::jlimit ((double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max(),
                                         std::isfinite (program) ? std::trunc (program) : 0.0);

    if (!findParam (tree, "mVibeOn").isValid() && findParam (tree, "slot1Type").isValid() &&
        !(bool) tree.getProperty (upgradedMarker, false))
    {
        migrateSlotsToModules (tree);
        tree.setProperty (upgradedMarker, true, nullptr);
    }
    migrateOnSwitchesToMix (tree);
    readParamValues (tree);
    keepUnmentionedParameters (tree, apvts);

    apvts.replaceState (tree);

    ++presetGeneration;
    releaseOwnedNotes();
    hardResetPending.store (true);
}
