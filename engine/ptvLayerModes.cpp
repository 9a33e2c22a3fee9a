#include "ptvLayerModes.h"

#include "ptvSimd.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include <immintrin.h>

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

// Within this of a half, a result is taken as that half. The rational modes' results are
// fractions whose denominator is below 2^33, so one that is not a half lies at least 2^-34 from
// it; the double arithmetic strays by less than 2^-40. Without it a true half could land either
// side by that error, and round away from even (Normal on a part-transparent backdrop meets a
// half in about one pixel of 40,000).
constexpr double HalfWidth = 0x1p-36;

// The half below or above t, whichever is even; out of line, so that ToByte stays small enough
// to be inlined where the halves are not.
[[gnu::noinline]] std::uint8_t HalfToEven(double t) {
    const long below = long(t); // t >= 0
    return std::uint8_t(below + (below & 1));
}

// Nearest, halves to even (the processor's rounding), as std::lrint without its library call.
inline int Nearest(double t) {
    return _mm_cvtsd_si32(_mm_set_sd(t));
}

inline std::uint8_t ToByte(double v) {
    const double t = std::clamp(v, 0.0, 1.0) * 255;
    const int nearest = Nearest(t);
    if (std::fabs(t - nearest) > 0.5 - HalfWidth) [[unlikely]]
        return HalfToEven(t);
    return std::uint8_t(nearest);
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

// ---- The fast rows ------------------------------------------------------------------------
//
// The same results as the rows above, byte for byte, from exact integers. With bytes s, b, αs, αb
// and o, P = αs·o (0..65025) and Q = 65025 − P, a separable mode whose B(Cb, Cs) times 65025 is an
// integer Bx(b, s), and S = 255·(255 − αb)·s + αb·Bx (65025 times Cs' of the formulas above):
//   source-over   αo·255 = (255·P + αb·Q) / 65025
//                 Co·255 = (P·S + 255·αb·Q·b) / (255·(255·P + αb·Q))
//   source-atop   αo·255 = αb,  Co·255 = (P·S + 65025·Q·b) / 65025²
// Every numerator and denominator is an integer below 2^53, which a double holds exactly, and the
// division is correctly rounded, so rounding the quotient (halves to even, the processor's mode)
// gives the exact fraction's byte: a true half is representable and comes out exact, and any other
// quotient lies at least 1/(2·denominator) >= 2^-34 from a half, where the division strays by less
// than 2^-44. The odd denominators (65025, 65025²) never give a half, so there a product with the
// reciprocal, off by less than 2^-43, rounds the same and saves the division.

struct TFastNormal {
    static double Bx(double, double s) { return 255 * s; }
};
struct TFastMultiply {
    static double Bx(double b, double s) { return b * s; }
};
struct TFastScreen {
    static double Bx(double b, double s) { return 255 * (b + s) - b * s; }
};
struct TFastDarken {
    static double Bx(double b, double s) { return 255 * std::min(b, s); }
};
struct TFastLighten {
    static double Bx(double b, double s) { return 255 * std::max(b, s); }
};
struct TFastDifference {
    static double Bx(double b, double s) { return 255 * std::fabs(b - s); }
};
struct TFastLinearDodge {
    static double Bx(double b, double s) { return 255 * std::min(255.0, b + s); }
};
struct TFastLinearBurn {
    static double Bx(double b, double s) { return 255 * std::max(0.0, b + s - 255); }
};

constexpr double Inv65025 = 1.0 / 65025;
constexpr double Inv65025Squared = 1.0 / (65025.0 * 65025.0);

inline std::uint8_t RoundedByte(double v) {
    return std::uint8_t(Nearest(v));
}

// One pixel of a separable mode; o is the opacity byte.
template <class TM, bool Clip>
TRgba FastBlendPixel(TRgba b, TRgba s, double o) {
    if (s.A == 0)
        return b;
    const double p = s.A * o, q = 65025 - p, ab = b.A;
    if constexpr (Clip) {
        if (b.A == 0)
            return b;
        auto channel = [&](double cb, double cs) {
            const double sp = 255 * (255 - ab) * cs + ab * TM::Bx(cb, cs);
            return RoundedByte((p * sp + 65025 * q * cb) * Inv65025Squared);
        };
        return {channel(b.B, s.B), channel(b.G, s.G), channel(b.R, s.R), b.A};
    } else {
        const double na = 255 * p + ab * q;
        const std::uint8_t alpha = RoundedByte(na * Inv65025);
        if (alpha == 0)
            return {b.B, b.G, b.R, 0};
        const double kb = 255 * ab * q, den = 255 * na;
        auto channel = [&](double cb, double cs) {
            const double sp = 255 * (255 - ab) * cs + ab * TM::Bx(cb, cs);
            return RoundedByte((p * sp + kb * cb) / den);
        };
        return {channel(b.B, s.B), channel(b.G, s.G), channel(b.R, s.R), alpha};
    }
}

// Normal needs less: S = 65025·s. The quotients are the same fractions as above, reduced.
template <bool Clip>
TRgba FastNormalPixel(TRgba b, TRgba s, double o) {
    if (s.A == 0)
        return b;
    const double p = s.A * o, q = 65025 - p;
    if constexpr (Clip) {
        if (b.A == 0)
            return b;
        auto channel = [&](double cb, double cs) { return RoundedByte((p * cs + q * cb) * Inv65025); };
        return {channel(b.B, s.B), channel(b.G, s.G), channel(b.R, s.R), b.A};
    } else {
        // An opaque source at full opacity is itself; onto a transparent backdrop the source's
        // colour with its alpha scaled by the opacity.
        if (s.A == 255 && o == 255)
            return s;
        if (b.A == 0) {
            const std::uint8_t alpha = RoundedByte(p * (1.0 / 255));
            return alpha == 0 ? b : TRgba{s.B, s.G, s.R, alpha};
        }
        const double ws = 255 * p, wb = b.A * q, na = ws + wb;
        const std::uint8_t alpha = RoundedByte(na * Inv65025);
        if (alpha == 0)
            return {b.B, b.G, b.R, 0};
        auto channel = [&](double cb, double cs) { return RoundedByte((ws * cs + wb * cb) / na); };
        return {channel(b.B, s.B), channel(b.G, s.G), channel(b.R, s.R), alpha};
    }
}

// Erase: αo·255 = αb·Q / 65025, the backdrop's colour.
template <bool>
TRgba FastErasePixel(TRgba b, TRgba s, double o) {
    if (s.A != 0)
        b.A = RoundedByte(b.A * (65025 - s.A * o) * Inv65025);
    return b;
}

// ---- The fast rows in AVX2: four pixels at a time, each channel in four double lanes, the same
// arithmetic as the pixel functions above. Compiled for AVX2 and called only where the processor
// has it.

#ifdef __clang__
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

struct TWideNormal : TFastNormal {
    using TFastNormal::Bx;
    static __m256d Bx(__m256d, __m256d s) { return _mm256_mul_pd(_mm256_set1_pd(255), s); }
};
struct TWideMultiply : TFastMultiply {
    using TFastMultiply::Bx;
    static __m256d Bx(__m256d b, __m256d s) { return _mm256_mul_pd(b, s); }
};
struct TWideScreen : TFastScreen {
    using TFastScreen::Bx;
    static __m256d Bx(__m256d b, __m256d s) {
        return _mm256_sub_pd(_mm256_mul_pd(_mm256_set1_pd(255), _mm256_add_pd(b, s)), _mm256_mul_pd(b, s));
    }
};
struct TWideDarken : TFastDarken {
    using TFastDarken::Bx;
    static __m256d Bx(__m256d b, __m256d s) {
        return _mm256_mul_pd(_mm256_set1_pd(255), _mm256_min_pd(b, s));
    }
};
struct TWideLighten : TFastLighten {
    using TFastLighten::Bx;
    static __m256d Bx(__m256d b, __m256d s) {
        return _mm256_mul_pd(_mm256_set1_pd(255), _mm256_max_pd(b, s));
    }
};
struct TWideDifference : TFastDifference {
    using TFastDifference::Bx;
    static __m256d Bx(__m256d b, __m256d s) {
        const __m256d d = _mm256_sub_pd(b, s);
        return _mm256_mul_pd(_mm256_set1_pd(255), _mm256_max_pd(d, _mm256_sub_pd(_mm256_setzero_pd(), d)));
    }
};
struct TWideLinearDodge : TFastLinearDodge {
    using TFastLinearDodge::Bx;
    static __m256d Bx(__m256d b, __m256d s) {
        return _mm256_mul_pd(_mm256_set1_pd(255), _mm256_min_pd(_mm256_set1_pd(255), _mm256_add_pd(b, s)));
    }
};
struct TWideLinearBurn : TFastLinearBurn {
    using TFastLinearBurn::Bx;
    static __m256d Bx(__m256d b, __m256d s) {
        const __m256d sum = _mm256_sub_pd(_mm256_add_pd(b, s), _mm256_set1_pd(255));
        return _mm256_mul_pd(_mm256_set1_pd(255), _mm256_max_pd(_mm256_setzero_pd(), sum));
    }
};

// Byte K (0 blue .. 3 alpha) of four pixels, as doubles.
alignas(16) constexpr std::int8_t ByteOfPixels[4][16] = {
    {0, -1, -1, -1, 4, -1, -1, -1, 8, -1, -1, -1, 12, -1, -1, -1},
    {1, -1, -1, -1, 5, -1, -1, -1, 9, -1, -1, -1, 13, -1, -1, -1},
    {2, -1, -1, -1, 6, -1, -1, -1, 10, -1, -1, -1, 14, -1, -1, -1},
    {3, -1, -1, -1, 7, -1, -1, -1, 11, -1, -1, -1, 15, -1, -1, -1},
};
inline __m256d Lane(__m128i pixels, int k) {
    const __m128i spread = _mm_load_si128(reinterpret_cast<const __m128i*>(ByteOfPixels[k]));
    return _mm256_cvtepi32_pd(_mm_shuffle_epi8(pixels, spread));
}

// Rounds, halves to even (the processor's mode), to four integers.
inline __m128i Round(__m256d v) {
    return _mm256_cvtpd_epi32(v);
}

inline __m128i Pack(__m128i b, __m128i g, __m128i r, __m128i a) {
    return _mm_or_si128(_mm_or_si128(b, _mm_slli_epi32(g, 8)),
                        _mm_or_si128(_mm_slli_epi32(r, 16), _mm_slli_epi32(a, 24)));
}

inline __m256d Mul(__m256d a, __m256d b) {
    return _mm256_mul_pd(a, b);
}
inline __m256d Add(__m256d a, __m256d b) {
    return _mm256_add_pd(a, b);
}
inline __m256d Const(double v) {
    return _mm256_set1_pd(v);
}

// Four opaque blue-green-red pixels as RGBA (reads 16 bytes: the caller leaves 4 spare).
inline __m128i LoadBgr4(const std::uint8_t* bgr) {
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgr));
    return _mm_or_si128(_mm_shuffle_epi8(v, spread), _mm_set1_epi32(int(0xFF000000u)));
}

// Four pixels of a separable mode onto four backdrop pixels.
template <class TW, bool Clip, bool Opaque>
__m128i BlendWide(__m128i bv, __m128i sv, __m256d o) {
    const __m128i alphaMask = _mm_set1_epi32(int(0xFF000000u));
    if (_mm_testz_si128(sv, alphaMask))
        return bv;
    const __m256d p = Mul(Lane(sv, 3), o), q = _mm256_sub_pd(Const(65025), p);
    const __m256d ab = Lane(bv, 3);
    __m128i alpha, out;
    if constexpr (std::is_same_v<TW, TWideNormal>) {
        if constexpr (Clip || Opaque) {
            alpha = _mm_srli_epi32(bv, 24);
            auto channel = [&](int k) {
                return Round(Mul(Add(Mul(p, Lane(sv, k)), Mul(q, Lane(bv, k))), Const(1.0 / 65025)));
            };
            out = Pack(channel(0), channel(1), channel(2), alpha);
        } else {
            const __m256d ws = Mul(Const(255), p), wb = Mul(ab, q), na = Add(ws, wb);
            alpha = Round(Mul(na, Const(1.0 / 65025)));
            auto channel = [&](int k) {
                return Round(_mm256_div_pd(Add(Mul(ws, Lane(sv, k)), Mul(wb, Lane(bv, k))), na));
            };
            out = Pack(channel(0), channel(1), channel(2), alpha);
        }
    } else {
        const __m256d keep = Mul(Const(255), _mm256_sub_pd(Const(255), ab));
        if constexpr (Clip || Opaque) {
            alpha = _mm_srli_epi32(bv, 24);
            const __m256d kb = Mul(Const(65025), q);
            auto channel = [&](int k) {
                const __m256d cb = Lane(bv, k), cs = Lane(sv, k);
                const __m256d sp = Add(Mul(keep, cs), Mul(ab, TW::Bx(cb, cs)));
                return Round(Mul(Add(Mul(p, sp), Mul(kb, cb)), Const(Inv65025Squared)));
            };
            out = Pack(channel(0), channel(1), channel(2), alpha);
        } else {
            const __m256d na = Add(Mul(Const(255), p), Mul(ab, q));
            alpha = Round(Mul(na, Const(1.0 / 65025)));
            const __m256d kb = Mul(Mul(Const(255), ab), q), den = Mul(Const(255), na);
            auto channel = [&](int k) {
                const __m256d cb = Lane(bv, k), cs = Lane(sv, k);
                const __m256d sp = Add(Mul(keep, cs), Mul(ab, TW::Bx(cb, cs)));
                return Round(_mm256_div_pd(Add(Mul(p, sp), Mul(kb, cb)), den));
            };
            out = Pack(channel(0), channel(1), channel(2), alpha);
        }
    }
    // A transparent result keeps the backdrop's colour; so does a transparent source (whose
    // lanes may have divided 0 by 0).
    const __m128i clear = _mm_or_si128(_mm_cmpeq_epi32(alpha, _mm_setzero_si128()),
                                       _mm_cmpeq_epi32(_mm_and_si128(sv, alphaMask), _mm_setzero_si128()));
    return _mm_blendv_epi8(out, bv, clear);
}

// The Normal shortcuts for four pixels, source-over: an opaque source at full opacity is itself
// and a transparent backdrop takes the source's colour with its alpha scaled.
inline bool NormalShortcut(__m128i bv, __m128i sv, int opacity, __m128i& out) {
    const __m128i alphaMask = _mm_set1_epi32(int(0xFF000000u));
    if (opacity == 255 && _mm_testc_si128(sv, alphaMask)) {
        out = sv;
        return true;
    }
    if (!_mm_testz_si128(bv, alphaMask))
        return false;
    const __m128i alpha = Round(Mul(Mul(Lane(sv, 3), Const(opacity)), Const(1.0 / 255)));
    const __m128i scaled = _mm_or_si128(_mm_andnot_si128(alphaMask, sv), _mm_slli_epi32(alpha, 24));
    out = _mm_blendv_epi8(scaled, bv, _mm_cmpeq_epi32(alpha, _mm_setzero_si128()));
    return true;
}

// ---- Normal at full opacity, eight pixels at a time. There P = 255·αs, and the fractions
// above reduce by 255:
//   source-over   αo·255 = D / 255,  Co·255 = (255·αs·s + αb·(255 − αs)·b) / D,
//                 D = 255·αs + αb·(255 − αs) <= 65025
//   source-atop   Co·255 = (αs·s + (255 − αs)·b) / 255
// The over's numerators are integers below 2^24, which a float holds exactly, and its quotients
// lie below 256, where a float's division strays by at most 2^-17 < 1/(2·65025): a single
// correctly rounded division rounds as the exact fraction (a true half is representable). The
// atop's quotient by 255 never is a half and is worked in 16-bit lanes.

// Byte K of eight pixels in eight 32-bit lanes, as floats.
inline __m256 Lane8(__m256i pixels, int k) {
    const __m128i spread = _mm_load_si128(reinterpret_cast<const __m128i*>(ByteOfPixels[k]));
    return _mm256_cvtepi32_ps(_mm256_shuffle_epi8(pixels, _mm256_broadcastsi128_si256(spread)));
}

// Source-over of eight pixels at full opacity, straight alpha, the shortcuts first.
inline __m256i NormalOverFull8(__m256i bv, __m256i sv) {
    const __m256i alphaMask = _mm256_set1_epi32(int(0xFF000000u));
    if (_mm256_testz_si256(sv, alphaMask))
        return bv;
    if (_mm256_testc_si256(sv, alphaMask))
        return sv;
    const __m256 as = Lane8(sv, 3), ab = Lane8(bv, 3), full = _mm256_set1_ps(255);
    const __m256 ws = _mm256_mul_ps(full, as), wb = _mm256_mul_ps(ab, _mm256_sub_ps(full, as));
    const __m256 d = _mm256_add_ps(ws, wb);
    const __m256i alpha = _mm256_cvtps_epi32(_mm256_mul_ps(d, _mm256_set1_ps(1.0f / 255)));
    auto channel = [&](int k) {
        const __m256 n = _mm256_add_ps(_mm256_mul_ps(ws, Lane8(sv, k)), _mm256_mul_ps(wb, Lane8(bv, k)));
        return _mm256_cvtps_epi32(_mm256_div_ps(n, d));
    };
    const __m256i out =
        _mm256_or_si256(_mm256_or_si256(channel(0), _mm256_slli_epi32(channel(1), 8)),
                        _mm256_or_si256(_mm256_slli_epi32(channel(2), 16), _mm256_slli_epi32(alpha, 24)));
    // A transparent result, or a transparent source (0 / 0 where the backdrop is transparent
    // too), keeps the backdrop.
    const __m256i clear =
        _mm256_or_si256(_mm256_cmpeq_epi32(alpha, _mm256_setzero_si256()),
                        _mm256_cmpeq_epi32(_mm256_and_si256(sv, alphaMask), _mm256_setzero_si256()));
    return _mm256_blendv_epi8(out, bv, clear);
}

// Source-atop of eight pixels at full opacity: the colour (αs·s + (255 − αs)·b) / 255, the
// backdrop's alpha; a transparent backdrop stays as it is.
inline __m256i NormalAtopFull8(__m256i bv, __m256i sv) {
    const __m256i zero = _mm256_setzero_si256(), full = _mm256_set1_epi16(255);
    const __m256i alphaMask = _mm256_set1_epi32(int(0xFF000000u));
    const __m256i spreadAlpha = _mm256_setr_epi8(3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15, 3, 3,
                                                 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15);
    if (_mm256_testz_si256(sv, alphaMask))
        return bv;
    const __m256i a = _mm256_shuffle_epi8(sv, spreadAlpha);
    auto half = [&](__m256i s16, __m256i b16, __m256i a16) {
        const __m256i x = _mm256_add_epi16(_mm256_mullo_epi16(s16, a16),
                                           _mm256_mullo_epi16(_mm256_sub_epi16(full, a16), b16));
        const __m256i t = _mm256_add_epi16(x, _mm256_set1_epi16(128));
        return _mm256_srli_epi16(_mm256_add_epi16(t, _mm256_srli_epi16(t, 8)), 8);
    };
    const __m256i lo =
        half(_mm256_unpacklo_epi8(sv, zero), _mm256_unpacklo_epi8(bv, zero), _mm256_unpacklo_epi8(a, zero));
    const __m256i hi =
        half(_mm256_unpackhi_epi8(sv, zero), _mm256_unpackhi_epi8(bv, zero), _mm256_unpackhi_epi8(a, zero));
    const __m256i out = _mm256_blendv_epi8(_mm256_packus_epi16(lo, hi), bv, alphaMask);
    return _mm256_blendv_epi8(out, bv, _mm256_cmpeq_epi32(_mm256_and_si256(bv, alphaMask), zero));
}

// The eight-pixel blocks of a Normal row at full opacity; returns where the caller goes on.
template <bool Clip>
int NormalFullRowOnRgba(TRgba* backdrop, const TRgba* src, int count) {
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        auto* at = reinterpret_cast<__m256i*>(backdrop + i);
        const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        const __m256i bv = _mm256_loadu_si256(at);
        _mm256_storeu_si256(at, Clip ? NormalAtopFull8(bv, sv) : NormalOverFull8(bv, sv));
    }
    return i;
}

int NormalFullRowOnOpaque(TRgba* dest, const std::uint8_t* bgr, const TRgba* src, int count) {
    int i = 0;
    for (; i + 10 <= count; i += 8) { // the second LoadBgr4 reads 4 bytes past its pixels
        const __m256i bv = _mm256_set_m128i(LoadBgr4(bgr + 3 * i + 12), LoadBgr4(bgr + 3 * i));
        const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        const bool opaque = _mm256_testc_si256(sv, _mm256_set1_epi32(int(0xFF000000u)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dest + i), opaque ? sv : NormalAtopFull8(bv, sv));
    }
    return i;
}

template <class TW, bool Clip>
void WideRowOnRgba(TRgba* backdrop, const TRgba* src, int count, double o) {
    const __m256d o4 = _mm256_set1_pd(o);
    constexpr bool Normal = std::is_same_v<TW, TWideNormal>;
    int i = 0;
    if constexpr (Normal)
        if (o == 255)
            i = NormalFullRowOnRgba<Clip>(backdrop, src, count);
    for (; i + 4 <= count; i += 4) {
        auto* at = reinterpret_cast<__m128i*>(backdrop + i);
        const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i bv = _mm_loadu_si128(at);
        __m128i out;
        if constexpr (Normal && !Clip)
            if (NormalShortcut(bv, sv, int(o), out)) {
                _mm_storeu_si128(at, out);
                continue;
            }
        _mm_storeu_si128(at, BlendWide<TW, Clip, false>(bv, sv, o4));
    }
    // The tail goes through the plain pixel functions: leave the vector registers clean for them.
    _mm256_zeroupper();
    for (; i < count; ++i)
        backdrop[i] = Normal ? FastNormalPixel<Clip>(backdrop[i], src[i], o)
                             : FastBlendPixel<TW, Clip>(backdrop[i], src[i], o);
}

// Onto the opaque background over and atop are the same.
template <class TW, bool Clip>
void WideRowOnOpaque(TRgba* dest, const std::uint8_t* bgr, const TRgba* src, int count, double o) {
    const __m256d o4 = _mm256_set1_pd(o);
    constexpr bool Normal = std::is_same_v<TW, TWideNormal>;
    int i = 0;
    if constexpr (Normal)
        if (o == 255)
            i = NormalFullRowOnOpaque(dest, bgr, src, count);
    for (; i + 6 <= count; i += 4) { // the last load of LoadBgr4 reads 4 bytes past its pixels
        const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i bv = LoadBgr4(bgr + 3 * i);
        __m128i out;
        if (Normal && int(o) == 255 && _mm_testc_si128(sv, _mm_set1_epi32(int(0xFF000000u))))
            out = sv;
        else
            out = BlendWide<TW, Clip, true>(bv, sv, o4);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + i), out);
    }
    // The tail goes through the plain pixel functions: leave the vector registers clean for them.
    _mm256_zeroupper();
    for (; i < count; ++i) {
        const TRgba b = {bgr[3 * i], bgr[3 * i + 1], bgr[3 * i + 2], 255};
        dest[i] = Normal ? FastNormalPixel<Clip>(b, src[i], o) : FastBlendPixel<TW, Clip>(b, src[i], o);
    }
}

void WideEraseOnRgba(TRgba* backdrop, const TRgba* src, int count, double o) {
    const __m128i alphaMask = _mm_set1_epi32(int(0xFF000000u));
    const __m256d o4 = _mm256_set1_pd(o);
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        auto* at = reinterpret_cast<__m128i*>(backdrop + i);
        const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        if (_mm_testz_si128(sv, alphaMask))
            continue;
        const __m128i bv = _mm_loadu_si128(at);
        const __m256d q = _mm256_sub_pd(Const(65025), Mul(Lane(sv, 3), o4));
        const __m128i alpha = Round(Mul(Mul(Lane(bv, 3), q), Const(1.0 / 65025)));
        _mm_storeu_si128(at, _mm_or_si128(_mm_andnot_si128(alphaMask, bv), _mm_slli_epi32(alpha, 24)));
    }
    // The tail goes through the plain pixel functions: leave the vector registers clean for them.
    _mm256_zeroupper();
    for (; i < count; ++i)
        backdrop[i] = FastErasePixel<false>(backdrop[i], src[i], o);
}

void WideEraseOnOpaque(TRgba* dest, const std::uint8_t* bgr, const TRgba* src, int count, double o) {
    const __m128i alphaMask = _mm_set1_epi32(int(0xFF000000u));
    const __m256d o4 = _mm256_set1_pd(o);
    int i = 0;
    for (; i + 6 <= count; i += 4) { // the last load of LoadBgr4 reads 4 bytes past its pixels
        const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i bv = LoadBgr4(bgr + 3 * i);
        const __m256d q = _mm256_sub_pd(Const(65025), Mul(Lane(sv, 3), o4));
        const __m128i alpha = Round(Mul(q, Const(1.0 / 255)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + i),
                         _mm_or_si128(_mm_andnot_si128(alphaMask, bv), _mm_slli_epi32(alpha, 24)));
    }
    // The tail goes through the plain pixel functions: leave the vector registers clean for them.
    _mm256_zeroupper();
    for (; i < count; ++i)
        dest[i] = FastErasePixel<false>({bgr[3 * i], bgr[3 * i + 1], bgr[3 * i + 2], 255}, src[i], o);
}

#ifdef __clang__
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

template <class TW, bool Clip>
constexpr TRowFns WideRows() {
    return {&WideRowOnRgba<TW, Clip>, &WideRowOnOpaque<TW, Clip>};
}

template <class TW>
constexpr TRowFns FastRows(bool clip, bool wide) {
    if (wide)
        return clip ? WideRows<TW, true>() : WideRows<TW, false>();
    if constexpr (std::is_same_v<TW, TWideNormal>)
        return clip ? Rows<&FastNormalPixel<true>>() : Rows<&FastNormalPixel<false>>();
    else
        return clip ? Rows<&FastBlendPixel<TW, true>>() : Rows<&FastBlendPixel<TW, false>>();
}

// The fast rows of a mode, or nulls for the modes that only the rows above compute.
TRowFns FastRowFunctions(int mode, bool clip) {
    const bool wide = UseAvx2();
    switch (mode) {
    case lmMultiply:
        return FastRows<TWideMultiply>(clip, wide);
    case lmScreen:
        return FastRows<TWideScreen>(clip, wide);
    case lmDarken:
        return FastRows<TWideDarken>(clip, wide);
    case lmLighten:
        return FastRows<TWideLighten>(clip, wide);
    case lmDifference:
        return FastRows<TWideDifference>(clip, wide);
    case lmLinearDodge:
        return FastRows<TWideLinearDodge>(clip, wide);
    case lmLinearBurn:
        return FastRows<TWideLinearBurn>(clip, wide);
    case lmErase:
        return wide ? TRowFns{&WideEraseOnRgba, &WideEraseOnOpaque} : Rows<&FastErasePixel<false>>();
    case lmOverlay:
    case lmColorDodge:
    case lmColorBurn:
    case lmHardLight:
    case lmSoftLight:
    case lmExclusion:
    case lmHue:
    case lmSaturation:
    case lmColor:
    case lmLuminosity:
    case lmDestinationIn:
    case lmDestinationAtop:
        return {nullptr, nullptr};
    default:
        return FastRows<TWideNormal>(clip, wide);
    }
}

} // namespace

void CompositeLayerRowReference(TRgba* Backdrop, const TRgba* Src, int Count, std::uint8_t Opacity, int Mode,
                                bool ClipToBelow) {
    if (Opacity == 0 || Count <= 0)
        return;
    RowFunctions(Mode, ClipToBelow).OnRgba(Backdrop, Src, Count, Opacity * Inv255);
}

void CompositeLayerRowOnOpaqueReference(TRgba* Dest, const std::uint8_t* BackdropBgr, const TRgba* Src,
                                        int Count, std::uint8_t Opacity, int Mode, bool ClipToBelow) {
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

namespace ptv {

void CompositeLayerRow(TRgba* Backdrop, const TRgba* Src, int Count, std::uint8_t Opacity, int Mode,
                       bool ClipToBelow) {
    if (Opacity == 0 || Count <= 0)
        return;
    if (const auto rows = FastRowFunctions(Mode, ClipToBelow); rows.OnRgba)
        rows.OnRgba(Backdrop, Src, Count, Opacity);
    else
        CompositeLayerRowReference(Backdrop, Src, Count, Opacity, Mode, ClipToBelow);
}

void CompositeLayerRowOnOpaque(TRgba* Dest, const std::uint8_t* BackdropBgr, const TRgba* Src, int Count,
                               std::uint8_t Opacity, int Mode, bool ClipToBelow) {
    if (Count <= 0)
        return;
    const auto rows = FastRowFunctions(Mode, ClipToBelow);
    if (Opacity == 0 || !rows.OnOpaque)
        CompositeLayerRowOnOpaqueReference(Dest, BackdropBgr, Src, Count, Opacity, Mode, ClipToBelow);
    else
        rows.OnOpaque(Dest, BackdropBgr, Src, Count, Opacity);
}

// ---- The picture as shown --------------------------------------------------------------------
//
// Normal at full opacity onto an opaque grey g is Co = (αs·s + (255 − αs)·g) / 255 exactly, never a
// half (255 is odd): the same bytes as the rows above. SSE2, the x86-64 baseline, sixteen bytes at
// a time in 16-bit lanes, where the products and their sum stay within 65025.

namespace {

static_assert(CheckerLight % 0x10101 == 0 && CheckerDark % 0x10101 == 0, "the checkerboard is grey");

// (x + 128 + ((x + 128) >> 8)) >> 8 is x / 255 rounded to nearest, for 0 <= x <= 65025.
inline int RoundDiv255(int x) {
    const int t = x + 128;
    return (t + (t >> 8)) >> 8;
}

inline __m128i RoundDiv255Wide(__m128i x) {
    const __m128i t = _mm_add_epi16(x, _mm_set1_epi16(128));
    return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
}

// Count pixels of Src over the grey Level into Dest, blue, green, red and 255 a pixel.
void OverGrey(std::uint8_t* dest, const TRgba* src, int count, int level) {
    const __m128i zero = _mm_setzero_si128(), grey = _mm_set1_epi16(std::int16_t(level));
    const __m128i full = _mm_set1_epi16(255), opaque = _mm_set1_epi32(int(0xFF000000u));
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        __m128i a = _mm_srli_epi32(v, 24); // each pixel's alpha in its four bytes
        a = _mm_or_si128(a, _mm_slli_epi32(a, 8));
        a = _mm_or_si128(a, _mm_slli_epi32(a, 16));
        auto half = [&](__m128i s16, __m128i a16) {
            return RoundDiv255Wide(
                _mm_add_epi16(_mm_mullo_epi16(s16, a16), _mm_mullo_epi16(_mm_sub_epi16(full, a16), grey)));
        };
        const __m128i lo = half(_mm_unpacklo_epi8(v, zero), _mm_unpacklo_epi8(a, zero));
        const __m128i hi = half(_mm_unpackhi_epi8(v, zero), _mm_unpackhi_epi8(a, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + 4 * i),
                         _mm_or_si128(_mm_packus_epi16(lo, hi), opaque));
    }
    for (; i < count; ++i) {
        const TRgba s = src[i];
        const int keep = (255 - s.A) * level;
        std::uint8_t* out = dest + 4 * i;
        out[0] = std::uint8_t(RoundDiv255(s.A * s.B + keep));
        out[1] = std::uint8_t(RoundDiv255(s.A * s.G + keep));
        out[2] = std::uint8_t(RoundDiv255(s.A * s.R + keep));
        out[3] = 255;
    }
}

// The same on AVX2, eight pixels at a time, over greys that repeat every 16 pixels: Pattern[k]
// is the grey under pixel i where i % 16 == k. Out to RGB32, or to blue-green-red bytes when Bgr.
#ifdef __clang__
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

template <bool Bgr>
void OverGreysAvx2(std::uint8_t* dest, const TRgba* src, int count, const std::uint8_t* pattern) {
    // The 16-bit lanes of an unpack hold pixels 0, 1, 4, 5 (low) or 2, 3, 6, 7 (high) of eight.
    __m256i greyLo[2], greyHi[2];
    for (int p = 0; p < 2; ++p) {
        const std::uint8_t* g = pattern + 8 * p;
        auto four = [](std::uint8_t v) { return std::int16_t(v); }; // each fills four lanes
        greyLo[p] = _mm256_setr_epi16(four(g[0]), four(g[0]), four(g[0]), four(g[0]), four(g[1]), four(g[1]),
                                      four(g[1]), four(g[1]), four(g[4]), four(g[4]), four(g[4]), four(g[4]),
                                      four(g[5]), four(g[5]), four(g[5]), four(g[5]));
        greyHi[p] = _mm256_setr_epi16(four(g[2]), four(g[2]), four(g[2]), four(g[2]), four(g[3]), four(g[3]),
                                      four(g[3]), four(g[3]), four(g[6]), four(g[6]), four(g[6]), four(g[6]),
                                      four(g[7]), four(g[7]), four(g[7]), four(g[7]));
    }
    const __m256i zero = _mm256_setzero_si256(), full = _mm256_set1_epi16(255);
    const __m256i opaque = _mm256_set1_epi32(int(0xFF000000u));
    const __m256i spreadAlpha = _mm256_setr_epi8(3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15, 3, 3,
                                                 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15);
    const __m256i packBgr = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2,
                                             4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    auto half = [&](__m256i s16, __m256i a16, __m256i grey) {
        const __m256i x = _mm256_add_epi16(_mm256_mullo_epi16(s16, a16),
                                           _mm256_mullo_epi16(_mm256_sub_epi16(full, a16), grey));
        const __m256i t = _mm256_add_epi16(x, _mm256_set1_epi16(128));
        return _mm256_srli_epi16(_mm256_add_epi16(t, _mm256_srli_epi16(t, 8)), 8);
    };
    // Blue-green-red stores write 4 bytes past their 24, taken by the next eight.
    const int end = Bgr ? count - 2 : count;
    int i = 0;
    for (; i + 8 <= end; i += 8) {
        const int p = (i >> 3) & 1;
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        const __m256i a = _mm256_shuffle_epi8(v, spreadAlpha);
        const __m256i lo = half(_mm256_unpacklo_epi8(v, zero), _mm256_unpacklo_epi8(a, zero), greyLo[p]);
        const __m256i hi = half(_mm256_unpackhi_epi8(v, zero), _mm256_unpackhi_epi8(a, zero), greyHi[p]);
        const __m256i out = _mm256_packus_epi16(lo, hi);
        if constexpr (Bgr) {
            const __m256i packed = _mm256_shuffle_epi8(out, packBgr);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + 3 * i), _mm256_castsi256_si128(packed));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + 3 * i + 12),
                             _mm256_extracti128_si256(packed, 1));
        } else {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dest + 4 * i), _mm256_or_si256(out, opaque));
        }
    }
    _mm256_zeroupper();
    for (; i < count; ++i) {
        const TRgba s = src[i];
        const int keep = (255 - s.A) * pattern[i % 16];
        std::uint8_t* out = dest + (Bgr ? 3 : 4) * i;
        out[0] = std::uint8_t(RoundDiv255(s.A * s.B + keep));
        out[1] = std::uint8_t(RoundDiv255(s.A * s.G + keep));
        out[2] = std::uint8_t(RoundDiv255(s.A * s.R + keep));
        if constexpr (!Bgr)
            out[3] = 255;
    }
}

#ifdef __clang__
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

} // namespace

void RgbaRowOverCheckerToRgb32(std::uint32_t* Dest, const TRgba* Src, int Count, int X, int Y) {
    auto* dest = reinterpret_cast<std::uint8_t*>(Dest);
    // Squares by floor division, so that they stay whole left of and above the canvas too.
    static_assert(CheckerSquare == 8);
    const long long rowSquare = std::int64_t(Y) >> 3;
    auto levelAt = [&](long long x) {
        return std::uint8_t((((x >> 3) + rowSquare) & 1 ? CheckerDark : CheckerLight) & 0xFF);
    };
    if (UseAvx2()) {
        std::uint8_t pattern[16];
        for (int k = 0; k < 16; ++k)
            pattern[k] = levelAt(std::int64_t(X) + k);
        OverGreysAvx2<false>(dest, Src, Count, pattern);
        return;
    }
    for (int i = 0; i < Count;) {
        const long long x = std::int64_t(X) + i;
        const int end = int(std::min<long long>(Count, i + ((x >> 3) + 1) * CheckerSquare - x));
        OverGrey(dest + 4 * i, Src + i, end - i, levelAt(x));
        i = end;
    }
}

void RgbaRowOverWhiteToBgr(std::uint8_t* Dest, const TRgba* Src, int Count) {
    if (UseAvx2()) {
        std::uint8_t white[16];
        std::fill(std::begin(white), std::end(white), std::uint8_t(255));
        OverGreysAvx2<true>(Dest, Src, Count, white);
        return;
    }
    constexpr int Chunk = 256;
    std::uint8_t shown[4 * Chunk];
    for (int i = 0; i < Count; i += Chunk) {
        const int n = std::min(Chunk, Count - i);
        OverGrey(shown, Src + i, n, 255);
        for (int k = 0; k < n; ++k) {
            Dest[3 * (i + k)] = shown[4 * k];
            Dest[3 * (i + k) + 1] = shown[4 * k + 1];
            Dest[3 * (i + k) + 2] = shown[4 * k + 2];
        }
    }
}

} // namespace ptv
