// The layer modes against a plain double-precision reference of the W3C compositing and blending
// formulas, written here apart from the engine's: every mode, with and without "Clip to below", on
// a straight-alpha backdrop and on the opaque background, within one level a channel.
#include "ptvLayerModes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

using namespace ptv;

namespace {

using TColour = std::array<double, 3>; // red, green, blue in 0..1

double BlendChannel(int mode, double cb, double cs) {
    switch (mode) {
    case lmMultiply:
        return cb * cs;
    case lmScreen:
        return 1 - (1 - cb) * (1 - cs);
    case lmOverlay:
        return cb <= 0.5 ? 2 * cb * cs : 1 - 2 * (1 - cb) * (1 - cs);
    case lmDarken:
        return cb < cs ? cb : cs;
    case lmLighten:
        return cb > cs ? cb : cs;
    case lmColorDodge:
        return cb == 0 ? 0 : cs >= 1 ? 1 : std::min(1.0, cb / (1 - cs));
    case lmColorBurn:
        return cb >= 1 ? 1 : cs <= 0 ? 0 : 1 - std::min(1.0, (1 - cb) / cs);
    case lmHardLight:
        return cs <= 0.5 ? 2 * cb * cs : 1 - 2 * (1 - cb) * (1 - cs);
    case lmSoftLight:
        if (cs <= 0.5)
            return cb - (1 - 2 * cs) * cb * (1 - cb);
        return cb + (2 * cs - 1) * ((cb <= 0.25 ? ((16 * cb - 12) * cb + 4) * cb : std::sqrt(cb)) - cb);
    case lmDifference:
        return cb > cs ? cb - cs : cs - cb;
    case lmExclusion:
        return cb + cs - 2 * cb * cs;
    case lmLinearDodge:
        return std::min(1.0, cb + cs);
    case lmLinearBurn:
        return std::max(0.0, cb + cs - 1);
    default:
        return cs;
    }
}

double Lum(const TColour& c) {
    return 0.3 * c[0] + 0.59 * c[1] + 0.11 * c[2];
}

TColour SetLum(TColour c, double l) {
    const double d = l - Lum(c);
    for (double& v : c)
        v += d;
    const double lum = Lum(c);
    const double lo = *std::min_element(c.begin(), c.end()), hi = *std::max_element(c.begin(), c.end());
    for (double& v : c) {
        if (lo < 0)
            v = lum + (v - lum) * lum / (lum - lo);
        if (hi > 1)
            v = lum + (v - lum) * (1 - lum) / (hi - lum);
    }
    return c;
}

double Sat(const TColour& c) {
    return *std::max_element(c.begin(), c.end()) - *std::min_element(c.begin(), c.end());
}

TColour SetSat(const TColour& c, double s) {
    // Indices of the smallest, middle and largest channel.
    std::array<int, 3> i = {0, 1, 2};
    std::stable_sort(i.begin(), i.end(), [&](int a, int b) { return c[a] < c[b]; });
    TColour r = {0, 0, 0};
    if (c[i[2]] > c[i[0]]) {
        r[i[1]] = (c[i[1]] - c[i[0]]) * s / (c[i[2]] - c[i[0]]);
        r[i[2]] = s;
    }
    return r;
}

TColour BlendColour(int mode, const TColour& cb, const TColour& cs) {
    switch (mode) {
    case lmHue:
        return SetLum(SetSat(cs, Sat(cb)), Lum(cb));
    case lmSaturation:
        return SetLum(SetSat(cb, Sat(cs)), Lum(cb));
    case lmColor:
        return SetLum(cs, Lum(cb));
    case lmLuminosity:
        return SetLum(cb, Lum(cs));
    default:
        return {BlendChannel(mode, cb[0], cs[0]), BlendChannel(mode, cb[1], cs[1]),
                BlendChannel(mode, cb[2], cs[2])};
    }
}

// The exact result, before rounding: straight colour and alpha in 0..1.
struct TExact {
    TColour C;
    double A;
};

TExact Reference(TRgba b, TRgba s, int opacity, int mode, bool clip) {
    const TColour cb = {b.R / 255.0, b.G / 255.0, b.B / 255.0}, cs = {s.R / 255.0, s.G / 255.0, s.B / 255.0};
    const double ab = b.A / 255.0, o = opacity / 255.0;
    TColour co;
    double ao;
    if (mode == lmErase) {
        return {cb, ab * (1 - s.A / 255.0 * o)};
    } else if (mode == lmDestinationIn || mode == lmDestinationAtop) {
        // Porter-Duff with Fa = 0, Fb = αs (in) or Fa = 1 − αb, Fb = αs (atop); opacity fades the
        // premultiplied result in from the backdrop.
        const double as = s.A / 255.0, fa = mode == lmDestinationIn ? 0 : 1 - ab;
        ao = (1 - o) * ab + o * (as * fa + ab * as);
        for (int k = 0; k < 3; ++k)
            co[k] = (1 - o) * ab * cb[k] + o * (as * fa * cs[k] + ab * as * cb[k]);
    } else {
        const double as = s.A / 255.0 * o;
        const TColour mixed = BlendColour(mode, cb, cs);
        const double fa = clip ? ab : 1, fb = 1 - as;
        ao = as * fa + ab * fb;
        for (int k = 0; k < 3; ++k)
            co[k] = as * fa * ((1 - ab) * cs[k] + ab * mixed[k]) + ab * fb * cb[k];
    }
    if (ao <= 0)
        return {cb, 0};
    return {{co[0] / ao, co[1] / ao, co[2] / ao}, ao};
}

const char* const ModeNames[LayerModeCount] = {
    "Normal",    "Multiply",   "Screen",      "Overlay",    "Darken",    "Lighten",       "ColorDodge",
    "ColorBurn", "HardLight",  "SoftLight",   "Difference", "Exclusion", "Hue",           "Saturation",
    "Color",     "Luminosity", "LinearDodge", "LinearBurn", "Erase",     "DestinationIn", "DestinationAtop"};

// Compares one engine pixel with the reference: alpha within one level, and colour within one
// level wherever the result has any alpha (a transparent pixel's colour carries nothing).
::testing::AssertionResult Near(TRgba got, TRgba b, TRgba s, int opacity, int mode, bool clip) {
    const TExact e = Reference(b, s, opacity, mode, clip);
    const double want[4] = {e.C[2] * 255, e.C[1] * 255, e.C[0] * 255, e.A * 255};
    const int have[4] = {got.B, got.G, got.R, got.A};
    const int channels = got.A == 0 || want[3] < 0.5 ? 3 : 0;
    for (int k = channels; k < 4; ++k)
        if (std::fabs(have[k] - want[k]) > 1.0)
            return ::testing::AssertionFailure()
                   << ModeNames[mode] << (clip ? " clipped" : "") << " backdrop " << int(b.B) << ","
                   << int(b.G) << "," << int(b.R) << "," << int(b.A) << " source " << int(s.B) << ","
                   << int(s.G) << "," << int(s.R) << "," << int(s.A) << " opacity " << opacity << ": channel "
                   << k << " gave " << have[k] << ", the reference " << want[k];
    return ::testing::AssertionSuccess();
}

// Both entry points for one pixel: the straight-alpha backdrop, and the opaque one when its alpha is 255.
void CheckPixel(TRgba b, TRgba s, int opacity, int mode, bool clip) {
    TRgba row = b;
    CompositeLayerRow(&row, &s, 1, std::uint8_t(opacity), mode, clip);
    EXPECT_TRUE(Near(row, b, s, opacity, mode, clip));
    if (b.A == 255) {
        const std::uint8_t bgr[3] = {b.B, b.G, b.R};
        TRgba out;
        CompositeLayerRowOnOpaque(&out, bgr, &s, 1, std::uint8_t(opacity), mode, clip);
        EXPECT_TRUE(Near(out, b, s, opacity, mode, clip));
    }
}

} // namespace

TEST(LayerModes, EveryModeAndFlagMatchesTheReferenceOnATableOfEnds) {
    const std::uint8_t levels[] = {0, 1, 64, 127, 128, 192, 254, 255};
    const std::uint8_t alphas[] = {0, 1, 127, 128, 255};
    const int opacities[] = {0, 1, 128, 255};
    for (int mode = 0; mode < LayerModeCount; ++mode)
        for (bool clip : {false, true})
            for (std::uint8_t ab : alphas)
                for (std::uint8_t as : alphas)
                    for (int o : opacities)
                        for (std::uint8_t vb : levels)
                            for (std::uint8_t vs : levels) {
                                // Colours with differing channels, so the non-separable modes have hue.
                                const TRgba b = {vb, std::uint8_t(255 - vb), std::uint8_t(vb / 2), ab};
                                const TRgba s = {vs, std::uint8_t(vs / 3), std::uint8_t(255 - vs), as};
                                CheckPixel(b, s, o, mode, clip);
                                CheckPixel({vb, vb, vb, ab}, {vs, vs, vs, as}, o, mode, clip);
                            }
}

TEST(LayerModes, EveryModeAndFlagMatchesTheReferenceOnRandomRows) {
    std::mt19937 random(39);
    std::uniform_int_distribution<int> byte(0, 255);
    constexpr int Count = 3000;
    for (int mode = 0; mode < LayerModeCount; ++mode)
        for (bool clip : {false, true}) {
            std::vector<TRgba> backdrop(Count), src(Count);
            std::vector<std::uint8_t> bgr(3 * Count);
            for (int i = 0; i < Count; ++i) {
                backdrop[i] = {std::uint8_t(byte(random)), std::uint8_t(byte(random)),
                               std::uint8_t(byte(random)), std::uint8_t(byte(random))};
                src[i] = {std::uint8_t(byte(random)), std::uint8_t(byte(random)), std::uint8_t(byte(random)),
                          std::uint8_t(byte(random))};
                bgr[3 * i] = backdrop[i].B, bgr[3 * i + 1] = backdrop[i].G, bgr[3 * i + 2] = backdrop[i].R;
            }
            const int opacity = byte(random);
            std::vector<TRgba> row = backdrop, onOpaque(Count);
            CompositeLayerRow(row.data(), src.data(), Count, std::uint8_t(opacity), mode, clip);
            CompositeLayerRowOnOpaque(onOpaque.data(), bgr.data(), src.data(), Count, std::uint8_t(opacity),
                                      mode, clip);
            for (int i = 0; i < Count; ++i) {
                ASSERT_TRUE(Near(row[i], backdrop[i], src[i], opacity, mode, clip)) << "pixel " << i;
                TRgba opaque = backdrop[i];
                opaque.A = 255;
                ASSERT_TRUE(Near(onOpaque[i], opaque, src[i], opacity, mode, clip))
                    << "pixel " << i << " on opaque";
            }
        }
}

TEST(LayerModes, ATransparentLayerOrOpacityZeroLeavesTheBackdropByteForByte) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> byte(0, 255);
    constexpr int Count = 500;
    std::vector<TRgba> backdrop(Count), coloured(Count), clear(Count);
    std::vector<std::uint8_t> bgr(3 * Count);
    for (int i = 0; i < Count; ++i) {
        backdrop[i] = {std::uint8_t(byte(random)), std::uint8_t(byte(random)), std::uint8_t(byte(random)),
                       std::uint8_t(byte(random))};
        coloured[i] = {std::uint8_t(byte(random)), std::uint8_t(byte(random)), std::uint8_t(byte(random)),
                       std::uint8_t(byte(random))};
        // Alpha 0 with colour left in it, as an erased layer keeps.
        clear[i] = {std::uint8_t(byte(random)), std::uint8_t(byte(random)), std::uint8_t(byte(random)), 0};
        bgr[3 * i] = backdrop[i].B, bgr[3 * i + 1] = backdrop[i].G, bgr[3 * i + 2] = backdrop[i].R;
    }
    for (int mode = 0; mode < LayerModeCount; ++mode)
        for (bool clip : {false, true}) {
            const bool maskOp = mode == lmDestinationIn || mode == lmDestinationAtop;
            struct TCase {
                const std::vector<TRgba>* Src;
                int Opacity;
            };
            for (const TCase c : {TCase{&coloured, 0}, TCase{&clear, 255}, TCase{&clear, 77}}) {
                // The mask ops keep the backdrop only where the source is: a transparent source
                // leaves them nothing, by their definition. Opacity 0 leaves it in them too.
                if (maskOp && c.Opacity != 0)
                    continue;
                std::vector<TRgba> row = backdrop, out(Count);
                CompositeLayerRow(row.data(), c.Src->data(), Count, std::uint8_t(c.Opacity), mode, clip);
                CompositeLayerRowOnOpaque(out.data(), bgr.data(), c.Src->data(), Count,
                                          std::uint8_t(c.Opacity), mode, clip);
                for (int i = 0; i < Count; ++i) {
                    ASSERT_EQ(row[i], backdrop[i])
                        << ModeNames[mode] << " pixel " << i << " opacity " << c.Opacity;
                    ASSERT_EQ(out[i], (TRgba{backdrop[i].B, backdrop[i].G, backdrop[i].R, 255}))
                        << ModeNames[mode] << " pixel " << i << " opacity " << c.Opacity;
                }
            }
        }
}

TEST(LayerModes, AnOpaqueNormalLayerAtFullOpacityGivesItsSourceExactly) {
    for (int vb = 0; vb < 256; vb += 5)
        for (int ab = 0; ab < 256; ab += 15)
            for (int vs = 0; vs < 256; ++vs) {
                const TRgba s = {std::uint8_t(vs), std::uint8_t(255 - vs), std::uint8_t(vs ^ 0x5a), 255};
                TRgba row = {std::uint8_t(vb), std::uint8_t(vb / 2), std::uint8_t(255 - vb),
                             std::uint8_t(ab)};
                CompositeLayerRow(&row, &s, 1, 255, lmNormal, false);
                ASSERT_EQ(row, s) << vb << " " << ab << " " << vs;
                const std::uint8_t bgr[3] = {std::uint8_t(vb), std::uint8_t(vb / 2), std::uint8_t(255 - vb)};
                TRgba out;
                CompositeLayerRowOnOpaque(&out, bgr, &s, 1, 255, lmNormal, false);
                ASSERT_EQ(out, s);
                // Clipped, it shows only as far as the backdrop's alpha.
                row = {std::uint8_t(vb), std::uint8_t(vb / 2), std::uint8_t(255 - vb), std::uint8_t(ab)};
                CompositeLayerRow(&row, &s, 1, 255, lmNormal, true);
                ASSERT_EQ(row.A, ab);
                if (ab != 0) {
                    ASSERT_EQ(row, (TRgba{s.B, s.G, s.R, std::uint8_t(ab)}));
                }
            }
}

TEST(LayerModes, EraseAndTheMaskOpsAtTheirEnds) {
    const TRgba backdrop = {10, 20, 30, 200};
    const TRgba opaque = {250, 240, 230, 255}, clear = {250, 240, 230, 0}, half = {250, 240, 230, 128};
    struct TCase {
        int Mode;
        TRgba Src;
        int Opacity;
        TRgba Want;
    };
    const TCase cases[] = {
        {lmErase, opaque, 255, {10, 20, 30, 0}},   // wiped, its colour kept
        {lmErase, half, 255, {10, 20, 30, 100}},   // 200 × (1 − 128/255) = 99.6
        {lmErase, opaque, 128, {10, 20, 30, 100}}, // the same through opacity
        {lmErase, clear, 255, backdrop},
        {lmDestinationIn, opaque, 255, backdrop}, // kept where the source is opaque
        {lmDestinationIn, clear, 255, {10, 20, 30, 0}},
        {lmDestinationIn, half, 255, {10, 20, 30, 100}},
        {lmDestinationIn, clear, 128, {10, 20, 30, 100}}, // half faded in
        // Atop: the source's alpha, the backdrop's colour where it is, the source's where it is not.
        {lmDestinationAtop, opaque, 255, {62, 67, 73, 255}}, // (10·200 + 250·55) / 255 = 61.8, …
        {lmDestinationAtop, clear, 255, {10, 20, 30, 0}},
    };
    for (const TCase& c : cases) {
        TRgba row = backdrop;
        CompositeLayerRow(&row, &c.Src, 1, std::uint8_t(c.Opacity), c.Mode, false);
        EXPECT_EQ(row, c.Want) << ModeNames[c.Mode] << " alpha " << int(c.Src.A) << " opacity " << c.Opacity
                               << " gave " << int(row.B) << "," << int(row.G) << "," << int(row.R) << ","
                               << int(row.A);
    }
    // On the opaque background Destination Atop of an opaque layer is the background itself.
    const std::uint8_t bgr[3] = {10, 20, 30};
    TRgba out;
    CompositeLayerRowOnOpaque(&out, bgr, &opaque, 1, 255, lmDestinationAtop, false);
    EXPECT_EQ(out, (TRgba{10, 20, 30, 255}));
    CompositeLayerRowOnOpaque(&out, bgr, &opaque, 1, 255, lmErase, false);
    EXPECT_EQ(out, (TRgba{10, 20, 30, 0}));
}
