// Paints data/splash.bmp with the program's own brush: a few strokes of the fibre tip in several
// paints and modes on a warm ground, and the name. Run by hand when the splash is to be made again:
//     cmake --build build --target ptv_make_splash && build/tools/ptv_make_splash data/splash.bmp
#include "ptvBrushes.h"
#include "ptvCompositor.h"
#include "ptvImageFiles.h"

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstdio>

using namespace ptv;

namespace {

TPaintColors Ramp(TColor from, TColor to) {
    TPaintColors paint;
    for (int i = 0; i < 64; ++i) {
        TColor c = 0;
        for (int shift = 0; shift <= 16; shift += 8) {
            const int a = int(from >> shift & 255), b = int(to >> shift & 255);
            c |= TColor(a + (b - a) * i / 63) << shift;
        }
        paint[std::size_t(i)] = c;
    }
    return paint;
}

// One stroke along a curve, dabs 2 px apart, with a fresh tip for every dab and a fade at the end.
void Stroke(TBitmap& canvas, TBrushTipParams tip, const TPaintColors& paint, int mode, double x0, double y0,
            double x1, double y1, double bend) {
    TBitmap mask, colours;
    const double length = std::hypot(x1 - x0, y1 - y0);
    for (double s = 0; s <= length; s += 2) {
        const double t = s / length;
        const double x = x0 + (x1 - x0) * t - (y1 - y0) / length * bend * std::sin(t * 3.14159);
        const double y = y0 + (y1 - y0) * t + (x1 - x0) / length * bend * std::sin(t * 3.14159);
        RenderBrushTip(mask, tip);
        colours.SetSize(mask.Width(), mask.Height());
        RenderTipColors(colours, tip, paint);
        const int strength = int(65536 * std::min(1.0, (1 - t) * 3));
        StampDab(canvas, int(x) - mask.Width() / 2, int(y) - mask.Height() / 2, colours, 0, 0, mask, strength,
                 mode);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <splash.bmp>\n", argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    RandSeed(1971);
    TBitmap canvas(420, 240, pf24bit);
    FillBitmap(canvas, 0xD8E8F2); // warm paper (0x00BBGGRR)

    TBrushTipParams wide{90, 0.35, 0.8, 0.8, 0.35, -0.3};
    Stroke(canvas, wide, Ramp(0x8A3B12, 0xE0B060), bmNormal, 30, 60, 390, 90, 25);
    TBrushTipParams round{60, 0.9, 0.2, 0.9, 0.5, 0.8};
    Stroke(canvas, round, Ramp(0x1F7FD8, 0x30D0F8), bmMultiply, 60, 190, 380, 160, -30);
    TBrushTipParams thin{30, 0.2, 0.5, 1, 0.6, 1.2};
    Stroke(canvas, thin, Ramp(0x40A040, 0xC0F0A0), bmScreen, 40, 130, 380, 130, 40);

    QImage image(canvas.Width(), canvas.Height(), QImage::Format_BGR888);
    for (int row = 0; row < canvas.Height(); ++row)
        std::copy_n(canvas.ScanLine(row), 3 * canvas.Width(), image.scanLine(row));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font(QStringLiteral("Liberation Serif"));
    font.setPixelSize(54);
    font.setItalic(true);
    painter.setFont(font);
    painter.setPen(QColor(40, 30, 30));
    painter.drawText(QRect(0, 70, canvas.Width(), 90), Qt::AlignCenter, QStringLiteral("Pintavel"));
    painter.end();
    for (int row = 0; row < canvas.Height(); ++row)
        std::copy_n(image.constScanLine(row), 3 * canvas.Width(), canvas.ScanLine(row));
    SaveBmp(QString::fromLocal8Bit(argv[1]), canvas);
    return 0;
}
