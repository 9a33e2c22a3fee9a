#include "uPaint.h"

#include "uSettings.h"

#include "ptvCursors.h"
#include "ptvDesktop.h"
#include "ptvPaintFile.h"
#include "ptvShell.h"
#include "uDoc.h"

#include <QApplication>
#include <QColorDialog>
#include <QCursor>
#include <QFileDialog>
#include <QGroupBox>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace ptv {

TfrmPaint* frmPaint = nullptr;

namespace {

constexpr int SlotCount = 64;
// The row of the paint box: the 64 slots and two spare columns at the right end.
constexpr int ColumnCount = 66;

const char* const IncompleteMessage =
    "You need to complete the paint before proceeding.\r\nAdd more colors by clicking on the paint box.";

// num / den rounded to nearest, halves to even; num >= 0, den > 0. The paint's factors (0.05, 0.95,
// 0.1, 0.2) and the slot edges are exact fractions, worked out as such, so a half is a true half:
// 10 x 0.95 = 9.5 goes to 10, where the nearest double or extended value of 0.95 would tip it.
int RoundRatio(int num, int den) {
    int quotient = num / den;
    const int twice = 2 * (num % den);
    if (twice > den || (twice == den && quotient % 2 != 0))
        ++quotient;
    return quotient;
}

int Channel(TColor color, int channel) {
    return int((color >> (8 * channel)) & 0xFF);
}

// Gives the red, green and blue bytes of a colour new values, rule(old value, channel); the fourth
// byte stays.
template <typename TRule>
TColor WithChannels(TColor color, TRule rule) {
    TColor result = color & 0xFF000000u;
    for (int channel = 0; channel < 3; ++channel)
        result |= TColor(rule(Channel(color, channel), channel)) << (8 * channel);
    return result;
}

QPushButton* MakeStepButton(QWidget* parent, const char* caption, int x, const char* hint) {
    QPushButton* button = MakeButton(parent, caption, x, 16, 33);
    button->setToolTip(QString::fromUtf8(hint));
    return button;
}

} // namespace

// ---- The swatch -------------------------------------------------------------------------------

void BlendIntoSlots(TPaintColors& paint, int first, int count, TColor colour) {
    const int end = std::min(SlotCount, first + count);
    for (int i = std::max(first, 0); i < end; ++i) {
        TColor& slot = paint[std::size_t(i)];
        slot = WithChannels(slot,
                            [colour](int old, int channel) { return (old + Channel(colour, channel)) >> 1; });
    }
}

TShape::TShape(QWidget* parent) : QWidget(parent) {}

void TShape::SetBrushColor(TColor color) {
    FBrushColor = color;
    update();
}

void TShape::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    painter.fillRect(rect().adjusted(1, 1, -1, -1), TColorToQColor(FBrushColor));
}

void TShape::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (OnMouseDown)
        OnMouseDown();
}

// ---- The dialog -------------------------------------------------------------------------------

// On top like the settings window it is opened from, which would otherwise hide part of it.
QColorDialog* TfrmPaint::MakeColorDialog() {
    auto* dialog = new QColorDialog(this);
    dialog->setOption(QColorDialog::DontUseNativeDialog);
    return dialog;
}

TfrmPaint::TfrmPaint(QWidget* parent) : QDialog(parent, DialogFlags) {
    SetDialogFace(this, QStringLiteral("Edit Paint"), QSize(370, 187));

    pb = new TDoubleBufPB(this);
    pb->setGeometry(8, 16, 345, 33);

    GroupBox1 = new QGroupBox(QStringLiteral("Paint to add"), this);
    GroupBox1->setGeometry(8, 64, 145, 81);
    Label1 = new QLabel(QStringLiteral("Color:"), GroupBox1);
    Label1->move(8, 20);
    sColor = new TShape(GroupBox1);
    sColor->setGeometry(72, 16, 30, 25); // narrowed to make room for "Pick" beside it
    sColor->setCursor(Qt::PointingHandCursor);
    btnPick = MakeButton(GroupBox1, "Pick", 104, 16, 33);
    btnPick->setToolTip(QStringLiteral("Take the colour from a picture: click on it (Esc or a right click "
                                       "stops)"));
    // Limits before the value, so that the start value is limited by them.
    neAmount = new TNumberEdit(GroupBox1);
    neAmount->setGeometry(72, 48, 65, 22);
    neAmount->SetMin(1);
    neAmount->SetMax(100);
    neAmount->SetValue(20);
    AdjustLabel1 = new TAdjustLabel(QStringLiteral("Amount:"), GroupBox1);
    AdjustLabel1->move(8, 52);
    AdjustLabel1->adjustSize();
    AdjustLabel1->SetIncrement(1);
    AdjustLabel1->SetAttachedEdit(neAmount);

    GroupBox2 = new QGroupBox(QStringLiteral("Operations"), this);
    GroupBox2->setGeometry(168, 64, 193, 81);
    btnBUp = MakeStepButton(GroupBox2, "b+", 8, "Increase brightness");
    btnBDown = MakeStepButton(GroupBox2, "b-", 40, "Decrease brightness");
    btnSatUp = MakeStepButton(GroupBox2, "s+", 72, "Increase saturation");
    btnSatDown = MakeStepButton(GroupBox2, "s-", 104, "Decrease saturation");
    Button1 = MakeButton(GroupBox2, "Clear", 8, 48, 81);
    Button2 = MakeButton(GroupBox2, "Mix colors", 104, 48, 81);

    Button5 = MakeButton(this, "Load paint...", 8, 152, 81);
    Button6 = MakeButton(this, "Save paint...", 104, 152, 81);
    Button3 = MakeButton(this, "OK", 200, 152, 75);
    Button3->setDefault(true);
    QFont bold = Button3->font();
    bold.setBold(true);
    Button3->setFont(bold);
    Button4 = MakeButton(this, "Cancel", 288, 152, 75);

    pb->OnPaint = [this](QPainter& canvas) { pbPaint(canvas); };
    pb->OnMouseMove = [this](QMouseEvent* event) {
        Guarded([this, event] { pbMouseMove(event->position().toPoint().x()); });
    };
    pb->OnMouseDown = [this](QMouseEvent*) { Guarded([this] { pbMouseDown(); }); };
    sColor->OnMouseDown = [this] { Guarded([this] { sColorMouseDown(); }); };
    connect(Button1, &QPushButton::clicked, this, [this] { Guarded([this] { Button1Click(); }); });
    connect(Button2, &QPushButton::clicked, this, [this] { Guarded([this] { Button2Click(); }); });
    for (QPushButton* button : {btnBUp, btnBDown})
        connect(button, &QPushButton::clicked, this,
                [this, button] { Guarded([this, button] { btnBrightnessClick(button); }); });
    for (QPushButton* button : {btnSatUp, btnSatDown})
        connect(button, &QPushButton::clicked, this,
                [this, button] { Guarded([this, button] { btnSaturationClick(button); }); });
    connect(Button3, &QPushButton::clicked, this, [this] { Guarded([this] { Button3Click(); }); });
    connect(Button4, &QPushButton::clicked, this, &QDialog::reject);
    connect(Button5, &QPushButton::clicked, this, [this] { Guarded([this] { Button5Click(); }); });
    connect(Button6, &QPushButton::clicked, this, [this] { Guarded([this] { Button6Click(); }); });
    connect(btnPick, &QPushButton::clicked, this, [this] { Guarded([this] { btnPickClick(); }); });

    // The form sees the keys first, as the painter types into any control.
    auto* preview = new TKeyPreview(this, [this](QKeyEvent* event) { return FormKeyDown(event); });
    preview->Watch({neAmount, btnBUp, btnBDown, btnSatUp, btnSatDown, Button1, Button2, Button5, Button6,
                    Button3, Button4, btnPick, pb});

    // Runs while the dialog shows (showEvent and hideEvent): a hidden editor costs nothing.
    tmPBMouseOut = new QTimer(this);
    tmPBMouseOut->setInterval(40);
    connect(tmPBMouseOut, &QTimer::timeout, this, [this] { Guarded([this] { tmPBMouseOutTimer(); }); });

    frmPaint = this;
    Guarded([this] { FormCreate(); });
}

TfrmPaint::~TfrmPaint() {
    if (frmPaint == this)
        frmPaint = nullptr;
}

void TfrmPaint::FormCreate() {
    // The arrow when start-up registered no bucket.
    pb->setCursor(ScreenCursor(crBucket));
    FHoverSlot = -1;
}

int TfrmPaint::SlotToX(int slot) const {
    return RoundRatio(slot * pb->width(), ColumnCount);
}

int TfrmPaint::XToSlot(int x) const {
    const int width = pb->width();
    if (width <= 0)
        return 0;
    // Floor, also for a pointer left of the box while a button holds the mouse.
    const int scaled = x * ColumnCount;
    return scaled >= 0 ? scaled / width : -((-scaled + width - 1) / width);
}

int TfrmPaint::AmountInSlots() const {
    return NearestInt(static_cast<long double>(neAmount->GetValue()) * 0.01L * SlotCount);
}

void TfrmPaint::WarnIncomplete() {
    ShowMessage(this, QString::fromLatin1(IncompleteMessage));
}

void TfrmPaint::LoadPaint(const QString& fileName) {
    LoadPaintFile(fileName, FColors); // raises before any slot changes
    FCount = SlotCount;
    pb->update();
    if (frmSettings) // the paint's middle colour stands for it among the recent ones
        frmSettings->TakeColor(FColors[SlotCount / 2]);
}

void TfrmPaint::SavePaint(const QString& fileName) {
    SavePaintFile(fileName, FColors);
}

// Escape while picking only ends picking; the next one cancels the dialog.
bool TfrmPaint::FormKeyDown(QKeyEvent* event) {
    if (event->key() != Qt::Key_Escape)
        return false;
    if (FPicking)
        StopPicking();
    else
        reject();
    return true;
}

void TfrmPaint::btnPickClick() {
    FPicking = true;
    grabMouse(EyedropperCursor());
}

void TfrmPaint::StopPicking() {
    if (!FPicking)
        return;
    FPicking = false;
    releaseMouse();
}

void TfrmPaint::PickAt(QPoint global, Qt::MouseButton button) {
    StopPicking();
    if (button != Qt::LeftButton)
        return;
    QWidget* under = QApplication::widgetAt(global);
    for (QWidget* widget = under; widget; widget = widget->parentWidget())
        if (auto* doc = dynamic_cast<TfrmDoc*>(widget)) {
            if (under != doc->pb)
                return; // its zoom field or a scroll bar: no picture there
            if (const std::optional<TColor> colour = doc->ColourAt(doc->pb->mapFromGlobal(QPointF(global)))) {
                sColor->SetBrushColor(*colour);
                if (frmSettings) // taken from a picture, as a Ctrl+click takes one
                    frmSettings->ShowTakenColor(*colour);
            }
            return;
        }
}

void TfrmPaint::mousePressEvent(QMouseEvent* event) {
    if (FPicking) {
        Guarded([&] { PickAt(event->globalPosition().toPoint(), event->button()); });
        return;
    }
    QDialog::mousePressEvent(event);
}

// The filled slots, the frame of all 64, the arrowhead at the end of the paint and the preview of
// what a click would add or blend, over the dialog's face colour.
void TfrmPaint::pbPaint(QPainter& canvas) {
    const int height = pb->height();
    for (int i = 0; i < FCount; ++i)
        canvas.fillRect(QRect(SlotToX(i), 0, SlotToX(i + 1) - SlotToX(i), height),
                        TColorToQColor(FColors[std::size_t(i)]));

    // A one-pixel pen strokes a rectangle one pixel wider and higher than the rectangle itself.
    canvas.setPen(Qt::black);
    canvas.setBrush(Qt::NoBrush);
    canvas.drawRect(QRect(0, 0, SlotToX(SlotCount) - 1, height - 1));

    const int m = SlotToX(FCount);
    canvas.setBrush(Qt::black);
    const QPoint arrow[] = {{m + 1, height / 2}, {m + 4, height - 2}, {m + 4, 2}};
    canvas.drawPolygon(arrow, 3);

    if (FHoverSlot >= 0) {
        const int left = SlotToX(FHoverSlot);
        canvas.fillRect(QRect(left, 4, SlotToX(FHoverSlot + AmountInSlots()) - left, height - 8),
                        TColorToQColor(sColor->BrushColor()));
    }
}

void TfrmPaint::pbMouseMove(int x) {
    const int a = AmountInSlots();
    if (FCount < SlotCount)
        FHoverSlot = FCount; // where the next colours go, wherever the pointer is
    else
        FHoverSlot = std::max(0, std::min(SlotCount - a, XToSlot(x) - a / 2));
    pb->update();
}

void TfrmPaint::tmPBMouseOutTimer() {
    if (FHoverSlot < 0 || pb->rect().contains(pb->mapFromGlobal(QCursor::pos())))
        return;
    FHoverSlot = -1;
    pb->update();
}

// FHoverSlot stays until the pointer moves again, so a second press without a move (a double
// click) blends the pending colour into the slots it has just added.
void TfrmPaint::pbMouseDown() {
    if (FHoverSlot < 0)
        return;
    const int a = AmountInSlots();
    const TColor pending = sColor->BrushColor();
    if (FHoverSlot == FCount) {
        const int n = std::min(SlotCount, FCount + a);
        std::fill(FColors.begin() + FCount, FColors.begin() + n, pending);
        FCount = n;
    } else {
        BlendIntoSlots(FColors, FHoverSlot, a, pending);
    }
    pb->update();
}

void TfrmPaint::sColorMouseDown() {
    cd->setCurrentColor(TColorToQColor(sColor->BrushColor()));
    if (cd->exec() == QDialog::Accepted)
        sColor->SetBrushColor(QColorToTColor(cd->selectedColor()));
}

void TfrmPaint::Button1Click() {
    FCount = 0;
    pb->update();
}

// Each slot becomes a weighted mean of the paint, its neighbours weighing most, plus fresh noise
// of -25 .. +24 a channel. The weight of slot j for slot i is (1 - |i - j| / n)^6: 1 for the slot
// itself, 1/64 at half the paint's length away. All reads come from a copy, so the order of work
// does not matter.
void TfrmPaint::Button2Click() {
    const int n = FCount;
    if (n < 1)
        return;
    const TPaintColors source = FColors;
    for (int i = 0; i < n; ++i) {
        double total = 0;
        double sums[3] = {0, 0, 0};
        for (int j = 0; j < n; ++j) {
            const long double distance = static_cast<long double>(std::abs(i - j)) / n;
            const double weight = double(std::exp(6 * std::log(1 - distance)));
            total += weight;
            for (int channel = 0; channel < 3; ++channel)
                sums[channel] += weight * Channel(source[std::size_t(j)], channel);
        }
        TColor mixed = 0; // the fourth byte becomes 0
        for (int channel = 0; channel < 3; ++channel) {
            const int noise = RandomInt(50) - 25;
            const int value = NearestInt(sums[channel] * (1 / static_cast<long double>(total))) + noise;
            mixed |= TColor(std::clamp(value, 0, 255)) << (8 * channel);
        }
        FColors[std::size_t(i)] = mixed;
    }
    pb->update();
}

// "b+" moves each channel 5 % of the way to 255, "b-" takes 5 % off it.
void TfrmPaint::btnBrightnessClick(const QPushButton* sender) {
    const bool up = sender == btnBUp;
    for (int i = 0; i < FCount; ++i) {
        TColor& slot = FColors[std::size_t(i)];
        slot = WithChannels(
            slot, [up](int c, int) { return up ? RoundRatio(19 * c + 255, 20) : RoundRatio(19 * c, 20); });
    }
    pb->update();
}

// Around m, the slot's mean channel before the click: "s+" moves a channel above m 10 % of the way
// to 255 and takes one at or below m down to a fifth; "s-" moves each channel 20 % of the way to m.
void TfrmPaint::btnSaturationClick(const QPushButton* sender) {
    const bool up = sender == btnSatUp;
    for (int i = 0; i < FCount; ++i) {
        TColor& slot = FColors[std::size_t(i)];
        const int m = (Channel(slot, 0) + Channel(slot, 1) + Channel(slot, 2)) / 3;
        slot = WithChannels(slot, [up, m](int c, int) {
            if (!up)
                return RoundRatio(4 * c + m, 5);
            return c > m ? RoundRatio(9 * c + 255, 10) : RoundRatio(c, 5);
        });
    }
    pb->update();
}

void TfrmPaint::Button3Click() {
    if (FCount >= SlotCount)
        accept();
    else
        WarnIncomplete();
}

void TfrmPaint::Button5Click() {
    const QString name = RunBrushFileDialog(od, QStringLiteral("*.pnt"));
    if (!name.isEmpty())
        LoadPaint(name);
}

void TfrmPaint::Button6Click() {
    if (FCount < SlotCount) {
        WarnIncomplete();
        return;
    }
    const QString name = RunBrushFileDialog(sd, QStringLiteral("*.pnt"));
    if (!name.isEmpty())
        SavePaint(name);
}

void TfrmPaint::showEvent(QShowEvent* event) {
    QDialog::showEvent(event); // centres over the parent the first time; the pointer wins
    Guarded([this] { PlaceFormAtCursor(this); });
    tmPBMouseOut->start();
}

void TfrmPaint::hideEvent(QHideEvent* event) {
    tmPBMouseOut->stop();
    StopPicking();
    FHoverSlot = -1; // nothing to preview in a hidden editor
    QDialog::hideEvent(event);
}

} // namespace ptv
