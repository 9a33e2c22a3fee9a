// Makes the brushes and paints shipped in data/Presets with the program itself: every paint is
// built in the paint editor out of runs of colour, mixed and stepped there, and saved with its
// "Save paint..." code; every brush is set up in the brush settings window, its paint handed over
// through "Edit paint..." and OK, and saved with "Save preset...". Run by hand when the library
// is to be made again:
//     cmake --build build --target ptv_make_presets && build/tools/ptv_make_presets data/Presets
// The generator is seeded, so the same recipes give the same files.
#include "ptvCompositor.h"
#include "ptvDesktop.h"
#include "ptvShell.h"
#include "uPaint.h"
#include "uSettings.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string_view>
#include <vector>

using namespace ptv;

namespace {

constexpr TColor Rgb(int r, int g, int b) {
    return TColor(r) | TColor(g) << 8 | TColor(b) << 16;
}

// A paint as a painter makes it in the editor: "Clear", then one click of the paint box for each
// colour with the amount set so that the colours share the 64 slots, then "Mix colors" and the
// brightness and saturation buttons as many times as given.
struct TPaintRecipe {
    const char* Name;
    int Mixes;
    int Brighter; // b+ clicks; negative for b- clicks
    int Saturate; // s+ clicks; negative for s- clicks
    std::vector<TColor> Colors;
};

// One paint a line.
// clang-format off
const TPaintRecipe Paints[] = {
    {"earth", 1, 0, 0, {Rgb(58, 36, 22), Rgb(112, 58, 28), Rgb(150, 84, 36), Rgb(184, 128, 58), Rgb(206, 168, 96), Rgb(224, 204, 156)}},
    {"sky", 1, 0, 0, {Rgb(24, 52, 128), Rgb(40, 92, 178), Rgb(78, 140, 214), Rgb(136, 184, 232), Rgb(196, 220, 240), Rgb(244, 236, 222)}},
    {"foliage", 1, 0, 0, {Rgb(16, 44, 22), Rgb(36, 78, 30), Rgb(70, 112, 36), Rgb(112, 146, 48), Rgb(164, 180, 70), Rgb(110, 110, 52)}},
    {"skin", 1, 0, 0, {Rgb(110, 64, 50), Rgb(164, 104, 82), Rgb(204, 146, 116), Rgb(232, 184, 152), Rgb(246, 214, 190), Rgb(220, 144, 130)}},
    {"fire", 1, 0, 0, {Rgb(110, 8, 4), Rgb(196, 30, 6), Rgb(236, 92, 10), Rgb(250, 150, 20), Rgb(255, 208, 50), Rgb(255, 244, 170)}},
    {"greys", 0, 0, 0, {Rgb(18, 18, 18), Rgb(64, 64, 64), Rgb(108, 108, 108), Rgb(152, 152, 152), Rgb(196, 196, 196), Rgb(238, 238, 238)}},
    // Paints of the brushes only, not shipped on their own.
    {"ink", 1, 0, 0, {Rgb(10, 14, 40), Rgb(26, 30, 78), Rgb(12, 12, 24)}},
    {"charcoal", 2, -2, -2, {Rgb(30, 28, 26), Rgb(70, 66, 62), Rgb(44, 40, 38)}},
    {"rainbow", 0, 0, 1, {Rgb(200, 40, 40), Rgb(230, 150, 30), Rgb(230, 210, 50), Rgb(60, 170, 70), Rgb(40, 110, 200), Rgb(120, 60, 170)}},
};
// clang-format on
const char* const ShippedPaints[] = {"earth", "sky", "foliage", "skin", "fire", "greys"};

void BuildPaint(TfrmPaint& editor, const TPaintRecipe& recipe) {
    editor.Button1Click(); // "Clear"
    // Runs of 64 / n slots rounded up: the last run is cut short at slot 63.
    const int run = (64 + int(recipe.Colors.size()) - 1) / int(recipe.Colors.size());
    editor.neAmount->SetValue(run * 100.0 / 64);
    for (TColor color : recipe.Colors) {
        editor.sColor->SetBrushColor(color);
        editor.pbMouseMove(0); // while the paint is incomplete the preview sits at its end
        editor.pbMouseDown();
    }
    for (int i = 0; i < recipe.Mixes; ++i)
        editor.Button2Click();
    for (int i = 0; i < std::abs(recipe.Brighter); ++i)
        editor.btnBrightnessClick(recipe.Brighter > 0 ? editor.btnBUp : editor.btnBDown);
    for (int i = 0; i < std::abs(recipe.Saturate); ++i)
        editor.btnSaturationClick(recipe.Saturate > 0 ? editor.btnSatUp : editor.btnSatDown);
}

const TPaintRecipe& PaintNamed(const char* name) {
    for (const TPaintRecipe& recipe : Paints)
        if (std::string_view(recipe.Name) == name)
            return recipe;
    std::fprintf(stderr, "no paint %s\n", name);
    std::exit(1);
}

// A brush: every control of the settings window, and the paint it carries.
struct TBrushRecipe {
    const char* Name;
    const char* Paint;
    double Size, Roundness, Sharpness, Density, Flow, Angle;
    bool UsePaint, Push;
    double Absorb;
    bool Sticky, DynStamp, Airbrush, FadeOut;
    double FadeOutLength, SatJitter;
    TBlendMode Mode;
    double Spacing; // percent of the size between dabs; 0: every 2 canvas pixels
};

const TBrushRecipe Brushes[] = {
    // Few strong fibres on a fixed tip: broken parallel streaks, as a nearly dry bristle brush.
    {"dry-bristle", "earth", 64, 28, 85, 30, 900, 80, true, false, 0, false, false, false, false, 100, 8,
     bmNormal, 0},
    // A full round tip that takes up much of the colour it crosses: wet into wet.
    {"wet-round", "sky", 44, 100, 0, 100, 500, 0, true, false, 25, false, true, false, false, 100, 0,
     bmNormal, 0},
    // A long flat blade that carries the colour under its first touch along: a painting knife.
    {"push-knife", "earth", 90, 10, 100, 100, 1000, 90, true, true, 120, false, false, false, false, 100, 0,
     bmNormal, 0},
    // Five dabs on one spot per click, fresh fibres each: foliage stamped in, no dragging.
    {"sticky-stamp", "foliage", 70, 55, 25, 80, 600, 35, true, false, 0, true, true, false, false, 100, 12,
     bmNormal, 0},
    // A soft, ever-changing round that keeps spraying while it rests, lightening with Screen.
    {"airbrush-glow", "fire", 80, 100, 0, 60, 260, 0, true, false, 0, false, true, true, false, 100, 0,
     bmScreen, 0},
    // A small dense stick that darkens whatever is under it.
    {"charcoal", "charcoal", 22, 55, 45, 85, 520, -30, true, false, 0, false, true, false, false, 100, 20,
     bmMultiply, 0},
    // A wide comb of separate tines in many colours, each dab's saturation drawn at random.
    {"jitter-rake", "rainbow", 96, 6, 100, 35, 1000, 90, true, false, 0, false, false, false, false, 100, 70,
     bmNormal, 0},
    // A fine dense nib whose line thins out to nothing over 400 pixels.
    {"fading-ink", "ink", 16, 70, 20, 100, 900, -45, true, false, 0, false, false, false, true, 400, 0,
     bmNormal, 0},
    // A soft round that starts with the colour under it and takes up more as it goes: colours
    // are dragged into each other.
    {"soft-blender", "greys", 50, 100, 0, 100, 300, 0, true, true, 100, false, true, false, false, 100, 0,
     bmNormal, 0},
    // A soft warm glaze that deepens the colours under it, as a transparent shadow.
    {"shadow-glaze", "skin", 80, 70, 0, 60, 140, 20, true, false, 0, false, true, false, false, 100, 0,
     bmColorBurn, 0},
    // A wide soft flat that lays a broad wash of sky in one pass: big by nature, so its dabs
    // lie 8 % of its size apart and the stroke keeps up with the hand. Each dab takes fresh
    // fibres: one tip printed every 34 pixels showed as a wallpaper pattern.
    {"wide-wash", "sky", 420, 35, 0, 100, 450, 90, true, false, 10, false, true, false, false, 100, 0,
     bmNormal, 8},
    // A big coarse sponge pressed along the stroke: fresh open fibres at every print, the prints a
    // third of its size apart, so the foliage texture shows print by print.
    {"big-sponge", "foliage", 320, 90, 60, 45, 1000, 0, true, false, 0, false, true, false, false, 100, 15,
     bmNormal, 33},
};

void SetUpBrush(TfrmSettings& settings, const TBrushRecipe& brush) {
    settings.neTipSize->SetValue(brush.Size);
    settings.neTipRoundness->SetValue(brush.Roundness);
    settings.neTipSharpness->SetValue(brush.Sharpness);
    settings.neTipDensity->SetValue(brush.Density);
    settings.neTipFlow->SetValue(brush.Flow);
    settings.neTipAngle->SetValue(brush.Angle);
    settings.cbPaint->setChecked(brush.UsePaint);
    settings.neAbsorb->SetValue(brush.Absorb);
    settings.cbSticky->setChecked(brush.Sticky);
    settings.cbDynStamp->setChecked(brush.DynStamp);
    settings.cbAirbrush->setChecked(brush.Airbrush);
    settings.cbFadeOut->setChecked(brush.FadeOut);
    settings.neFadeOut->SetValue(brush.FadeOutLength);
    settings.neSatJitter->SetValue(brush.SatJitter);
    settings.cbBlendMode->setCurrentIndex(brush.Mode);
    settings.neSpacing->SetValue(brush.Spacing);

    // "Edit paint...": the paint is built in the editor while it is open, then OK hands it over.
    settings.cbPush->setChecked(false); // Push disables the button
    QTimer::singleShot(0, frmPaint, [&brush] {
        BuildPaint(*frmPaint, PaintNamed(brush.Paint));
        frmPaint->Button3Click();    // "OK"
        if (frmPaint->isVisible()) { // OK refused an incomplete paint
            std::fprintf(stderr, "the paint %s is incomplete\n", brush.Paint);
            std::exit(1);
        }
    });
    settings.btnEditPaintClick();
    settings.cbPush->setChecked(brush.Push);
}

// Saved into a new file, so that it holds the keys of the preset and nothing else.
void Replace(const QString& path, const std::function<void(const QString&)>& save) {
    QFile::remove(path);
    save(path);
    std::printf("%s\n", qPrintable(QDir::toNativeSeparators(path)));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <Presets folder>\n", argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    CreateGrayPalette();
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!folder.exists()) {
        std::fprintf(stderr, "%s: no folder %s\n", argv[0], argv[1]);
        return 1;
    }
    int failures = 0;
    ErrorSink = [&failures](const QString& message) {
        std::fprintf(stderr, "%s\n", qPrintable(message));
        ++failures;
    };

    MessageSink = ErrorSink; // no message box may wait for a click here

    RandSeed(1971);
    TfrmSettings settings;
    TfrmPaint editor;
    for (const char* name : ShippedPaints) {
        BuildPaint(editor, PaintNamed(name));
        Replace(folder.filePath(QString::fromLatin1(name) + QStringLiteral(".pnt")),
                [&editor](const QString& path) { Guarded([&] { editor.SavePaint(path); }); });
    }
    for (const TBrushRecipe& brush : Brushes) {
        SetUpBrush(settings, brush);
        Replace(folder.filePath(QString::fromLatin1(brush.Name) + QStringLiteral(".bps")),
                [&settings](const QString& path) { Guarded([&] { settings.SavePreset(path); }); });
    }
    return failures == 0 ? 0 : 1;
}
