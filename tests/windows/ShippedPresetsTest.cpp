// The brushes and paints shipped in data/Presets: each loads whole, within the ranges of the
// settings window, and paints as its medium should when a stroke is dragged with it through a
// document window.
#include "ptvReplay.h"
#include "ptvShell.h"
#include "uDoc.h"
#include "uPaint.h"
#include "uSettings.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace ptv;

namespace {

QStringList Shipped(const char* pattern) {
    const QDir folder(QStringLiteral(PTV_PRESETS_DIR));
    QStringList paths;
    for (const QString& name : folder.entryList({QString::fromLatin1(pattern)}, QDir::Files, QDir::Name))
        paths << folder.filePath(name);
    return paths;
}

QByteArray Contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Distance from p to the segment a-b.
double Distance(QPointF p, QPointF a, QPointF b) {
    const QPointF ab = b - a;
    const double length2 = QPointF::dotProduct(ab, ab);
    const double t = length2 > 0 ? std::clamp(QPointF::dotProduct(p - a, ab) / length2, 0.0, 1.0) : 0.0;
    const QPointF nearest = a + t * ab;
    return std::hypot(p.x() - nearest.x(), p.y() - nearest.y());
}

// A document in a plain multiple-document area beside the one settings window and paint editor.
struct TShippedFixture : testing::Test {
    TfrmSettings Settings;
    TfrmPaint Editor;
    QMdiArea Area;
    QPointer<TfrmDoc> Doc = new TfrmDoc;
    std::vector<QString> Errors;

    TShippedFixture() {
        ErrorSink = [this](const QString& message) { Errors.push_back(message); };
        Area.resize(900, 700);
        Area.addSubWindow(Doc)->resize(600, 450);
        Area.show();
        QApplication::processEvents();
    }
    ~TShippedFixture() override {
        if (Doc)
            delete Doc.data();
        ErrorSink = nullptr;
    }

    // A fresh canvas: white, or bands of mid-toned colours 40 pixels wide, so that there is colour
    // to push, pick up, lighten and darken.
    void Ground(int width, int height, bool bands) {
        const TColor colours[] = {0x3C50C8, 0xE63C28, 0x28B43C, 0x5AC8DC, 0xA04678, 0x8C8C8C};
        Doc->FImage.SetSize(width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const TColor c = bands ? colours[std::size_t(x / 40 % 6)] : 0xFFFFFF;
                std::uint8_t* p = Doc->FImage.ScanLine(y) + 3 * x;
                p[0] = std::uint8_t(c >> 16);
                p[1] = std::uint8_t(c >> 8);
                p[2] = std::uint8_t(c);
            }
        Doc->CanvasChanged();
    }

    // The canvas bytes, row after row, three a pixel.
    std::vector<std::uint8_t> Pixels() const {
        std::vector<std::uint8_t> all;
        for (int y = 0; y < Doc->FImage.Height(); ++y)
            all.insert(all.end(), Doc->FImage.ScanLine(y), Doc->FImage.ScanLine(y) + 3 * Doc->FImage.Width());
        return all;
    }
};

} // namespace

// Loading a shipped brush and saving it again gives the very same file: every key is there (a
// missing one would come back with its default), every number lies within its field's range (an
// out-of-range one would come back limited) and is written in the program's own form.
TEST_F(TShippedFixture, EveryBrushLoadsWholeAndWithinItsRanges) {
    const QStringList presets = Shipped("*.bps");
    ASSERT_GE(presets.size(), 8) << "the library ships at least eight brushes";
    QTemporaryDir folder;
    for (const QString& path : presets) {
        SCOPED_TRACE(path.toStdString());
        Settings.LoadPreset(path);
        const QString again = folder.filePath(QFileInfo(path).fileName());
        Settings.SavePreset(again);
        EXPECT_EQ(Contents(again), Contents(path));
        EXPECT_GE(Settings.cbBlendMode->currentIndex(), 0) << "a blend mode of the list";
    }
    EXPECT_TRUE(Errors.empty());
}

// What some brushes of the library are for, seen in what they paint. A brush not named here is
// held to what its own settings say.
enum TMedium { mdLightens, mdDarkens, mdStaysAtThePress, mdFadesEarly, mdCarriesColour };
const struct {
    const char* File;
    TMedium Medium;
} Media[] = {
    {"airbrush-glow.bps", mdLightens},     {"charcoal.bps", mdDarkens},
    {"shadow-glaze.bps", mdDarkens},       {"sticky-stamp.bps", mdStaysAtThePress},
    {"fading-ink.bps", mdFadesEarly},      {"push-knife.bps", mdCarriesColour},
    {"soft-blender.bps", mdCarriesColour},
};

bool Is(const QString& preset, TMedium medium) {
    for (const auto& entry : Media)
        if (QFileInfo(preset).fileName() == QLatin1String(entry.File) && entry.Medium == medium)
            return true;
    return false;
}

// One wavy stroke 880 pixels long with every brush over coloured bands 40 pixels wide. The paint
// shows; it stays within the tip's reach of the dabs (the pointer's path; the press point alone
// for a sticky brush; for a fading one the path only as far as the strength lasts, and no further
// than 60 % of the way for the fading ink); it lightens or darkens as its blend mode and its
// medium say; and a brush that carries colour brings the blue of the band it started on into the
// green band next to it, where neither the ground nor its own paint has any, over a quarter of
// the area its stroke crosses there (picking up alone, without pushing, brings a small part).
TEST_F(TShippedFixture, EveryBrushPaintsItsMediumAlongTheStroke) {
    const QStringList presets = Shipped("*.bps");
    ASSERT_FALSE(presets.isEmpty());
    for (const auto& entry : Media)
        EXPECT_TRUE(QFile::exists(QDir(QStringLiteral(PTV_PRESETS_DIR)).filePath(QLatin1String(entry.File))))
            << entry.File << " is part of the library";
    for (const QString& preset : presets) {
        SCOPED_TRACE(preset.toStdString());
        RandSeed(77);
        Settings.LoadPreset(preset);
        Ground(1000, 300, true);
        const auto before = Pixels();
        const std::vector<QPoint> stroke = WavePath(60, 940, 150, 20, 6);
        const std::uint64_t dabsBefore = TfrmDoc::PaintedDabs;
        ASSERT_TRUE(ReplayStroke(*Doc, stroke, Settings.cbAirbrush->isChecked() ? 5 : 0));
        const auto after = Pixels();
        // A brush with a spacing lays one dab at the press and then one every s pixels of the
        // path, s = spacing % of its size.
        if (const double spacing = Settings.neSpacing->GetValue(); spacing > 0) {
            double path = 0;
            for (std::size_t i = 1; i < stroke.size(); ++i)
                path += std::hypot(stroke[i].x() - stroke[i - 1].x(), stroke[i].y() - stroke[i - 1].y());
            const double step = std::round(spacing / 100 * Settings.neTipSize->GetValue());
            EXPECT_NEAR(double(TfrmDoc::PaintedDabs - dabsBefore), 1 + path / step, 2)
                << "dabs " << step << " apart";
        }

        // Segments of 6 pixels queue 3 dabs each, adding 6 to the stroke length while the path
        // advances at most 6.06 pixels: the fade ends within 1 % and a step of its length.
        double lasts = Settings.cbFadeOut->isChecked() ? Settings.neFadeOut->GetValue() * 1.01 + 6 : 1e9;
        if (Is(preset, mdFadesEarly))
            lasts = std::min(lasts, 0.6 * 880);
        std::vector<QPointF> reached{QPointF(stroke.front())};
        if (!Settings.cbSticky->isChecked() && !Is(preset, mdStaysAtThePress)) {
            double travelled = 0;
            for (std::size_t i = 1; i < stroke.size() && travelled <= lasts; ++i) {
                travelled += std::hypot(stroke[i].x() - stroke[i - 1].x(), stroke[i].y() - stroke[i - 1].y());
                reached.push_back(QPointF(stroke[i]));
            }
        }
        const double size = Settings.neTipSize->GetValue();
        const double width = size * Settings.neTipRoundness->GetValue() * 0.01;
        const double reach = std::hypot(size, width) / 2 + 2;

        const int mode = Settings.cbBlendMode->currentIndex();
        const bool lightens = mode == bmScreen || mode == bmColorDodge || mode == bmLinearDodge;
        const bool darkens = mode == bmMultiply || mode == bmColorBurn || mode == bmLinearBurn;
        EXPECT_TRUE(lightens || !Is(preset, mdLightens)) << "blend mode " << mode;
        EXPECT_TRUE(darkens || !Is(preset, mdDarkens)) << "blend mode " << mode;
        int visible = 0, outside = 0, wrongWay = 0, carried = 0;
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 1000; ++x) {
                const std::size_t at = 3 * (std::size_t(y) * 1000 + std::size_t(x));
                int largest = 0;
                for (int k = 0; k < 3; ++k) {
                    const int change = int(after[at + k]) - int(before[at + k]);
                    largest = std::max(largest, std::abs(change));
                    wrongWay += (lightens && change < 0) || (darkens && change > 0);
                }
                if (largest == 0)
                    continue;
                visible += largest >= 12;
                carried += x >= 80 && x < 120 && after[at] > after[at + 1] + 10; // blue over green
                double nearest = 1e9;
                for (std::size_t i = 0; i < reached.size(); ++i)
                    nearest = std::min(nearest, Distance(QPointF(x, y), reached[i],
                                                         reached[std::min(i + 1, reached.size() - 1)]));
                outside += nearest > reach;
            }
        EXPECT_GE(visible, 500) << "pixels changed by 12 or more";
        EXPECT_EQ(outside, 0) << "pixels changed beyond " << reach << " px of the dabs";
        EXPECT_EQ(wrongWay, 0) << "bytes moved against blend mode " << mode;
        if (Is(preset, mdCarriesColour)) {
            EXPECT_GE(carried, 500) << "bluish pixels in the green band";
        }
    }
    EXPECT_TRUE(Errors.empty());
}

// A brush whose dabs lie apart must not print a pattern that repeats at its spacing, as one tip
// stamped again and again does (a wash that reads as wallpaper). A straight stroke over white:
// along its middle rows, away from its ends, the texture (each row less its mean) is compared
// with itself shifted by the spacing: one tip printed at every dab gives a correlation of 1, fibres
// laid afresh at every dab one near 0, as a shift by any other distance does.
TEST_F(TShippedFixture, NoSpacedBrushPrintsARepeatingPattern) {
    int spaced = 0;
    for (const QString& preset : Shipped("*.bps")) {
        SCOPED_TRACE(preset.toStdString());
        RandSeed(79);
        Settings.LoadPreset(preset);
        const double spacing = Settings.neSpacing->GetValue();
        if (spacing <= 0)
            continue;
        ++spaced;
        const int width = 1000, size = int(Settings.neTipSize->GetValue());
        const int step = int(std::round(spacing / 100 * size));
        Ground(width, 300, false);
        ASSERT_TRUE(ReplayStroke(*Doc, WavePath(60, 940, 150, 0, 6)));
        const auto pixels = Pixels();
        const int left = 60 + size / 2, right = 940 - size / 2;
        ASSERT_GT(right - left, 3 * step) << "room for the pattern to repeat";
        const auto correlation = [&](int lag) {
            double both = 0, first = 0, second = 0;
            for (int y = 120; y < 180; ++y) {
                std::vector<double> row;
                for (int x = left; x < right; ++x) {
                    const std::size_t at = 3 * (std::size_t(y) * width + std::size_t(x));
                    row.push_back(double(pixels[at]) + pixels[at + 1] + pixels[at + 2]);
                }
                double mean = 0;
                for (double v : row)
                    mean += v / double(row.size());
                for (std::size_t x = 0; x + std::size_t(lag) < row.size(); ++x) {
                    const double a = row[x] - mean, b = row[x + std::size_t(lag)] - mean;
                    both += a * b;
                    first += a * a;
                    second += b * b;
                }
            }
            return first > 0 && second > 0 ? both / std::sqrt(first * second) : 0.0;
        };
        EXPECT_LT(correlation(step), 0.5)
            << "a pattern every " << step << " pixels (" << correlation(step + 5) << " five pixels further)";
    }
    EXPECT_GE(spaced, 1) << "the library ships a spaced brush";
    EXPECT_TRUE(Errors.empty());
}

// Every paint is 64 colours of the editor's making (fourth bytes 0), no two paints alike; loaded
// in the editor and handed to the start brush with OK, it paints a white canvas in its own
// colours: with Normal and no pick-up every byte lies between white and the file's darkest value
// of that channel (red and blue mixed up, or a paint that never reached the brush, would break
// that).
TEST_F(TShippedFixture, EveryPaintLoadsAndPaintsInItsColours) {
    const QStringList paints = Shipped("*.pnt");
    ASSERT_GE(paints.size(), 6) << "the library ships at least six paints";
    std::vector<QByteArray> seen;
    for (const QString& path : paints) {
        SCOPED_TRACE(path.toStdString());
        const QByteArray bytes = Contents(path);
        ASSERT_EQ(bytes.size(), 256);
        for (int slot = 0; slot < 64; ++slot)
            EXPECT_EQ(bytes[4 * slot + 3], 0) << "slot " << slot;
        EXPECT_EQ(std::count(seen.begin(), seen.end(), bytes), 0) << "the same paint as another file";
        seen.push_back(bytes);

        // "Edit paint...", "Load paint..." with this file, OK.
        QTimer::singleShot(0, &Editor, [this, path] {
            Editor.Button1Click(); // a cleared paint is made complete by the load
            Editor.LoadPaint(path);
            Editor.Button3Click();
        });
        Settings.btnEditPaintClick();
        ASSERT_FALSE(Editor.isVisible());
        int darkest[3] = {255, 255, 255}; // blue, green, red, from the file's red, green, blue
        for (int slot = 0; slot < 64; ++slot)
            for (int k = 0; k < 3; ++k)
                darkest[k] = std::min(darkest[k], int(std::uint8_t(bytes[4 * slot + 2 - k])));

        RandSeed(78);
        Ground(640, 300, false);
        ASSERT_TRUE(ReplayStroke(*Doc, WavePath(80, 560, 150, 20, 6)));
        const auto after = Pixels();
        int visible = 0, beyond = 0;
        for (std::size_t at = 0; at < after.size(); at += 3) {
            const int lowest = std::min({after[at], after[at + 1], after[at + 2]});
            visible += lowest <= 243;
            for (int k = 0; k < 3; ++k)
                beyond += after[at + k] < darkest[k];
        }
        EXPECT_GE(visible, 500) << "pixels visibly painted";
        EXPECT_EQ(beyond, 0) << "bytes darker than the paint's darkest in their channel";
    }
    EXPECT_TRUE(Errors.empty());
}

// The about page, the README and the software centre's description count the brushes that ship,
// and the description names each of them.
TEST(ShippedPresets, EveryTextCountsTheBrushesThatShip) {
    const QStringList brushes = Shipped("*.bps");
    const char* const numbers[] = {"zero",    "one",     "two",       "three",    "four",
                                   "five",    "six",     "seven",     "eight",    "nine",
                                   "ten",     "eleven",  "twelve",    "thirteen", "fourteen",
                                   "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
    ASSERT_LT(brushes.size(), qsizetype(std::size(numbers)));
    const QString count = QString::fromLatin1(numbers[brushes.size()]);
    const QString Count = count.left(1).toUpper() + count.mid(1);
    const QString root = QStringLiteral(PTV_PRESETS_DIR "/../..");
    const QString about = QString::fromUtf8(Contents(root + QStringLiteral("/data/Help/about.html.in")));
    const QString readme = QString::fromUtf8(Contents(root + QStringLiteral("/README.md")));
    const QString metainfo =
        QString::fromUtf8(Contents(root + QStringLiteral("/desktop/org.pintavel.Pintavel.metainfo.xml.in")));
    EXPECT_TRUE(about.contains(QStringLiteral("with %1 brushes").arg(count))) << count.toStdString();
    EXPECT_TRUE(readme.contains(QStringLiteral("%1 brushes").arg(Count))) << Count.toStdString();
    EXPECT_TRUE(metainfo.contains(QStringLiteral("%1 brushes to start from").arg(Count)))
        << Count.toStdString();
    for (const QString& path : brushes) {
        const QString name = QFileInfo(path).completeBaseName().replace(QLatin1Char('-'), QLatin1Char(' '));
        EXPECT_TRUE(metainfo.contains(name)) << name.toStdString() << " is not named in the description";
    }
}
