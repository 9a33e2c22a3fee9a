#include "ptvLayerModes.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace ptv {

namespace {

// A colour in 0..1, red, green, blue.
struct TRgb {
    double R, G, B;
};

// The separable blend functions B(Cb, Cs), one channel.
struct TSeparable {};
struct TNormalB : TSeparable {
    static double F(double, double s) { return s; }
};
struct TMultiplyB : TSeparable {
    static double F(double b, double s) { return b * s; }
};
struct TScreenB : TSeparable {
    static double F(double b, double s) { return b + s - b * s; }
};
struct THardLightB : TSeparable {
    static double F(double b, double s) {
        return s <= 0.5 ? TMultiplyB::F(b, 2 * s) : TScreenB::F(b, 2 * s - 1);
    }
};
struct TOverlayB : TSeparable {
    static double F(double b, double s) { return THardLightB::F(s, b); }
};
struct TDarkenB : TSeparable {
    static double F(double b, double s) { return std::min(b, s); }
};
struct TLightenB : TSeparable {
    static double F(double b, double s) { return std::max(b, s); }
};
struct TColorDodgeB : TSeparable {
    static double F(double b, double s) {
        if (b == 0)
            return 0;
        if (s == 1)
            return 1;
        return std::min(1.0, b / (1 - s));
    }
};
struct TColorBurnB : TSeparable {
    static double F(double b, double s) {
        if (b == 1)
            return 1;
        if (s == 0)
            return 0;
        return 1 - std::min(1.0, (1 - b) / s);
    }
};
struct TSoftLightB : TSeparable {
    static double F(double b, double s) {
        if (s <= 0.5)
            return b - (1 - 2 * s) * b * (1 - b);
        const double d = b <= 0.25 ? ((16 * b - 12) * b + 4) * b : std::sqrt(b);
        return b + (2 * s - 1) * (d - b);
    }
};
struct TDifferenceB : TSeparable {
    static double F(double b, double s) { return std::fabs(b - s); }
};
struct TExclusionB : TSeparable {
    static double F(double b, double s) { return b + s - 2 * b * s; }
};
struct TLinearDodgeB : TSeparable {
    static double F(double b, double s) { return std::min(1.0, b + s); }
};
struct TLinearBurnB : TSeparable {
    static double F(double b, double s) { return std::max(0.0, b + s - 1); }
};

// The non-separable ones work on the whole colour.
double Lum(TRgb c) {
    return 0.3 * c.R + 0.59 * c.G + 0.11 * c.B;
}

TRgb ClipColor(TRgb c) {
    const double l = Lum(c);
    const double n = std::min({c.R, c.G, c.B}), x = std::max({c.R, c.G, c.B});
    auto each = [&](double v) {
        if (n < 0)
            v = l + (v - l) * l / (l - n);
        if (x > 1)
            v = l + (v - l) * (1 - l) / (x - l);
        return v;
    };
    return {each(c.R), each(c.G), each(c.B)};
}

TRgb SetLum(TRgb c, double l) {
    const double d = l - Lum(c);
    return ClipColor({c.R + d, c.G + d, c.B + d});
}

double Sat(TRgb c) {
    return std::max({c.R, c.G, c.B}) - std::min({c.R, c.G, c.B});
}

TRgb SetSat(TRgb c, double s) {
    double* v[3] = {&c.R, &c.G, &c.B};
    std::sort(v, v + 3, [](const double* a, const double* b) { return *a < *b; });
    if (*v[2] > *v[0]) {
        *v[1] = (*v[1] - *v[0]) * s / (*v[2] - *v[0]);
        *v[2] = s;
    } else {
        *v[1] = *v[2] = 0;
    }
    *v[0] = 0;
    return c;
}

struct THueB {
    static TRgb F(TRgb b, TRgb s) { return SetLum(SetSat(s, Sat(b)), Lum(b)); }
};
struct TSaturationB {
    static TRgb F(TRgb b, TRgb s) { return SetLum(SetSat(b, Sat(s)), Lum(b)); }
};
struct TColorB {
    static TRgb F(TRgb b, TRgb s) { return SetLum(s, Lum(b)); }
};
struct TLuminosityB {
    static TRgb F(TRgb b, TRgb s) { return SetLum(b, Lum(s)); }
};

template <class TB>
TRgb Blend(TRgb b, TRgb s) {
    if constexpr (std::is_base_of_v<TSeparable, TB>)
        return {TB::F(b.R, s.R), TB::F(b.G, s.G), TB::F(b.B, s.B)};
    else
        return TB::F(b, s);
}

constexpr double Inv255 = 1.0 / 255;

std::uint8_t ToByte(double v) {
    return std::uint8_t(std::lrint(std::clamp(v, 0.0, 1.0) * 255));
}

// Premultiplied colour and alpha back to a straight pixel; alpha 0 keeps the backdrop's colour.
TRgba Straight(TRgb c, double a, TRgba backdrop) {
    const std::uint8_t alpha = ToByte(a);
    if (alpha == 0)
        return {backdrop.B, backdrop.G, backdrop.R, 0};
    return {ToByte(c.B / a), ToByte(c.G / a), ToByte(c.R / a), alpha};
}

TRgb ColourOf(TRgba p) {
    return {p.R * Inv255, p.G * Inv255, p.B * Inv255};
}

// A blend mode: Cs' = (1 − αb)·Cs + αb·B(Cb, Cs), then source-over (co = αs·Cs' + αb·Cb·(1 − αs),
// αo = αs + αb·(1 − αs)) or source-atop (co = αs·αb·Cs' + αb·Cb·(1 − αs), αo = αb).
template <class TB, bool Clip>
TRgba BlendPixel(TRgba b, TRgba s, double opacity) {
    if (s.A == 0)
        return b;
    const double as = s.A * Inv255 * opacity, ab = b.A * Inv255;
    const TRgb cb = ColourOf(b), cs = ColourOf(s);
    const TRgb mixed = Blend<TB>(cb, cs);
    const TRgb sp = {(1 - ab) * cs.R + ab * mixed.R, (1 - ab) * cs.G + ab * mixed.G,
                     (1 - ab) * cs.B + ab * mixed.B};
    const double fa = Clip ? ab : 1.0;
    const double k = ab * (1 - as);
    const TRgb co = {as * fa * sp.R + k * cb.R, as * fa * sp.G + k * cb.G, as * fa * sp.B + k * cb.B};
    return Straight(co, Clip ? ab : as + k, b);
}

// Erase: αo = αb·(1 − αs·o), the backdrop's colour.
template <bool>
TRgba ErasePixel(TRgba b, TRgba s, double opacity) {
    if (s.A == 0)
        return b;
    b.A = ToByte(b.A * Inv255 * (1 - s.A * Inv255 * opacity));
    return b;
}

// Destination In at full opacity: co = αb·Cb·αs, αo = αb·αs; opacity o fades between backdrop
// and that: co = αb·Cb·(1 − o + o·αs), αo = αb·(1 − o + o·αs). The colour stays the backdrop's.
template <bool>
TRgba DestinationInPixel(TRgba b, TRgba s, double opacity) {
    b.A = ToByte(b.A * Inv255 * (1 - opacity + opacity * s.A * Inv255));
    return b;
}

// Destination Atop at full opacity: co = αs·Cs·(1 − αb) + αb·Cb·αs, αo = αs; opacity o fades
// between backdrop and that in premultiplied values.
template <bool>
TRgba DestinationAtopPixel(TRgba b, TRgba s, double opacity) {
    const double as = s.A * Inv255, ab = b.A * Inv255;
    const TRgb cb = ColourOf(b), cs = ColourOf(s);
    auto full = [&](double vs, double vb) { return as * vs * (1 - ab) + ab * vb * as; };
    const double keep = 1 - opacity;
    const TRgb co = {keep * ab * cb.R + opacity * full(cs.R, cb.R),
                     keep * ab * cb.G + opacity * full(cs.G, cb.G),
                     keep * ab * cb.B + opacity * full(cs.B, cb.B)};
    return Straight(co, keep * ab + opacity * as, b);
}

using TPixelFn = TRgba (*)(TRgba, TRgba, double);

// The row functions of one mode: the pixel function is a template argument, so each row loop is
// compiled with its mode's arithmetic inline and the mode costs one indirect call a row.
template <TPixelFn Fn>
void RowOnRgba(TRgba* backdrop, const TRgba* src, int count, double opacity) {
    for (int i = 0; i < count; ++i)
        backdrop[i] = Fn(backdrop[i], src[i], opacity);
}

template <TPixelFn Fn>
void RowOnOpaque(TRgba* dest, const std::uint8_t* bgr, const TRgba* src, int count, double opacity) {
    for (int i = 0; i < count; ++i)
        dest[i] = Fn({bgr[3 * i], bgr[3 * i + 1], bgr[3 * i + 2], 255}, src[i], opacity);
}

struct TRowFns {
    void (*OnRgba)(TRgba*, const TRgba*, int, double);
    void (*OnOpaque)(TRgba*, const std::uint8_t*, const TRgba*, int, double);
};

template <TPixelFn Fn>
constexpr TRowFns Rows() {
    return {&RowOnRgba<Fn>, &RowOnOpaque<Fn>};
}

template <class TB>
constexpr TRowFns Pick(bool clip) {
    return clip ? Rows<&BlendPixel<TB, true>>() : Rows<&BlendPixel<TB, false>>();
}

TRowFns RowFunctions(int mode, bool clip) {
    switch (mode) {
    case lmMultiply:
        return Pick<TMultiplyB>(clip);
    case lmScreen:
        return Pick<TScreenB>(clip);
    case lmOverlay:
        return Pick<TOverlayB>(clip);
    case lmDarken:
        return Pick<TDarkenB>(clip);
    case lmLighten:
        return Pick<TLightenB>(clip);
    case lmColorDodge:
        return Pick<TColorDodgeB>(clip);
    case lmColorBurn:
        return Pick<TColorBurnB>(clip);
    case lmHardLight:
        return Pick<THardLightB>(clip);
    case lmSoftLight:
        return Pick<TSoftLightB>(clip);
    case lmDifference:
        return Pick<TDifferenceB>(clip);
    case lmExclusion:
        return Pick<TExclusionB>(clip);
    case lmHue:
        return Pick<THueB>(clip);
    case lmSaturation:
        return Pick<TSaturationB>(clip);
    case lmColor:
        return Pick<TColorB>(clip);
    case lmLuminosity:
        return Pick<TLuminosityB>(clip);
    case lmLinearDodge:
        return Pick<TLinearDodgeB>(clip);
    case lmLinearBurn:
        return Pick<TLinearBurnB>(clip);
    case lmErase:
        return Rows<&ErasePixel<false>>();
    case lmDestinationIn:
        return Rows<&DestinationInPixel<false>>();
    case lmDestinationAtop:
        return Rows<&DestinationAtopPixel<false>>();
    default:
        return Pick<TNormalB>(clip);
    }
}

} // namespace

void CompositeLayerRow(TRgba* Backdrop, const TRgba* Src, int Count, std::uint8_t Opacity, int Mode,
                       bool ClipToBelow) {
    if (Opacity == 0 || Count <= 0)
        return;
    RowFunctions(Mode, ClipToBelow).OnRgba(Backdrop, Src, Count, Opacity * Inv255);
}

void CompositeLayerRowOnOpaque(TRgba* Dest, const std::uint8_t* BackdropBgr, const TRgba* Src, int Count,
                               std::uint8_t Opacity, int Mode, bool ClipToBelow) {
    if (Count <= 0)
        return;
    if (Opacity == 0) {
        for (int i = 0; i < Count; ++i)
            Dest[i] = {BackdropBgr[3 * i], BackdropBgr[3 * i + 1], BackdropBgr[3 * i + 2], 255};
        return;
    }
    RowFunctions(Mode, ClipToBelow).OnOpaque(Dest, BackdropBgr, Src, Count, Opacity * Inv255);
}

} // namespace ptv
