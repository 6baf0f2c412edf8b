#pragma once

#include "processor/TarnwickProcessor.h"

/** The application's editor for the processor: the page from the embedded archive in the platform's
    web view. The caller owns the result and deletes it before the processor. Message thread. */
juce::AudioProcessorEditor* createWebEditor (TarnwickProcessor& processor);
