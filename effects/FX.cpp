#include "effects/FX.h"

#include "effects/OnePole.h"

#include <algorithm>
#include <cmath>

namespace vltn
{
namespace
{
// Smoothed knobs closer than this to their target land on it, so a glide ends exactly.
constexpr float snapDistance = 0.00001f;

// Knob A of the delay types is a time; the delays glide or crossfade it themselves, so the slot
// passes it on at once.
bool hasUnsmoothedTime (FXType t)
{
    return t == FXType::delay || t == FXType::tapeEcho || t == FXType::psDelay || t == FXType::bbd;
}

// Targets that are not finite keep the value in place, so the smoothed settings stay finite.
void copyTargets (SlotParams& into, const SlotParams& from)
{
    for (int k = 0; k < 6; ++k)
        if (std::isfinite (from.knobs[k]))
            into.knobs[k] = from.knobs[k];
    if (std::isfinite (from.mix))
        into.mix = from.mix;
}

bool canSelect (ModuleId module, FXType t)
{
    const auto table = moduleModels (module);
    for (int i = 0; i < table.count; ++i)
        if (table.models[i].fxType == t)
            return true;
    return false;
}

// Effect type of an entry of FXSlot::Effects: the list starts at reverb, type 1.
constexpr FXType typeAt (std::size_t index) { return static_cast<FXType> ((int) index + 1); }

constexpr std::size_t jun6Index = (std::size_t) FXType::jun6 - 1;

// Calls f (effect, its type) for every entry of the list.
template <typename F, std::size_t... I>
void forEach (FXSlot::Effects& effects, F&& f, std::index_sequence<I...>)
{
    (f (std::get<I> (effects), typeAt (I)), ...);
}

template <typename F>
void forEach (FXSlot::Effects& effects, F&& f)
{
    forEach (effects, f, std::make_index_sequence<std::tuple_size_v<FXSlot::Effects>>{});
}

// Calls f (effect) for the entry serving t; none, or a value outside the list, calls nothing.
template <typename F>
void withType (FXSlot::Effects& effects, FXType t, F&& f)
{
    forEach (effects,
             [&] (auto& effect, FXType entryType)
             {
                 if (entryType == t)
                     f (effect);
             });
}
} // namespace

// The list's second chorus serves jun-6.
FXSlot::FXSlot() { std::get<jun6Index> (effects).mode = Chorus::jun6; }

void FXSlot::prepare (double sampleRate, ModuleId module)
{
    forEach (effects,
             [&] (auto& effect, FXType t)
             {
                 if (canSelect (module, t))
                     effect.prepare (sampleRate);
             });
}

void FXSlot::reset()
{
    forEach (effects, [] (auto& effect, FXType) { effect.reset(); });
    primed = false;
}

void FXSlot::set (FXType newType, const SlotParams& params, bool isOn, float coef)
{
    if (newType != type)
    {
        type = newType;
        reset();
    }
    on = isOn;

    if (!primed)
    {
        copyTargets (current, params);
        primed = true;
    }
    else
    {
        const float k = std::isfinite (coef) ? std::clamp (coef, 0.0f, 1.0f) : 1.0f;
        const int firstSmoothed = hasUnsmoothedTime (type) ? 1 : 0;
        if (firstSmoothed == 1 && std::isfinite (params.knobs[0]))
            current.knobs[0] = params.knobs[0];
        for (int i = firstSmoothed; i < 6; ++i)
            smoothToward (current.knobs[i], params.knobs[i], k, snapDistance);
        smoothToward (current.mix, params.mix, k, snapDistance);
    }

    SlotParams p = params;
    std::copy (std::begin (current.knobs), std::end (current.knobs), std::begin (p.knobs));
    p.mix = current.mix;
    current = p;
    withType (effects, type, [&p] (auto& effect) { effect.set (p); });
}

void FXSlot::process (float* left, float* right, int n)
{
    if (on)
        withType (effects, type, [=] (auto& effect) { effect.process (left, right, n); });
}
} // namespace vltn
