// The paint editor: the modal "Edit Paint" dialog in which the painter builds the 64-colour paint
// from left to right out of runs of one colour, then blends a colour over a range of slots, mixes
// neighbouring slots, steps brightness and saturation, and keeps paints as paint files. Made once
// at start-up; the brush settings window hands it a complete paint and takes the slots back when
// it closes with OK. The pending colour and the amount stay from one showing to the next. Opens
// at the mouse pointer. User-interface thread only; the leave timer runs there too.
#pragma once

#include "AdjustLabel.h"
#include "DoubleBufPB.h"
#include "NumberEdit.h"
#include "ptvBrushes.h"
#include "ptvShell.h"

#include <QDialog>

#include <functional>

class QColorDialog;
class QFileDialog;
class QGroupBox;
class QLabel;
class QPushButton;
class QTimer;

namespace ptv {

// The editor's Add over a complete paint: slots first .. first + count - 1 (those inside the paint)
// each take, channel by channel, the mean of their own and the colour's, rounded down.
void BlendIntoSlots(TPaintColors& paint, int first, int count, TColor colour);

// A rectangle filled with one colour inside a one-pixel black frame: the swatch of the pending
// colour.
class TShape : public QWidget {
public:
    explicit TShape(QWidget* parent = nullptr);

    TColor BrushColor() const { return FBrushColor; }
    void SetBrushColor(TColor color);

    std::function<void()> OnMouseDown;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    TColor FBrushColor = 0xFFFFFF;
};

class TfrmPaint : public QDialog {
public:
    explicit TfrmPaint(QWidget* parent = nullptr);
    ~TfrmPaint() override;

    // The left edge of a slot in the paint box, and the right edge of the slot before it: the row
    // is 66 equal columns, the first 64 of them the slots.
    int SlotToX(int slot) const;
    // The column under a pixel of the paint box: 0 to 63 are slots, 64 and 65 the spare columns
    // at the right end.
    int XToSlot(int x) const;
    // The amount as a number of slots, 1 to 64.
    int AmountInSlots() const;
    // Tells the painter that the paint needs all 64 slots first.
    void WarnIncomplete();
    // The first 256 bytes of a paint file become the whole paint. A file that cannot be read
    // whole changes nothing, the count included.
    void LoadPaint(const QString& fileName);
    // The 64 slots into a paint file; a failed save leaves the file that was there.
    void SavePaint(const QString& fileName);

    void FormCreate();
    // Sees every key before the focused control: Escape cancels from any of them. True when the
    // key was used.
    bool FormKeyDown(QKeyEvent* event);
    void pbPaint(QPainter& canvas);
    void pbMouseMove(int x);
    void pbMouseDown();
    void tmPBMouseOutTimer();
    void sColorMouseDown();
    void Button1Click(); // "Clear"
    void Button2Click(); // "Mix colors"
    // "b+" and "b-", "s+" and "s-": the sender tells which.
    void btnBrightnessClick(const QPushButton* sender);
    void btnSaturationClick(const QPushButton* sender);
    void Button3Click(); // "OK"
    void Button5Click(); // "Load paint..."
    void Button6Click(); // "Save paint..."
    // "Pick": the eyedropper takes the pointer until the next click.
    void btnPickClick();
    // The click that ends picking, at a point of the screen: with the left button on a document's
    // view, the colour there becomes the pending colour, the wheel's and the newest recent one; any
    // other click only ends picking.
    void PickAt(QPoint global, Qt::MouseButton button);
    void StopPicking();
    // Picking: the pointer is the eyedropper's until the next click.
    bool FPicking = false;

    // The slots; 0 .. FCount - 1 are the paint, the rest keep what they last held.
    TPaintColors FColors{};
    // Filled slots, always a prefix of the row; the paint is complete at 64.
    int FCount = 0;
    // First slot of the range previewed under the pointer; -1 while no preview is shown.
    int FHoverSlot = -1;

    TDoubleBufPB* pb;
    QGroupBox* GroupBox1; // "Paint to add"
    QLabel* Label1;       // "Color:"
    TShape* sColor;       // the pending colour
    TAdjustLabel* AdjustLabel1;
    TNumberEdit* neAmount;
    QGroupBox* GroupBox2; // "Operations"
    QPushButton* btnBUp;
    QPushButton* btnBDown;
    QPushButton* btnSatUp;
    QPushButton* btnSatDown;
    QPushButton* Button1; // "Clear"
    QPushButton* Button2; // "Mix colors"
    QPushButton* Button5; // "Load paint..."
    QPushButton* Button6; // "Save paint..."
    QPushButton* Button3; // "OK"
    QPushButton* Button4; // "Cancel"
    QPushButton* btnPick; // "Pick"
    TMadeOnUse<QColorDialog> cd{[this] { return MakeColorDialog(); }};
    QTimer* tmPBMouseOut;
    TMadeOnUse<QFileDialog> od{
        [this] { return MakeFileDialog(this, QStringLiteral("Paint files (*.pnt)"), fdOpenAny); }};
    TMadeOnUse<QFileDialog> sd{
        [this] { return MakeFileDialog(this, QStringLiteral("Paint files (*.pnt)"), fdSave); }};

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    // While picking, every click comes here, wherever it is.
    void mousePressEvent(QMouseEvent* event) override;

private:
    QColorDialog* MakeColorDialog();
};

// The one paint editor, made at start-up.
extern TfrmPaint* frmPaint;

} // namespace ptv
