// The brush settings window: the one brush of the program. Its controls are the storage of every
// setting (other windows read them when they need a value); FTip and FPaint are the tip parameters
// in engine units and the paint, FTipMask and FTipColors the rendered tip and colour map, shown in
// a preview. A floating tool window above the frame, minimised instead of closed. User-interface
// thread only.
#pragma once

#include "AdjustLabel.h"
#include "NumberEdit.h"
#include "ptvBrushes.h"
#include "ptvShell.h"

#include <QWidget>

#include <vector>

class QCheckBox;
class QComboBox;
class QFileDialog;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace ptv {

class TColorSwatches;
class TColorWheel;
class TShape;

class TfrmSettings : public QWidget {
public:
    explicit TfrmSettings(QWidget* parent = nullptr);
    ~TfrmSettings() override;

    // Rebuilds FTip from the six tip fields, renders the tip and the colour map anew and redraws
    // the preview.
    void UpdateBrush();
    // A fresh random tip mask from FTip.
    void RenderTip();
    // The colour map, sized like the tip mask, from FTip and FPaint.
    void RenderColors();

    void neTipChange();
    void neFadeOutChange() {}
    void btnEditPaintClick();
    void cbPushClick();
    void Button1Click(); // "Load preset..."
    void Button2Click(); // "Save preset..."

    // Every setting into a preset file, and back. SavePreset raises "Unable to write to <name>" and
    // leaves the file as it was when it cannot write; LoadPreset raises when the file cannot be
    // read and then changes nothing.
    void SavePreset(const QString& fileName);
    void LoadPreset(const QString& fileName);

    // Brings the window back from the minimised state, in front, wherever the window manager put
    // it: window managers often give a minimised tool window no button of its own.
    void BringBack();
    // One step of the brush size, as if typed into the Size field: up to
    // min(1000, max(S + 1, nearest(1.1 S))), down to max(1, min(S - 1, nearest(S / 1.1))).
    void StepTipSize(bool larger);
    // The whole paint in one colour, the brush rendered with it: a colour taken from the canvas, the
    // wheel's or a recent one. The colour becomes the newest recent one, and the wheel's.
    void FillPaint(TColor color);
    // A colour taken from a picture or from the recent ones: the wheel and its code show it, and it
    // becomes the newest recent colour. A wheel that shows the colour already keeps its own hue and
    // saturation, which a colour of whole levels would round off (a dark colour's hue most).
    void ShowTakenColor(TColor color);
    // The colour blended into the middle of the paint as the paint editor's Add blends it, over
    // the editor's present amount; it becomes the newest recent colour.
    void AddToPaint(TColor color);

    // The colours taken into the paint lately, newest first: a colour taken again moves to the
    // front; at most RecentLimit. Kept for the run only.
    static constexpr int RecentLimit = 12;
    void TakeColor(TColor color);
    const std::vector<TColor>& RecentColors() const { return FRecentColors; }

    // The wheel's colour, shown in the swatch and as a code; the paint changes only with "Fill
    // paint" and "Add to paint".
    TColor WheelColor() const;
    void SetWheelColor(TColor color);
    // A typed code, "#RRGGBB" or "RRGGBB" (or three digits, each doubled): the wheel's colour when
    // it is one; false, with the field showing the wheel's colour again, when it is not.
    bool ColorCodeEntered();
    // "#RRGGBB" for a colour.
    static QString ColorCode(TColor color);

    // Where the window's outer frame goes when it is moved to frame: each edge within SnapDistance
    // pixels of the same edge of the screen's work area, inside or out, goes onto it.
    static constexpr int SnapDistance = 16;
    static QPoint SnapPosition(const QRect& frame, const QRect& screen);

    // The start paint: a ramp from pure blue (slot 0) to (0, 252, 255).
    static TPaintColors StartPaint();

    TBrushTipParams FTip;
    TPaintColors FPaint{};
    TBitmap FTipMask;
    TBitmap FTipColors;

    QPushButton* Button1;
    QPushButton* Button2;
    QFrame* pTipImage;
    QLabel* iBrushTip;
    QTabWidget* PageControl1;
    QWidget* TabSheet1;
    QWidget* TabSheet2;
    QGroupBox* GroupBox1;
    QGroupBox* GroupBox2;
    QGroupBox* GroupBox3;
    QGroupBox* GroupBox5;
    TAdjustLabel* AdjustLabel1;       // "Size:"
    TAdjustLabel* AdjustLabel2;       // "Roundness:"
    TAdjustLabel* AdjustLabel3;       // "Sharpness:"
    TAdjustLabel* AdjustLabel4;       // "Density:"
    TAdjustLabel* AdjustLabel6;       // "Flow:"
    TAdjustLabel* AdjustLabel8;       // "Angle, degrees:"
    TAdjustLabel* AdjustLabel5;       // "Absorbtion:"
    TAdjustLabel* AdjustLabel7;       // "pixels"
    TAdjustLabel* AdjustLabel10;      // "Saturation jitter:"
    TAdjustLabel* AdjustLabelSpacing; // "Spacing:"
    TNumberEdit* neTipSize;
    TNumberEdit* neTipRoundness;
    TNumberEdit* neTipSharpness;
    TNumberEdit* neTipDensity;
    TNumberEdit* neTipFlow;
    TNumberEdit* neTipAngle;
    TNumberEdit* neAbsorb;
    TNumberEdit* neFadeOut;
    TNumberEdit* neSatJitter;
    // Distance between a stroke's dabs in percent of the tip size; 0 lays them every 2 pixels.
    TNumberEdit* neSpacing;
    // A pen's pressure scales the strength of each dab; a mouse always paints at full strength.
    QCheckBox* cbPressure;
    // The brush erases: it lays the document's fill colour through the same tip, in Normal blend,
    // without pick-up or jitter. The pen's eraser end erases whatever the box says.
    QCheckBox* cbEraser;
    QCheckBox* cbPaint;
    QCheckBox* cbPush;
    QPushButton* btnEditPaint;
    QCheckBox* cbSticky;
    QCheckBox* cbDynStamp;
    QCheckBox* cbAirbrush;
    QCheckBox* cbFadeOut;
    QLabel* Label1;
    QComboBox* cbBlendMode;
    // Pick-up reads the picture as shown (every layer) instead of the layer painted on.
    QCheckBox* cbPickUpAll;
    // "Color wheel": the wheel, the chosen colour and its code, the two ways into the paint, and
    // the recent colours.
    QWidget* TabSheet3;
    TColorWheel* ColorWheel;
    TShape* sWheelColor;
    QLineEdit* edColorCode;
    QPushButton* btnFillPaint;
    QPushButton* btnAddToPaint;
    QLabel* lbRecent;
    TColorSwatches* RecentSwatches;
    TMadeOnUse<QFileDialog> odPreset{
        [this] { return MakeFileDialog(this, QStringLiteral("Brush Presets (*.bps)"), fdOpenExisting); }};
    TMadeOnUse<QFileDialog> sdPreset{
        [this] { return MakeFileDialog(this, QStringLiteral("Brush Presets (*.bps)"), fdSave); }};

protected:
    // Closing minimises: every setting stays in force.
    void closeEvent(QCloseEvent* event) override;
    // Snaps the window to the screen's edges.
    void moveEvent(QMoveEvent* event) override;

private:
    void DrawPreview();

    bool FReady = false;   // the surfaces and the paint exist: tip changes may render
    bool FLoading = false; // a preset is being read: one render at its end
    TBitmap FPreview;
    std::vector<TColor> FRecentColors;
    // The chosen colour's swatch and code follow the wheel.
    void ShowWheelColor();
};

// The one settings window, made at start-up.
extern TfrmSettings* frmSettings;

// The painter's own folder of brush presets and paints: $XDG_DATA_HOME/pintavel/Presets, or
// ~/.local/share/pintavel/Presets when XDG_DATA_HOME is unset or not an absolute path. The
// program's own Presets folder belongs to the machine once installed, and is often not writable.
QString PainterPresetsFolder();
// The presets and paints that come with the program: "Presets" under the working folder, as it is
// at the moment of asking.
QString ShippedPresetsFolder();
// Runs a preset or paint dialog for files matching pattern ("*.bps"): a save opens in the painter's
// folder, made first; a load there too, unless it holds no such file yet, and then in the shipped
// folder. Both folders are entries of the dialog's side bar. The chosen file, or an empty text
// when the painter cancelled.
QString RunBrushFileDialog(QFileDialog* dialog, const QString& pattern);

} // namespace ptv
