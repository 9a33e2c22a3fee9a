// The tip of one dab: the fibre tip mask and the colour map that lays the 64-colour paint across
// it (the compositor that lays them on the canvas is ptvCompositor.h). Everything here runs on the
// user-interface thread; the tip generator draws from the program-wide random generator.
#pragma once

#include "ptvShared.h"

#include <array>

namespace ptv {

// The shape of the tip, in engine units. Values outside the documented ranges (or not finite)
// are pulled into them before any pixel work, so no call can run away with its memory or time.
struct TBrushTipParams {
    double Size = 70;                    // length of the long axis, pixels, 1..1000
    double Roundness = 0.4;              // short axis / long axis, 0.01..1
    double Sharpness = 0.67;             // 0 = elliptical outline .. 1 = rectangular
    double Density = 0.7;                // 0..1, scales the number of fibres
    double Flow = 0.2;                   // 0..1, darkening per fibre
    double Angle = -0.17453292519943295; // radians; positive turns clockwise on screen
};

// The paint: 64 colours, slot 0 at the end of the tip that points away from (cos Angle, sin Angle).
using TPaintColors = std::array<TColor, 64>;

// The quantities one tip render works with, computed once per call.
struct TBrushTipGeometry {
    double S = 0;  // long axis
    double W = 0;  // short axis
    int Side = 0;  // width and height of the mask: the diagonal of S x W
    double L = 0;  // half length of the straight middle of the outline
    double A = 0;  // length of each rounded end along the long axis
    int Count = 0; // fibre draws
};
TBrushTipGeometry BrushTipGeometry(const TBrushTipParams& params);

// Renders a fresh random tip mask into the surface: a Side x Side grey surface, white where the
// brush lays nothing, darkened by 3 x Count-draw fibres inside the outline.
void RenderBrushTip(TBitmap& bitmap, const TBrushTipParams& params);
// The same render on one thread, each fibre laid whole as it is drawn: what RenderBrushTip does
// for a tip too small to split, and what the tests and benchmarks compare the bands with.
void RenderBrushTipSerial(TBitmap& bitmap, const TBrushTipParams& params);

// One draw of a tip: the fibre's centre on the mask and its radius, and whether the draw fell
// inside the outline (a draw outside lays nothing).
struct TFibreDraw {
    double X, Y, R;
    bool Inside;
};

// The fibres of count draws, three random numbers each from numbers, for the tip params: as
// RenderBrushTip works them out on this program's path (widest: four at once in double
// precision, each checked to give what extended precision gives), or as written, in extended
// precision, one by one (exact). For the tests, which hold the two to each other.
void TipFibres(const TBrushTipParams& params, const double* numbers, int count, TFibreDraw* out, bool exact);

// Darkens a grey surface with one soft round fibre centred on (X, Y): each pixel within the
// radius keeps (1 - factor) of its level, factor falling from 0.2 x Flow at the centre to 0 at the
// radius. Clipped at the surface's borders. This is the inner step of RenderBrushTip.
void DrawFibre(TBitmap& mask, double X, double Y, double R, double Flow);

// Which instructions the dab paths use: the widest the processor has (AVX2 where present), or
// the plain SSE2 ones every x86-64 has. Both give the same bytes; tests compare them and the
// benchmarks measure both. Set for the whole program.
enum class TBrushPath { Plain, Widest };
void SetBrushPath(TBrushPath path);
bool BrushPathHasAvx2();

// Fills the surface (its size set by the caller) with the paint laid across the tip's long axis:
// index 0 at one end, 63 at the other, turned with the tip's Angle. Only Size and Angle are used.
void RenderTipColors(TBitmap& bitmap, const TBrushTipParams& params, const TPaintColors& paint);

} // namespace ptv
