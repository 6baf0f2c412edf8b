#include "effects/FX.h"

#include "effects/OnePole.h"

#include <algorithm>
#include <cmath>

namespace vltn
{
namespace
{
constexpr float snapDistance = 0.00001f;

// Knob A of the delay types is a time; the delays glide or crossfade it themselves, so the slot
// passes it on at once.
bool hasUnsmoothedTime (FXType t)
{
    return t == FXType::delay || t == FXType::tapeEcho || t == FXType::psDelay || t == FXType::bbd;
}

float unit (float x) { return std::clamp (x, 0.0f, 1.0f); }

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
} // namespace

FXSlot::FXSlot() :
    chop (std::make_unique<Chop>()), grain (std::make_unique<Grain>()), bbd (std::make_unique<BBD>()),
    spectral (std::make_unique<Spectral>())
{
}

FXSlot::~FXSlot() = default;

void FXSlot::prepare (double sampleRate, ModuleId module)
{
    if (canSelect (module, FXType::chorus) || canSelect (module, FXType::jun6))
        chorus.prepare (sampleRate);
    if (canSelect (module, FXType::delay))
        delay.prepare (sampleRate);
    if (canSelect (module, FXType::reverb))
        reverb.prepare (sampleRate);
    if (canSelect (module, FXType::tapeEcho))
        tapeEcho.prepare (sampleRate);
    if (canSelect (module, FXType::psDelay))
        pitchDelay.prepare (sampleRate);
    if (canSelect (module, FXType::flanger))
        flanger.prepare (sampleRate);
    if (canSelect (module, FXType::bl20Flanger))
        bl20Flanger.prepare (sampleRate);
    if (canSelect (module, FXType::phaser))
        phaser.prepare (sampleRate);
    if (canSelect (module, FXType::compressor))
        compressor.prepare (sampleRate);
    if (canSelect (module, FXType::multiband))
        multiband.prepare (sampleRate);
    if (canSelect (module, FXType::bitcrusher))
        bitCrusher.prepare (sampleRate);
    if (canSelect (module, FXType::multiFilter))
        multiFilter.prepare (sampleRate);
    if (canSelect (module, FXType::paramEq))
        paramEq.prepare (sampleRate);
    if (canSelect (module, FXType::stereoPan))
        stereoPan.prepare (sampleRate);
    if (canSelect (module, FXType::distortion))
        distortion.prepare (sampleRate);
    if (canSelect (module, FXType::chop))
        chop->prepare (sampleRate);
    if (canSelect (module, FXType::grain))
        grain->prepare (sampleRate);
    if (canSelect (module, FXType::bbd))
        bbd->prepare (sampleRate);
    if (canSelect (module, FXType::spectral))
        spectral->prepare (sampleRate);
}

void FXSlot::prepare (double sampleRate)
{
    chorus.prepare (sampleRate);
    delay.prepare (sampleRate);
    reverb.prepare (sampleRate);
    tapeEcho.prepare (sampleRate);
    pitchDelay.prepare (sampleRate);
    flanger.prepare (sampleRate);
    bl20Flanger.prepare (sampleRate);
    phaser.prepare (sampleRate);
    compressor.prepare (sampleRate);
    multiband.prepare (sampleRate);
    bitCrusher.prepare (sampleRate);
    multiFilter.prepare (sampleRate);
    paramEq.prepare (sampleRate);
    stereoPan.prepare (sampleRate);
    distortion.prepare (sampleRate);
    chop->prepare (sampleRate);
    grain->prepare (sampleRate);
    bbd->prepare (sampleRate);
    spectral->prepare (sampleRate);
}

void FXSlot::reset()
{
    chorus.reset();
    delay.reset();
    reverb.reset();
    tapeEcho.reset();
    pitchDelay.reset();
    flanger.reset();
    bl20Flanger.reset();
    phaser.reset();
    compressor.reset();
    multiband.reset();
    bitCrusher.reset();
    multiFilter.reset();
    paramEq.reset();
    stereoPan.reset();
    distortion.reset();
    chop->reset();
    grain->reset();
    bbd->reset();
    spectral->reset();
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
    if (!(std::isfinite (p.bpm) && p.bpm > 0.0))
        p.bpm = 120.0;
    dispatchSet (p);
}

void FXSlot::dispatchSet (const SlotParams& p)
{
    const float A = p.knobs[0], B = p.knobs[1], C = p.knobs[2], D = p.knobs[3], E = p.knobs[4];

    switch (type)
    {
        case FXType::reverb:
            reverb.mode = std::clamp (p.sel, 0, 3);
            reverb.set (A, B, 0.2f * C, p.mix);
            break;
        case FXType::delay:
        {
            const double t = p.s1 ? (double) divisionBeats (std::clamp (p.sel, 0, 8)) * 60.0 / p.bpm
                                  : 0.02 * std::pow (100.0, (double) unit (A));
            delay.set ((float) t, (float) (t * (1.0 + 0.4 * (double) E)), 0.95f * B, C, D, p.s2, p.mix);
            break;
        }
        case FXType::chorus:
            chorus.mode = Chorus::classic;
            chorus.set (0.1f * std::pow (50.0f, unit (A)), 10.0f * B, 19.4f * C + 0.6f, 0.9f * D,
                        p.sel < 0 ? 1 : std::min (p.sel, 2) + 1, p.s2, p.s1, p.mix);
            break;
        case FXType::jun6:
            chorus.mode = Chorus::jun6;
            chorus.setJun6 (0.2782f * std::exp (4.0027f * unit (A)) - 0.2282f, 0.5208f * (std::exp (3.0057f * unit (B)) - 1.0f),
                            180.0f * (std::exp (2.2f * unit (C)) - 1.0f) / 8.025014f, p.mix);
            break;
        case FXType::tapeEcho:
            tapeEcho.set (p);
            break;
        case FXType::psDelay:
            pitchDelay.set (p);
            break;
        case FXType::flanger:
            flanger.set (p);
            break;
        case FXType::phaser:
            phaser.set (p);
            break;
        case FXType::compressor:
            compressor.set (p);
            break;
        case FXType::multiband:
            multiband.set (p);
            break;
        case FXType::bitcrusher:
            bitCrusher.set (p);
            break;
        case FXType::multiFilter:
            multiFilter.set (p);
            break;
        case FXType::paramEq:
            paramEq.set (p);
            break;
        case FXType::stereoPan:
            stereoPan.set (p);
            break;
        case FXType::distortion:
            distortion.set (p);
            break;
        case FXType::bl20Flanger:
            bl20Flanger.set (p);
            break;
        case FXType::chop:
            chop->set (p);
            break;
        case FXType::grain:
            grain->set (p);
            break;
        case FXType::bbd:
            bbd->set (p);
            break;
        case FXType::spectral:
            spectral->set (p);
            break;
        case FXType::none:
        default:
            break;
    }
}

void FXSlot::process (float* left, float* right, int n)
{
    if (!on)
        return;

    switch (type)
    {
        case FXType::reverb:
            reverb.process (left, right, n);
            break;
        case FXType::delay:
            delay.process (left, right, n);
            break;
        case FXType::chorus:
        case FXType::jun6:
            chorus.process (left, right, n);
            break;
        case FXType::tapeEcho:
            tapeEcho.process (left, right, n);
            break;
        case FXType::psDelay:
            pitchDelay.process (left, right, n);
            break;
        case FXType::flanger:
            flanger.process (left, right, n);
            break;
        case FXType::phaser:
            phaser.process (left, right, n);
            break;
        case FXType::compressor:
            compressor.process (left, right, n);
            break;
        case FXType::multiband:
            multiband.process (left, right, n);
            break;
        case FXType::bitcrusher:
            bitCrusher.process (left, right, n);
            break;
        case FXType::multiFilter:
            multiFilter.process (left, right, n);
            break;
        case FXType::paramEq:
            paramEq.process (left, right, n);
            break;
        case FXType::stereoPan:
            stereoPan.process (left, right, n);
            break;
        case FXType::distortion:
            distortion.process (left, right, n);
            break;
        case FXType::bl20Flanger:
            bl20Flanger.process (left, right, n);
            break;
        case FXType::chop:
            chop->process (left, right, n);
            break;
        case FXType::grain:
            grain->process (left, right, n);
            break;
        case FXType::bbd:
            bbd->process (left, right, n);
            break;
        case FXType::spectral:
            spectral->process (left, right, n);
            break;
        case FXType::none:
        default:
            break;
    }
}
} // namespace vltn
