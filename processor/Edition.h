#pragma once

#include <juce_core/juce_core.h>

// Tables that belong to this edition of the instrument.
namespace vltn::trell
{
/** True when the parameter id is withheld from host automation in this edition. Any thread. */
bool isAdvancedOnly (const juce::String& id);
} // namespace vltn::trell
