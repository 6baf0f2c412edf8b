#pragma once

#include <algorithm>
#include <cmath>

// The ladder filter as its equations read, in double: two divisions per Newton step, the stages
// saved and restored around the predictor. Written from the equations, not from the filter's
// code, so that it can stand as the reference the float filter is held against.
namespace vltn::test
{
struct ReferenceLadder
{
    double g = 0, k = 0, drive = 2.8, inGain = 1, outGain = 1, last = 0;
    bool rev3 = true;
    double s[4] = {}, y[4] = {};

    static double limit (double z)
    {
        z = std::clamp (z, -5.0, 5.0);
        return z * (27.0 + z * z) / (27.0 + 9.0 * z * z);
    }

    double newton (double in, double st, double yy) const
    {
        const double gd = g * drive;
        double f, t;
        if (rev3)
        {
            t = limit ((in - yy) / drive);
            f = yy - st - gd * t;
        }
        else
        {
            t = limit (yy / drive);
            f = yy - st - gd * (limit (in / drive) - t);
        }
        return f / (1.0 + g * (1.0 - t * t));
    }

    double solve (double in, double st, double y0, bool hard) const
    {
        const double d = newton (in, st, y0);
        double y1 = y0 - d;
        if (hard && std::abs (d) >= 0.003)
            y1 -= newton (in, st, y1);
        return y1;
    }

    double process (double x)
    {
        const double u0 = x * inGain;
        const bool hard = k > 2.2 || g > 0.3 || std::abs (last) > 0.9 || std::abs (u0) > 1.2;
        double in = u0 - 3.4 * k * limit (last / 3.4);
        for (int i = 0; i < 4; ++i)
            in = solve (in, s[i], y[i], hard);
        in = u0 - 3.4 * k * limit (in / 3.4);
        for (int i = 0; i < 4; ++i)
        {
            const double out = solve (in, s[i], y[i], hard);
            s[i] = 2.0 * out - s[i];
            y[i] = out;
            in = out;
        }
        last = in;
        return in * outGain;
    }

    void reset()
    {
        last = 0;
        for (int i = 0; i < 4; ++i)
            s[i] = y[i] = 0;
    }
};
} // namespace vltn::test
