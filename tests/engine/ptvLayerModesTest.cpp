// The layer modes against a plain double-precision reference of the W3C compositing and blending
// formulas, written here apart from the engine's: every mode, with and without "Clip to below", on
// a straight-alpha backdrop and on the opaque background, within one level a channel.
#include "ptvLayerModes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <string>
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

// ---- The fast rows against the reference rows, byte for byte ----------------------------------

#include "PixelPaths.h"

namespace {

const int FastModes[] = {lmNormal,     lmMultiply,    lmScreen,     lmDarken, lmLighten,
                         lmDifference, lmLinearDodge, lmLinearBurn, lmErase};

std::string PixelText(TRgba p) {
    return std::to_string(p.B) + "," + std::to_string(p.G) + "," + std::to_string(p.R) + "," +
           std::to_string(p.A);
}

// Both entry points on one row against the reference rows; Backdrop's alpha is used as it is in
// place and taken as 255 on the opaque background.
::testing::AssertionResult SameAsReference(const std::vector<TRgba>& backdrop, const std::vector<TRgba>& src,
                                           int opacity, int mode, bool clip) {
    const int count = int(src.size());
    std::vector<TRgba> fast = backdrop, reference = backdrop;
    CompositeLayerRow(fast.data(), src.data(), count, std::uint8_t(opacity), mode, clip);
    CompositeLayerRowReference(reference.data(), src.data(), count, std::uint8_t(opacity), mode, clip);
    std::vector<std::uint8_t> bgr(3 * count);
    for (int i = 0; i < count; ++i)
        bgr[3 * i] = backdrop[i].B, bgr[3 * i + 1] = backdrop[i].G, bgr[3 * i + 2] = backdrop[i].R;
    std::vector<TRgba> fastOpaque(count), referenceOpaque(count);
    CompositeLayerRowOnOpaque(fastOpaque.data(), bgr.data(), src.data(), count, std::uint8_t(opacity), mode,
                              clip);
    CompositeLayerRowOnOpaqueReference(referenceOpaque.data(), bgr.data(), src.data(), count,
                                       std::uint8_t(opacity), mode, clip);
    for (int i = 0; i < count; ++i)
        for (const bool opaque : {false, true}) {
            const TRgba got = opaque ? fastOpaque[i] : fast[i],
                        want = opaque ? referenceOpaque[i] : reference[i];
            if (!(got == want))
                return ::testing::AssertionFailure()
                       << ModeNames[mode] << (clip ? " clipped" : "") << (opaque ? " on opaque" : "")
                       << " pixel " << i << " backdrop " << PixelText(backdrop[i]) << " source "
                       << PixelText(src[i]) << " opacity " << opacity << ": fast " << PixelText(got)
                       << ", reference " << PixelText(want);
        }
    return ::testing::AssertionSuccess();
}

std::uint8_t Byte(std::uint32_t v) {
    return std::uint8_t(v);
}

// Every source alpha against every backdrop alpha at one opacity, unclipped and clipped, each pixel
// a colour of its own drawn from the caller's generator.
::testing::AssertionResult EveryAlphaPairMatches(int mode, int opacity, std::mt19937& random) {
    std::vector<TRgba> backdrop(256), src(256);
    for (int as = 0; as < 256; ++as) {
        for (int ab = 0; ab < 256; ++ab) {
            const std::uint32_t c = random(), d = random();
            backdrop[ab] = {Byte(c), Byte(c >> 8), Byte(c >> 16), std::uint8_t(ab)};
            src[ab] = {Byte(d), Byte(d >> 8), Byte(d >> 16), std::uint8_t(as)};
        }
        for (const bool clip : {false, true})
            if (::testing::AssertionResult same = SameAsReference(backdrop, src, opacity, mode, clip); !same)
                return same;
    }
    return ::testing::AssertionSuccess();
}

// The paths on the calling thread alone, the ones these tests take.
std::vector<TPathCase> OneThreadPaths() {
    std::vector<TPathCase> paths;
    for (const TPathCase& path : PathCases())
        if (path.Threads == 1)
            paths.push_back(path);
    return paths;
}

// x / d rounded to nearest, halves to even, in integers.
int RoundHalfEven(std::uint64_t x, std::uint64_t d) {
    std::uint64_t q = x / d;
    const std::uint64_t r = x % d;
    if (2 * r > d || (2 * r == d && q % 2 == 1))
        ++q;
    return int(q);
}

} // namespace

// Normal, the mode most layers have: every source alpha, backdrop alpha and opacity, each pixel a
// colour of its own, on the plain rows and the widest ones.
TEST(LayerModesFast, NormalMatchesTheReferenceForEveryAlphaPairAndOpacity) {
    for (const TPathCase& path : OneThreadPaths()) {
        TPathScope scope(path);
        std::mt19937 random(11);
        for (int o = 1; o < 256; ++o)
            ASSERT_TRUE(EveryAlphaPairMatches(lmNormal, o, random)) << path.Name;
    }
}

// The other fast modes: every alpha pair at a spread of opacities, random colours.
TEST(LayerModesFast, EveryFastModeMatchesTheReferenceForEveryAlphaPair) {
    for (const TPathCase& path : OneThreadPaths()) {
        TPathScope scope(path);
        std::mt19937 random(12);
        for (const int mode : FastModes)
            for (const int o : {1, 2, 77, 128, 200, 254, 255})
                ASSERT_TRUE(EveryAlphaPairMatches(mode, o, random)) << path.Name;
    }
}

// Every colour pair, for alphas where halves turn up, and rows of odd lengths starting off the
// vector's step, so that every tail and shortcut of the rows is met.
TEST(LayerModesFast, EveryFastModeMatchesTheReferenceForEveryColourPairAndRowTail) {
    struct TAlphas {
        int Source, Backdrop, Opacity;
    };
    const TAlphas alphas[] = {{125, 30, 34}, {250, 60, 18}, {90, 60, 110}, {255, 128, 255}, {255, 0, 255},
                              {1, 1, 1},     {128, 2, 255}, {17, 254, 99}, {255, 255, 128}, {0, 200, 255}};
    for (const TPathCase& path : OneThreadPaths()) {
        TPathScope scope(path);
        for (const int mode : FastModes)
            for (const TAlphas& a : alphas)
                for (int vs = 0; vs < 256; ++vs) {
                    const int count = 1 + vs % 13; // 1 .. 13 pixels from an odd start
                    std::vector<TRgba> backdrop(256), src(256);
                    for (int vb = 0; vb < 256; ++vb) {
                        backdrop[vb] = {std::uint8_t(vb), std::uint8_t(255 - vb), std::uint8_t(vb ^ vs),
                                        std::uint8_t(a.Backdrop)};
                        src[vb] = {std::uint8_t(vs), std::uint8_t(vs), std::uint8_t(255 - vs),
                                   std::uint8_t(a.Source)};
                    }
                    for (const bool clip : {false, true}) {
                        ASSERT_TRUE(SameAsReference(backdrop, src, a.Opacity, mode, clip)) << path.Name;
                        const std::vector<TRgba> tailB(backdrop.begin() + 3, backdrop.begin() + 3 + count);
                        const std::vector<TRgba> tailS(src.begin() + 3, src.begin() + 3 + count);
                        ASSERT_TRUE(SameAsReference(tailB, tailS, a.Opacity, mode, clip)) << path.Name;
                    }
                }
    }
}

// The reference itself rounds a true half to even. Normal on a part-transparent backdrop meets
// halves (Co = (255·P·s + αb·Q·b) / (255·P + αb·Q) with P = αs·o, Q = 65025 − P), and the double
// arithmetic alone put about a quarter of them on the wrong side.
TEST(LayerModesFast, TheReferenceRoundsTrueHalvesToEven) {
    struct TAlphas {
        int Source, Backdrop, Opacity;
    };
    const TAlphas alphas[] = {{125, 30, 34}, {250, 60, 18}, {90, 60, 110}, {200, 2, 3}, {64, 100, 255}};
    int halves = 0;
    for (const TAlphas& a : alphas)
        for (int vs = 0; vs < 256; ++vs)
            for (int vb = 0; vb < 256; ++vb) {
                const TRgba s = {std::uint8_t(vs), std::uint8_t(vs), std::uint8_t(vs),
                                 std::uint8_t(a.Source)};
                TRgba b = {std::uint8_t(vb), std::uint8_t(vb), std::uint8_t(vb), std::uint8_t(a.Backdrop)};
                CompositeLayerRowReference(&b, &s, 1, std::uint8_t(a.Opacity), lmNormal, false);
                const std::uint64_t p = std::uint64_t(a.Source) * a.Opacity, q = 65025 - p;
                const std::uint64_t ws = 255 * p, wb = std::uint64_t(a.Backdrop) * q;
                const std::uint64_t n = ws * vs + wb * vb;
                halves += 2 * (n % (ws + wb)) == ws + wb;
                ASSERT_EQ(int(b.B), RoundHalfEven(n, ws + wb))
                    << "alphas " << a.Source << " " << a.Backdrop << " opacity " << a.Opacity << " colours "
                    << vs << " " << vb;
                ASSERT_EQ(int(b.A), RoundHalfEven(ws + wb, 65025));
            }
    EXPECT_GT(halves, 100); // the table does meet halves
}

TEST(LayerModesFast, NormalShortcutsGiveTheSourceOrItsScaledAlpha) {
    for (const TPathCase& path : OneThreadPaths()) {
        TPathScope scope(path);
        std::mt19937 random(13);
        for (const int o : {255, 128, 1}) {
            // Rows of 64: an opaque source, a transparent backdrop, and a transparent source, each
            // over whole vectors and mixed.
            std::vector<TRgba> backdrop(64), src(64);
            for (int i = 0; i < 64; ++i) {
                const std::uint32_t c = random(), d = random();
                backdrop[i] = {Byte(c), Byte(c >> 8), Byte(c >> 16), std::uint8_t(i < 32 ? 0 : c >> 24)};
                src[i] = {Byte(d), Byte(d >> 8), Byte(d >> 16), std::uint8_t(i % 16 < 8 ? 255 : d >> 24)};
                if (i % 16 == 15)
                    src[i].A = 0;
            }
            std::vector<TRgba> row = backdrop;
            CompositeLayerRow(row.data(), src.data(), 64, std::uint8_t(o), lmNormal, false);
            for (int i = 0; i < 64; ++i) {
                const int alpha = RoundHalfEven(std::uint64_t(src[i].A) * o, 255);
                const TRgba scaled = {src[i].B, src[i].G, src[i].R, std::uint8_t(alpha)};
                if (src[i].A == 0) {
                    EXPECT_EQ(row[i], backdrop[i]) << path.Name << " pixel " << i;
                } else if (o == 255 && src[i].A == 255) {
                    EXPECT_EQ(row[i], src[i]) << path.Name << " pixel " << i;
                } else if (backdrop[i].A == 0) {
                    EXPECT_EQ(row[i], alpha == 0 ? backdrop[i] : scaled)
                        << path.Name << " pixel " << i << " opacity " << o;
                }
            }
            EXPECT_TRUE(SameAsReference(backdrop, src, o, lmNormal, false)) << path.Name;
        }
    }
}

// ---- The picture as shown: over the checkerboard for the screen, over white for files -----------

namespace {

int FloorDiv8(int v) {
    return v >= 0 ? v / 8 : -((7 - v) / 8);
}

// The checkerboard's grey at a canvas pixel, worked out apart from the engine's shifts.
std::uint8_t CheckerLevelAt(int x, int y) {
    const bool dark = (FloorDiv8(x) + FloorDiv8(y)) % 2 != 0;
    return std::uint8_t((dark ? CheckerDark : CheckerLight) & 0xFF);
}

// Every alpha and colour level, the colour channels apart.
std::vector<TRgba> EveryAlphaAndLevel() {
    std::vector<TRgba> src;
    for (int a = 0; a < 256; ++a)
        for (int v = 0; v < 256; ++v)
            src.push_back({std::uint8_t(v), std::uint8_t(255 - v), std::uint8_t(v * 7), std::uint8_t(a)});
    return src;
}

} // namespace

TEST(LayerModesShown, OverWhiteIsNormalOntoAWhiteBackgroundForEveryAlphaAndLevel) {
    for (const TPathCase& path : OneThreadPaths()) {
        TPathScope scope(path);
        const std::vector<TRgba> src = EveryAlphaAndLevel();
        const int count = int(src.size());
        std::vector<std::uint8_t> white(3 * count, 255), got(3 * count + 1, 0x5a);
        std::vector<TRgba> want(count);
        CompositeLayerRowOnOpaqueReference(want.data(), white.data(), src.data(), count, 255, lmNormal,
                                           false);
        // Odd lengths from odd starts too, for the tails.
        for (const int start : {0, 1, 3})
            for (const int length : {count - start, 1, 5, 300}) {
                std::fill(got.begin(), got.end(), 0x5a);
                RgbaRowOverWhiteToBgr(got.data(), src.data() + start, length);
                for (int i = 0; i < length; ++i) {
                    const TRgba w = want[start + i];
                    ASSERT_EQ((std::array<int, 3>{got[3 * i], got[3 * i + 1], got[3 * i + 2]}),
                              (std::array<int, 3>{w.B, w.G, w.R}))
                        << path.Name << " source " << PixelText(src[start + i]);
                }
                ASSERT_EQ(got[3 * length], 0x5a) << "wrote past the row";
            }
    }
}

TEST(LayerModesShown, OverTheCheckerboardFollowsTheCanvasSquaresEverywhere) {
    for (const TPathCase& path : OneThreadPaths()) {
        TPathScope scope(path);
        const std::vector<TRgba> all = EveryAlphaAndLevel();
        struct TStart {
            int X, Y, Count;
        };
        // Negative, odd and square-crossing starts, long and short rows.
        const TStart starts[] = {{0, 0, 4096}, {-1, -1, 4096},      {-9, 7, 333},    {-8, -8, 64}, {3, 8, 1},
                                 {5, -13, 21}, {-100003, 17, 1000}, {101, -1, 4096}, {7, 0, 2}};
        for (const TStart& st : starts)
            for (int block = 0; block * st.Count < int(all.size()); ++block) {
                const int count = std::min(st.Count, int(all.size()) - block * st.Count);
                const TRgba* src = all.data() + block * st.Count;
                std::vector<std::uint8_t> bgr(3 * count);
                for (int i = 0; i < count; ++i)
                    bgr[3 * i] = bgr[3 * i + 1] = bgr[3 * i + 2] = CheckerLevelAt(st.X + i, st.Y);
                std::vector<TRgba> want(count);
                CompositeLayerRowOnOpaqueReference(want.data(), bgr.data(), src, count, 255, lmNormal, false);
                std::vector<std::uint32_t> got(count + 1, 0x12345678);
                RgbaRowOverCheckerToRgb32(got.data(), src, count, st.X, st.Y);
                for (int i = 0; i < count; ++i) {
                    const TRgba w = want[i];
                    const std::uint32_t rgb32 =
                        0xFF000000u | std::uint32_t(w.R) << 16 | std::uint32_t(w.G) << 8 | w.B;
                    ASSERT_EQ(got[i], rgb32) << "start " << st.X << "," << st.Y << " pixel " << i
                                             << " source " << PixelText(src[i]);
                }
                ASSERT_EQ(got[count], 0x12345678u) << "wrote past the row";
            }
        // The squares themselves, seen through a transparent row: light at the canvas's corner, dark
        // one square right and one square up or left.
        const std::vector<TRgba> clear(16);
        std::uint32_t row[16];
        RgbaRowOverCheckerToRgb32(row, clear.data(), 16, -8, 0);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(row[i], 0xFF000000u | (i < 8 ? CheckerDark : CheckerLight)) << i;
        RgbaRowOverCheckerToRgb32(row, clear.data(), 16, -8, -1);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(row[i], 0xFF000000u | (i < 8 ? CheckerLight : CheckerDark)) << i;
        RgbaRowOverCheckerToRgb32(row, clear.data(), 16, 1, 15); // x 1 .. 16 in the second row of squares
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(row[i], 0xFF000000u | (i < 7 || i == 15 ? CheckerDark : CheckerLight)) << i;
    }
}
