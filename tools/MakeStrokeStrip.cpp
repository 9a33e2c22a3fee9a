// Paints one stroke with every brush preset of a folder, each in a row of its own, and saves the
// rows as one PNG with the brush's name and traits beside its stroke: the strip of the README.
// Every stroke goes through the program's own road: the preset is loaded by the brush settings
// window, and the stroke is a pointer drag replayed through a document window's handlers.
//     cmake --build build --target ptv_make_stroke_strip
//     build/tools/ptv_make_stroke_strip data/Presets doc/brushes.png
// Brushes that lighten get a dark ground; brushes that push, blend or burn the colour already on
// the canvas get coloured bands under their stroke. The generator is seeded.
#include "ptvReplay.h"
#include "ptvShell.h"
#include "uDoc.h"
#include "uPaint.h"
#include "uSettings.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QImage>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPointer>

#include <cmath>
#include <cstdio>
#include <numbers>

using namespace ptv;

namespace {

constexpr int LabelWidth = 190;
constexpr int StrokeWidth = 820;
constexpr int RowHeight = 108;     // a big brush's row is as tall as its tip, and a margin
constexpr TColor Paper = 0xE6F0F6; // 0x00BBGGRR: warm white
constexpr TColor Night = 0x3A1E14;

// The traits a painter reads off the settings window, in a few words.
QString Traits(const TfrmSettings& settings) {
    QStringList traits{settings.cbBlendMode->currentText()};
    if (settings.cbPush->isChecked())
        traits << QStringLiteral("push");
    if (settings.cbSticky->isChecked())
        traits << QStringLiteral("sticky");
    if (settings.cbAirbrush->isChecked())
        traits << QStringLiteral("airbrush");
    if (settings.cbDynStamp->isChecked())
        traits << QStringLiteral("dynamic stamp");
    if (settings.neAbsorb->GetValue() > 0)
        traits << QStringLiteral("absorbtion %1").arg(settings.neAbsorb->GetValue());
    if (settings.neSatJitter->GetValue() > 0)
        traits << QStringLiteral("jitter %1%").arg(settings.neSatJitter->GetValue());
    if (settings.neSpacing->GetValue() > 0)
        traits << QStringLiteral("spacing %1%").arg(settings.neSpacing->GetValue());
    if (settings.cbFadeOut->isChecked())
        traits << QStringLiteral("fade %1 px").arg(settings.neFadeOut->GetValue());
    return traits.join(QStringLiteral(", "));
}

bool Lightens(int mode) {
    return mode == bmScreen || mode == bmColorDodge || mode == bmLinearDodge;
}

bool WorksOnColour(const TfrmSettings& settings) {
    const int mode = settings.cbBlendMode->currentIndex();
    return settings.cbPush->isChecked() || settings.neAbsorb->GetValue() >= 100 || mode == bmColorBurn ||
           mode == bmLinearBurn;
}

// Bands of colour across the row, for the stroke to work on.
void Underpaint(TBitmap& canvas, int top, int height) {
    const TColor bands[] = {0xC88A3C, 0x3C82D2, 0x46A050, 0x9ADCF0, 0x5046C8, 0x32B4E6};
    for (int x = LabelWidth; x < canvas.Width(); ++x) {
        const TColor color = bands[std::size_t((x - LabelWidth) / 70 % 6)];
        for (int y = top + 18; y < top + height - 18; ++y) {
            std::uint8_t* p = canvas.ScanLine(y) + 3 * x;
            p[0] = std::uint8_t(color >> 16);
            p[1] = std::uint8_t(color >> 8);
            p[2] = std::uint8_t(color);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <Presets folder> <out.png>\n", argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    CreateGrayPalette();
    int failures = 0;
    ErrorSink = [&failures](const QString& message) {
        std::fprintf(stderr, "%s\n", qPrintable(message));
        ++failures;
    };

    const QDir folder(QString::fromLocal8Bit(argv[1]));
    const QStringList presets = folder.entryList({QStringLiteral("*.bps")}, QDir::Files, QDir::Name);
    if (presets.isEmpty()) {
        std::fprintf(stderr, "%s: no presets in %s\n", argv[0], argv[1]);
        return 1;
    }

    RandSeed(2024);
    TfrmSettings settings;
    TfrmPaint editor;
    QMdiArea area;
    area.resize(1000, 700);
    QPointer<TfrmDoc> doc = new TfrmDoc;
    area.addSubWindow(doc)->resize(900, 600);
    area.show();
    QApplication::processEvents();

    // Each row's top and height: the brushes of Size 200 and up get rows that hold their tips.
    std::vector<int> tops{0}, heights, insets; // insets: a big tip's half length along the stroke
    for (const QString& preset : presets) {
        Guarded([&] { settings.LoadPreset(folder.filePath(preset)); });
        // The tip's height across the stroke: its turned box.
        const double size = settings.neTipSize->GetValue();
        const double angle = settings.neTipAngle->GetValue() * std::numbers::pi / 180;
        const double across = size * std::abs(std::sin(angle)) +
                              size * settings.neTipRoundness->GetValue() / 100 * std::abs(std::cos(angle));
        const double along = size * std::abs(std::cos(angle)) +
                             size * settings.neTipRoundness->GetValue() / 100 * std::abs(std::sin(angle));
        heights.push_back(size < 200 ? RowHeight : int(std::ceil(across)) + 60);
        insets.push_back(size < 200 ? 0 : int(along / 2));
        tops.push_back(tops.back() + heights.back());
    }

    const int width = LabelWidth + StrokeWidth + 30;
    TBitmap& canvas = doc->FImage;
    canvas.SetSize(width, tops.back());
    FillBitmap(canvas, Paper);
    std::vector<QString> names, traits;
    for (int row = 0; row < int(presets.size()); ++row) {
        Guarded([&] { settings.LoadPreset(folder.filePath(presets[row])); });
        const int top = tops[std::size_t(row)], height = heights[std::size_t(row)], middle = top + height / 2;
        if (Lightens(settings.cbBlendMode->currentIndex()))
            for (int y = top + 4; y < top + height - 4; ++y)
                for (int x = LabelWidth; x < width; ++x) {
                    std::uint8_t* p = canvas.ScanLine(y) + 3 * x;
                    p[0] = std::uint8_t(Night >> 16);
                    p[1] = std::uint8_t(Night >> 8);
                    p[2] = std::uint8_t(Night);
                }
        if (WorksOnColour(settings))
            Underpaint(canvas, top, height);
        doc->CanvasChanged();

        // A big tip starts and ends its own half length further in, clear of the label.
        const int inset = insets[std::size_t(row)];
        const int x0 = LabelWidth + 40 + inset, x1 = LabelWidth + StrokeWidth - 30 - inset;
        bool painted = true;
        if (settings.cbSticky->isChecked()) {
            for (int x = x0; x <= x1; x += 95)
                painted = ReplayStroke(*doc, {QPoint(x, middle + (x / 95 % 2 ? -8 : 8))}) && painted;
        } else {
            const bool airbrush = settings.cbAirbrush->isChecked();
            painted = ReplayStroke(*doc, WavePath(x0, x1, middle, 14, airbrush ? 40 : 6), airbrush ? 90 : 0);
        }
        if (!painted) {
            std::fprintf(stderr, "%s: the dabs of %s were not painted in time\n", argv[0],
                         qPrintable(presets[row]));
            return 1;
        }
        names.push_back(
            QFileInfo(presets[row]).completeBaseName().replace(QLatin1Char('-'), QLatin1Char(' ')));
        traits.push_back(Traits(settings));
    }

    QImage image = BitmapToImage(canvas).convertToFormat(QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont title(QStringLiteral("Liberation Sans"));
    title.setPixelSize(17);
    title.setBold(true);
    QFont small(QStringLiteral("Liberation Sans"));
    small.setPixelSize(12);
    for (int row = 0; row < int(names.size()); ++row) {
        const int top = tops[std::size_t(row)], height = heights[std::size_t(row)];
        painter.setPen(QColor(40, 34, 30));
        painter.setFont(title);
        painter.drawText(QRect(14, top + 20, LabelWidth - 20, 24), Qt::AlignLeft | Qt::AlignVCenter,
                         names[row]);
        painter.setPen(QColor(96, 88, 80));
        painter.setFont(small);
        painter.drawText(QRect(14, top + 46, LabelWidth - 20, height - 52), Qt::AlignLeft | Qt::TextWordWrap,
                         traits[row]);
        painter.setPen(QColor(210, 200, 188));
        painter.drawLine(0, top + height - 1, image.width(), top + height - 1);
    }
    painter.end();
    if (!image.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
        return 1;
    }
    delete doc.data();
    return failures == 0 ? 0 : 1;
}
