#include "uSettings.h"

#include "ColorSwatches.h"
#include "ColorWheel.h"
#include "ptvCompositor.h"
#include "ptvIniFile.h"
#include "ptvShell.h"
#include "uPaint.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFrame>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <QTabWidget>
#include <QUrl>

#include <algorithm>
#include <cstdlib>
#include <numbers>

namespace ptv {

TfrmSettings* frmSettings = nullptr;

namespace {

constexpr int PreviewWidth = 223;
constexpr int PreviewHeight = 55;

const char* const BlendModeNames[BlendModeCount] = {"Normal",   "Screen",     "Color Dodge", "Linear Dodge",
                                                    "Multiply", "Color Burn", "Linear Burn"};

TNumberEdit* MakeField(QWidget* parent, int x, int y, int width, double min, double max, double value,
                       const char* hint) {
    auto* field = new TNumberEdit(parent);
    field->setGeometry(x, y, width, 22);
    field->SetMin(min);
    field->SetMax(max);
    field->SetValue(value);
    if (hint)
        field->setToolTip(QString::fromUtf8(hint));
    return field;
}

TAdjustLabel* MakeLabel(QWidget* parent, const char* caption, int x, int y, TNumberEdit* field) {
    auto* label = new TAdjustLabel(QString::fromUtf8(caption), parent);
    label->move(x, y);
    label->adjustSize();
    label->SetAttachedEdit(field);
    return label;
}

QCheckBox* MakeCheck(QWidget* parent, const char* caption, int x, int y, int width,
                     const char* hint = nullptr) {
    auto* box = new QCheckBox(QString::fromUtf8(caption), parent);
    box->setGeometry(x, y, width, 17);
    if (hint)
        box->setToolTip(QString::fromUtf8(hint));
    return box;
}

QGroupBox* MakeGroup(QWidget* parent, const char* title, int x, int y, int width, int height) {
    auto* group = new QGroupBox(QString::fromUtf8(title), parent);
    group->setGeometry(x, y, width, height);
    return group;
}

std::string Local8(const QString& text) {
    return QFile::encodeName(text).toStdString();
}

} // namespace

TPaintColors TfrmSettings::StartPaint() {
    TPaintColors paint;
    for (int i = 0; i < 64; ++i)
        paint[std::size_t(i)] = 0xFF0000u + TColor(i) * 1024u;
    return paint;
}

// A tool window of the frame's (TFocusKeeper makes it transient for it): above the pictures, never
// above other programs.
TfrmSettings::TfrmSettings(QWidget* parent) : QWidget(parent, Qt::Tool) {
    setWindowTitle(QStringLiteral("Brush Settings"));
    setWindowIcon(ProgramIcon());
    setFixedSize(242, 442);
    QPalette background = palette();
    background.setColor(QPalette::Window, QColor(0xEF, 0xEF, 0xEF));
    setPalette(background);
    setAutoFillBackground(true);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(11);
    setFont(font);

    Button1 = MakeButton(this, "Load preset...", 8, 8, 89);
    Button2 = MakeButton(this, "Save preset...", 144, 8, 89);
    pTipImage = new QFrame(this);
    pTipImage->setGeometry(8, 40, 225, 57);
    pTipImage->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    iBrushTip = new QLabel(pTipImage);
    iBrushTip->setGeometry(1, 1, PreviewWidth, PreviewHeight);
    iBrushTip->setAlignment(Qt::AlignCenter);

    PageControl1 = new QTabWidget(this);
    PageControl1->setGeometry(8, 104, 225, 329);
    TabSheet1 = new QWidget;
    TabSheet2 = new QWidget;
    PageControl1->addTab(TabSheet1, QStringLiteral("Tip/Color"));
    PageControl1->addTab(TabSheet2, QStringLiteral("Dynamics/Effects"));
    TabSheet3 = new QWidget;
    PageControl1->addTab(TabSheet3, QStringLiteral("Color wheel"));
    {
        // The window grows to the right as far as all three captions need (the controls of the
        // first two tabs keep their places), and at least to the row of recent colours.
        PageControl1->tabBar()->setUsesScrollButtons(false);
        const int tabs = PageControl1->tabBar()->sizeHint().width() + 8;
        const int width =
            std::max({225, tabs, TColorSwatches::RowWidth(TColorSwatches::DefaultSlotCount) + 24});
        PageControl1->resize(width, PageControl1->height());
        setFixedSize(width + 17, height());
    }

    // "Tip/Color": the six tip fields, then the paint.
    GroupBox1 = MakeGroup(TabSheet1, "Tip", 8, 8, 201, 169);
    neTipSize = MakeField(GroupBox1, 104, 16, 89, 1, 1000, 70, "Brush diameter");
    neTipRoundness = MakeField(GroupBox1, 104, 40, 89, 1, 100, 40, "Brush aspect ratio");
    neTipSharpness = MakeField(GroupBox1, 104, 64, 89, 0, 100, 67, "Elliptical or rectangular shape");
    neTipDensity = MakeField(GroupBox1, 104, 88, 89, 0, 100, 70, "Amount of fibers");
    neTipFlow = MakeField(GroupBox1, 104, 112, 89, 0, 1000, 200, "Consistence of paint (0..1000)");
    neTipAngle = MakeField(GroupBox1, 104, 136, 89, 0, 0, -10, "Rotation");
    AdjustLabel1 = MakeLabel(GroupBox1, "Size:", 8, 20, neTipSize);
    AdjustLabel2 = MakeLabel(GroupBox1, "Roundness:", 8, 44, neTipRoundness);
    AdjustLabel3 = MakeLabel(GroupBox1, "Sharpness:", 8, 68, neTipSharpness);
    AdjustLabel4 = MakeLabel(GroupBox1, "Density:", 8, 92, neTipDensity);
    AdjustLabel6 = MakeLabel(GroupBox1, "Flow:", 8, 116, neTipFlow);
    AdjustLabel8 = MakeLabel(GroupBox1, "Angle, degrees:", 8, 140, neTipAngle);

    GroupBox2 = MakeGroup(TabSheet1, "      Paint", 8, 184, 201, 85);
    cbPaint = MakeCheck(TabSheet1, "", 16, 184, 17, "Toggle usage of paint");
    cbPaint->setChecked(true);
    cbPaint->raise(); // in the blank start of the group's title
    {
        // The blanks leave the check box its room whatever the font: one more each time they fall short.
        QString title = GroupBox2->title();
        const int room = cbPaint->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, cbPaint) + 8;
        const QFontMetrics metrics(GroupBox2->font());
        while (metrics.horizontalAdvance(title.left(title.size() - int(qstrlen("Paint")))) < room)
            title.prepend(QLatin1Char(' '));
        GroupBox2->setTitle(title);
    }
    cbPush = MakeCheck(GroupBox2, "Push", 8, 28, 89);
    btnEditPaint = MakeButton(GroupBox2, "Edit paint...", 104, 24, 89);
    btnEditPaint->setToolTip(QStringLiteral("Click to show paint editor dialog box"));
    neAbsorb =
        MakeField(GroupBox2, 104, 52, 89, 0, 1000, 0, "The amount of paint the brush absorbs (0..1000)");
    AdjustLabel5 = MakeLabel(GroupBox2, "Absorbtion:", 8, 56, neAbsorb);

    // "Dynamics/Effects".
    GroupBox5 = MakeGroup(TabSheet2, "Brush Dynamics", 8, 8, 201, 145);
    cbSticky = MakeCheck(GroupBox5, "Sticky", 8, 16, 185, "There is no movement");
    cbDynStamp = MakeCheck(GroupBox5, "Dynamic stamp", 8, 40, 185);
    cbAirbrush = MakeCheck(GroupBox5, "Airbrush capabilities", 8, 64, 185);
    // Captions as wide as the font needs, at least as designed; the control beside one gives way and
    // keeps its right edge.
    cbFadeOut = MakeCheck(GroupBox5, "Fade out:", 8, 88, 65);
    WidenToCaption(cbFadeOut);
    const int fadeLeft = std::max(72, cbFadeOut->geometry().right() + 1);
    neFadeOut = MakeField(GroupBox5, fadeLeft, 84, 153 - fadeLeft, 1, 100000, 100, nullptr);
    AdjustLabel7 = MakeLabel(GroupBox5, "pixels", 165, 88, neFadeOut);
    neSatJitter = MakeField(GroupBox5, 96, 112, 97, 0, 100, 0, nullptr);
    AdjustLabel10 = MakeLabel(GroupBox5, "Saturation jitter:", 8, 115, neSatJitter);
    // The Effects box grows a row for pick-up from every layer; the rows below it move down with it.
    GroupBox3 = MakeGroup(TabSheet2, "Effects", 8, 160, 201, 73);
    Label1 = new QLabel(QStringLiteral("Blend mode:"), GroupBox3);
    Label1->move(8, 20);
    cbBlendMode = new QComboBox(GroupBox3);
    cbBlendMode->setGeometry(104, 16, 89, 22);
    for (const char* name : BlendModeNames)
        cbBlendMode->addItem(QString::fromUtf8(name));
    cbBlendMode->setMaxVisibleItems(20);
    const int listWidth = std::max(89, cbBlendMode->sizeHint().width());
    cbBlendMode->setGeometry(193 - listWidth, 16, listWidth, 22);
    cbBlendMode->setCurrentIndex(bmNormal);
    cbPickUpAll = MakeCheck(GroupBox3, "Pick up from all layers", 8, 46, 185,
                            "Pick-up takes the picture as shown under the brush, every layer, instead of "
                            "the layer painted on");
    // Below the rows above, which keep their places.
    neSpacing =
        MakeField(TabSheet2, 104, 242, 89, 0, 100, 0,
                  "Distance between the dabs of a stroke, in percent of the tip's size (0: every 2 pixels)");
    AdjustLabelSpacing = MakeLabel(TabSheet2, "Spacing:", 16, 245, neSpacing);
    cbPressure =
        MakeCheck(TabSheet2, "Pressure", 16, 272, 177,
                  "A pen's pressure sets the strength of each dab (a mouse paints at full strength)");
    cbPressure->setChecked(true);
    cbEraser = MakeCheck(TabSheet2, "Eraser", 16, 296, 177,
                         "The brush takes paint away: it lays the picture's background colour, as the "
                         "pen's eraser end does (E)");

    // "Color wheel".
    {
        const int sheetWidth = PageControl1->width() - 4;
        ColorWheel = new TColorWheel(TabSheet3);
        ColorWheel->setGeometry((sheetWidth - 160) / 2, 6, 160, 160);
        sWheelColor = new TShape(TabSheet3);
        sWheelColor->setGeometry(8, 174, 30, 22);
        edColorCode = new QLineEdit(TabSheet3);
        edColorCode->setGeometry(46, 174, 72, 22);
        edColorCode->setToolTip(QStringLiteral("The colour as a code, #RRGGBB: type one and press Enter"));
        btnFillPaint = MakeButton(TabSheet3, "Fill paint", 8, 204, 89);
        btnFillPaint->setToolTip(QStringLiteral("The whole paint in this colour"));
        btnAddToPaint = MakeButton(TabSheet3, "Add to paint", 104, 204, 89);
        btnAddToPaint->setToolTip(QStringLiteral(
            "Blends this colour into the middle of the paint, over the paint editor's amount"));
        lbRecent = new QLabel(QStringLiteral("Recent colors:"), TabSheet3);
        lbRecent->move(8, 238);
        lbRecent->adjustSize();
        RecentSwatches = new TColorSwatches(TabSheet3);
        RecentSwatches->move(8, 256);
        RecentSwatches->resize(RecentSwatches->sizeHint());
        RecentSwatches->setToolTip(QStringLiteral("A click fills the paint with the colour"));
        ColorWheel->SetColor(QColor(0x00, 0xFC, 0xFF)); // the start paint's last colour
        ShowWheelColor();
        ColorWheel->OnChange = [this](const QColor&) { ShowWheelColor(); };
        // Enter and leaving the field both finish the editing.
        connect(edColorCode, &QLineEdit::editingFinished, this, [this] { ColorCodeEntered(); });
        connect(btnFillPaint, &QPushButton::clicked, this,
                [this] { Guarded([this] { FillPaint(WheelColor()); }); });
        connect(btnAddToPaint, &QPushButton::clicked, this,
                [this] { Guarded([this] { AddToPaint(WheelColor()); }); });
        RecentSwatches->OnPick = [this](const QColor& colour) {
            Guarded([&] { FillPaint(QColorToTColor(colour)); });
        };
    }

    for (TNumberEdit* tip : {neTipSize, neTipRoundness, neTipSharpness, neTipDensity, neTipFlow, neTipAngle})
        connect(tip, &QLineEdit::textChanged, this, [this] { Guarded([this] { neTipChange(); }); });
    connect(neFadeOut, &QLineEdit::textChanged, this, [this] { neFadeOutChange(); });
    connect(cbPush, &QCheckBox::toggled, this, [this] { cbPushClick(); });
    connect(btnEditPaint, &QPushButton::clicked, this, [this] { Guarded([this] { btnEditPaintClick(); }); });
    connect(Button1, &QPushButton::clicked, this, [this] { Guarded([this] { Button1Click(); }); });
    connect(Button2, &QPushButton::clicked, this, [this] { Guarded([this] { Button2Click(); }); });

    // At the left edge of the screen, centred vertically by its outer height.
    new TFramePlacer(this, [this] {
        const QScreen* screen = this->screen();
        move(0, screen ? (screen->geometry().height() - frameGeometry().height()) / 2 : 0);
    });

    FPaint = StartPaint();
    FReady = true;
    UpdateBrush();
    frmSettings = this;
}

TfrmSettings::~TfrmSettings() {
    if (frmSettings == this)
        frmSettings = nullptr;
    // QWidget's destructor still closes the window, which takes the focus from a field: the field's
    // signals (the code field's editingFinished, a number field's rewritten text) must not reach
    // handlers of this window, whose own part is gone by then.
    for (QObject* child : findChildren<QObject*>())
        child->blockSignals(true);
}

// The fields' values become the tip's parameters in extended precision, stored as doubles: 70 %
// is a density of exactly 0.7 (70 * 0.01 in doubles gives 0.70000000000000007).
void TfrmSettings::UpdateBrush() {
    FTip.Size = neTipSize->GetValue();
    FTip.Roundness = double(static_cast<long double>(neTipRoundness->GetValue()) * 0.01L);
    FTip.Sharpness = double(static_cast<long double>(neTipSharpness->GetValue()) * 0.01L);
    FTip.Density = double(static_cast<long double>(neTipDensity->GetValue()) * 0.01L);
    FTip.Flow = double(static_cast<long double>(neTipFlow->GetValue()) * 0.001L);
    FTip.Angle =
        double(static_cast<long double>(neTipAngle->GetValue()) * std::numbers::pi_v<long double> / 180);
    RenderTip();
    RenderColors();
    DrawPreview();
}

void TfrmSettings::RenderTip() {
    RenderBrushTip(FTipMask, FTip);
}

void TfrmSettings::RenderColors() {
    FTipColors.SetPixelFormat(pf24bit);
    FTipColors.SetSize(FTipMask.Width(), FTipMask.Height());
    RenderTipColors(FTipColors, FTip, FPaint);
}

// Five stamps of the tip on a white ground, as several dabs on one spot. The preview shows the
// middle of a tip larger than its 223 x 55 area, so only that part is stamped: the compositor
// works pixel by pixel, so the part comes out as it would in the whole picture.
void TfrmSettings::DrawPreview() {
    const int side = FTipMask.Width();
    const int width = std::min(side, PreviewWidth), height = std::min(FTipMask.Height(), PreviewHeight);
    const int left = (side - width) / 2, top = (FTipMask.Height() - height) / 2;
    FPreview.SetPixelFormat(pf24bit);
    FPreview.SetSize(width, height);
    for (int row = 0; row < height; ++row)
        std::fill_n(FPreview.ScanLine(row), 3 * width, std::uint8_t(255));
    for (int i = 0; i < 5; ++i)
        StampDab(FPreview, -left, -top, FTipColors, 0, 0, FTipMask, 65536, bmNormal);
    iBrushTip->setPixmap(QPixmap::fromImage(BitmapToImage(FPreview)));
}

void TfrmSettings::StepTipSize(bool larger) {
    // 1.1 S as 11 S / 10, so that a half (1.1 x 35 = 38.5) is exactly a half and goes to even.
    const long double size = neTipSize->GetValue();
    const long double next = larger ? std::min(1000.0L, std::max(size + 1, Nearest(size * 11 / 10)))
                                    : std::max(1.0L, std::min(size - 1, Nearest(size * 10 / 11)));
    neTipSize->SetValue(double(next));
}

void TfrmSettings::FillPaint(TColor color) {
    FPaint.fill(color);
    UpdateBrush();
    ShowTakenColor(color);
}

void TfrmSettings::ShowTakenColor(TColor color) {
    color &= 0xFFFFFF;
    if (WheelColor() != color)
        SetWheelColor(color);
    TakeColor(color);
}

void TfrmSettings::AddToPaint(TColor color) {
    const int amount = frmPaint ? frmPaint->AmountInSlots() : 1;
    BlendIntoSlots(FPaint, (int(FPaint.size()) - amount) / 2, amount, color);
    UpdateBrush();
    TakeColor(color);
}

void TfrmSettings::TakeColor(TColor color) {
    color &= 0xFFFFFF;
    std::erase(FRecentColors, color);
    FRecentColors.insert(FRecentColors.begin(), color);
    if (FRecentColors.size() > std::size_t(RecentLimit))
        FRecentColors.resize(std::size_t(RecentLimit));
    std::vector<QColor> shown;
    for (TColor recent : FRecentColors)
        shown.push_back(TColorToQColor(recent));
    RecentSwatches->SetColors(shown);
}

TColor TfrmSettings::WheelColor() const {
    return QColorToTColor(ColorWheel->Color());
}

void TfrmSettings::SetWheelColor(TColor color) {
    ColorWheel->SetColor(TColorToQColor(color));
    ShowWheelColor();
}

void TfrmSettings::ShowWheelColor() {
    const TColor color = WheelColor();
    sWheelColor->SetBrushColor(color);
    edColorCode->setText(ColorCode(color));
}

QString TfrmSettings::ColorCode(TColor color) {
    return QStringLiteral("#%1").arg(SwapRB(color) & 0xFFFFFF, 6, 16, QLatin1Char('0')).toUpper();
}

bool TfrmSettings::ColorCodeEntered() {
    static const QRegularExpression code(QStringLiteral("^\\s*#?([0-9A-Fa-f]{6}|[0-9A-Fa-f]{3})\\s*$"));
    const QRegularExpressionMatch match = code.match(edColorCode->text());
    if (!match.hasMatch()) {
        ShowWheelColor(); // the field shows the wheel's colour again
        return false;
    }
    QString digits = match.captured(1);
    if (digits.size() == 3)
        digits = QString(digits[0]) + digits[0] + digits[1] + digits[1] + digits[2] + digits[2];
    SetWheelColor(SwapRB(TColor(digits.toUInt(nullptr, 16))));
    return true;
}

void TfrmSettings::neTipChange() {
    if (FReady && !FLoading)
        UpdateBrush();
}

// The editor works on a copy of the paint; only OK brings it back, and then the brush is rendered
// anew (with fresh fibres, even when no colour changed).
void TfrmSettings::btnEditPaintClick() {
    if (!frmPaint)
        return;
    frmPaint->FColors = FPaint;
    frmPaint->FCount = 64;
    if (frmPaint->exec() != QDialog::Accepted)
        return;
    FPaint = frmPaint->FColors;
    UpdateBrush();
}

void TfrmSettings::cbPushClick() {
    btnEditPaint->setEnabled(!cbPush->isChecked());
}

void TfrmSettings::Button1Click() {
    const QString name = RunBrushFileDialog(odPreset, QStringLiteral("*.bps"));
    if (!name.isEmpty())
        LoadPreset(name);
}

void TfrmSettings::Button2Click() {
    const QString name = RunBrushFileDialog(sdPreset, QStringLiteral("*.bps"));
    if (!name.isEmpty())
        SavePreset(name);
}

QString PainterPresetsFolder() {
    QString data = QFile::decodeName(qgetenv("XDG_DATA_HOME"));
    if (!QDir::isAbsolutePath(data))
        data = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(data + QStringLiteral("/pintavel/Presets"));
}

QString ShippedPresetsFolder() {
    return QDir::current().absoluteFilePath(QStringLiteral("Presets"));
}

QString RunBrushFileDialog(QFileDialog* dialog, const QString& pattern) {
    const QString own = PainterPresetsFolder(), shipped = ShippedPresetsFolder();
    const bool saving = dialog->acceptMode() == QFileDialog::AcceptSave;
    if (saving)
        QDir().mkpath(own); // when it cannot be made, the dialog opens where the painter can choose
    const QDir ownDir(own), shippedDir(shipped);
    const bool ownHasSome = ownDir.exists() && !ownDir.entryList({pattern}, QDir::Files).isEmpty();
    QString start = saving || ownHasSome || !shippedDir.exists() ? own : shipped;
    if (!QDir(start).exists())
        start = QDir::homePath();
    // Qt keeps the side bar from one run to the next: both folders go to its end once each.
    QList<QUrl> sidebar = dialog->sidebarUrls();
    const QUrl ownUrl = QUrl::fromLocalFile(own), shippedUrl = QUrl::fromLocalFile(shipped);
    sidebar.removeAll(ownUrl);
    sidebar.removeAll(shippedUrl);
    if (ownDir.exists())
        sidebar.push_back(ownUrl);
    if (shippedDir.exists())
        sidebar.push_back(shippedUrl);
    dialog->setSidebarUrls(sidebar);
    return RunPresetsDialog(dialog, start);
}

void TfrmSettings::closeEvent(QCloseEvent* event) {
    event->ignore();
    showMinimized();
}

QPoint TfrmSettings::SnapPosition(const QRect& frame, const QRect& screen) {
    QPoint at = frame.topLeft();
    const auto near = [](int a, int b) { return std::abs(a - b) <= SnapDistance; };
    if (near(frame.left(), screen.left()))
        at.setX(screen.left());
    else if (near(frame.right(), screen.right()))
        at.setX(screen.right() - frame.width() + 1);
    if (near(frame.top(), screen.top()))
        at.setY(screen.top());
    else if (near(frame.bottom(), screen.bottom()))
        at.setY(screen.bottom() - frame.height() + 1);
    return at;
}

// However it was moved (dragged by its title bar, or placed), the window ends up snapped.
void TfrmSettings::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    const QScreen* screen = this->screen();
    if (!screen || isMinimized())
        return;
    const QRect frame = frameGeometry();
    const QPoint snapped = SnapPosition(frame, screen->availableGeometry());
    if (snapped != frame.topLeft())
        move(snapped);
}

void TfrmSettings::BringBack() {
    showNormal();
    raise();
    activateWindow();
}

// ---- Presets ----------------------------------------------------------------------------------

namespace {

// The number keys: section, key, field, default on reading.
struct TNumberKey {
    const char* Section;
    const char* Key;
    TNumberEdit* TfrmSettings::*Field;
    double Default;
};

const TNumberKey TipKeys[] = {
    {"Tip", "Size", &TfrmSettings::neTipSize, 10},
    {"Tip", "Roundness", &TfrmSettings::neTipRoundness, 100},
    {"Tip", "Sharpness", &TfrmSettings::neTipSharpness, 40},
    {"Tip", "Density", &TfrmSettings::neTipDensity, 100},
    {"Tip", "Flow", &TfrmSettings::neTipFlow, 1000},
    {"Tip", "Angle", &TfrmSettings::neTipAngle, 0},
};

struct TFlagKey {
    const char* Section;
    const char* Key;
    QCheckBox* TfrmSettings::*Box;
    bool Default;
};

const TFlagKey PaintFlags[] = {
    {"Paint", "UsePaint", &TfrmSettings::cbPaint, true},
    {"Paint", "Push", &TfrmSettings::cbPush, false},
};

const TFlagKey DynamicsFlags[] = {
    {"Dynamics", "Sticky", &TfrmSettings::cbSticky, false},
    {"Dynamics", "DynStamp", &TfrmSettings::cbDynStamp, false},
    {"Dynamics", "Airbrush", &TfrmSettings::cbAirbrush, false},
    {"Dynamics", "FadeOut", &TfrmSettings::cbFadeOut, false},
};

const TNumberKey AbsorbKey = {"Paint", "Absorbtion", &TfrmSettings::neAbsorb, 0};
const TNumberKey DynamicsNumbers[] = {
    {"Dynamics", "FadeOutLength", &TfrmSettings::neFadeOut, 0},
    {"Dynamics", "SatJitter", &TfrmSettings::neSatJitter, 0},
};
// Written only when it is not 0 or the file has it already, so that a preset without spacing
// stays as every earlier version wrote it; read as 0 when absent.
const TNumberKey SpacingKey = {"Dynamics", "Spacing", &TfrmSettings::neSpacing, 0};
// Likewise written only when off or already there; read as on when absent.
const TFlagKey PressureKey = {"Dynamics", "Pressure", &TfrmSettings::cbPressure, true};
// Written only when on or already there; read as off when absent.
const TFlagKey EraserKey = {"Dynamics", "Eraser", &TfrmSettings::cbEraser, false};
const TFlagKey PickUpAllKey = {"Effects", "PickUpAllLayers", &TfrmSettings::cbPickUpAll, false};

std::string ColorKey(int slot) {
    return "Color" + std::to_string(slot);
}

void WriteNumber(TIniFile& ini, TfrmSettings& form, const TNumberKey& key) {
    ini.WriteString(key.Section, key.Key, FloatToStr((form.*key.Field)->GetValue()).toStdString());
}

void ReadNumber(const TIniFile& ini, TfrmSettings& form, const TNumberKey& key) {
    const QString text = QString::fromStdString(ini.ReadString(key.Section, key.Key, std::string()));
    double value = key.Default;
    if (text.isEmpty() || !TryStrToFloat(text, value))
        value = key.Default;
    (form.*key.Field)->SetValue(value);
}

bool HasKey(const TIniFile& ini, const char* section, const char* key) {
    // No value a preset holds is this text.
    const std::string absent("\x01"
                             "absent"
                             "\x01");
    return ini.ReadString(section, key, absent) != absent;
}

void WriteFlag(TIniFile& ini, TfrmSettings& form, const TFlagKey& key) {
    ini.WriteString(key.Section, key.Key, (form.*key.Box)->isChecked() ? "1" : "0");
}

void ReadFlag(const TIniFile& ini, TfrmSettings& form, const TFlagKey& key) {
    (form.*key.Box)->setChecked(ini.ReadInteger(key.Section, key.Key, key.Default ? 1 : 0) != 0);
}

} // namespace

// Keys in the order of the file: [Tip] six numbers; [Paint] two flags, 64 colours, absorption;
// [Dynamics] four flags, two numbers and, where set, the spacing, the pressure and the eraser flags;
// [Effects] the blend mode and, where set, pick-up from every layer.
void TfrmSettings::SavePreset(const QString& fileName) {
    TIniFile ini(Local8(fileName));
    for (const TNumberKey& key : TipKeys)
        WriteNumber(ini, *this, key);
    for (const TFlagKey& key : PaintFlags)
        WriteFlag(ini, *this, key);
    for (int slot = 0; slot < 64; ++slot)
        ini.WriteInteger("Paint", ColorKey(slot), std::int32_t(FPaint[std::size_t(slot)]));
    WriteNumber(ini, *this, AbsorbKey);
    for (const TFlagKey& key : DynamicsFlags)
        WriteFlag(ini, *this, key);
    for (const TNumberKey& key : DynamicsNumbers)
        WriteNumber(ini, *this, key);
    if (neSpacing->GetValue() != 0 || HasKey(ini, SpacingKey.Section, SpacingKey.Key))
        WriteNumber(ini, *this, SpacingKey);
    if (!cbPressure->isChecked() || HasKey(ini, PressureKey.Section, PressureKey.Key))
        WriteFlag(ini, *this, PressureKey);
    if (cbEraser->isChecked() || HasKey(ini, EraserKey.Section, EraserKey.Key))
        WriteFlag(ini, *this, EraserKey);
    ini.WriteInteger("Effects", "BlendMode", cbBlendMode->currentIndex());
    // Written only when on, so that every preset saved without it stays byte for byte.
    if (cbPickUpAll->isChecked() || HasKey(ini, PickUpAllKey.Section, PickUpAllKey.Key))
        WriteFlag(ini, *this, PickUpAllKey);
    ini.UpdateFile();
}

// Every key falls back to its own default when it is missing or unreadable. The tip is rendered
// once, at the end, rather than once a tip field.
void TfrmSettings::LoadPreset(const QString& fileName) {
    const TIniFile ini(Local8(fileName)); // raises before anything changes
    FLoading = true;
    struct TDone {
        bool& Loading;
        ~TDone() { Loading = false; }
    } done{FLoading};
    for (const TNumberKey& key : TipKeys)
        ReadNumber(ini, *this, key);
    for (const TFlagKey& key : PaintFlags)
        ReadFlag(ini, *this, key);
    for (int slot = 0; slot < 64; ++slot)
        FPaint[std::size_t(slot)] = TColor(ini.ReadInteger("Paint", ColorKey(slot), 0));
    ReadNumber(ini, *this, AbsorbKey);
    for (const TFlagKey& key : DynamicsFlags)
        ReadFlag(ini, *this, key);
    for (const TNumberKey& key : DynamicsNumbers)
        ReadNumber(ini, *this, key);
    ReadNumber(ini, *this, SpacingKey);
    ReadFlag(ini, *this, PressureKey);
    ReadFlag(ini, *this, EraserKey);
    cbBlendMode->setCurrentIndex(ini.ReadInteger("Effects", "BlendMode", bmNormal));
    ReadFlag(ini, *this, PickUpAllKey);
    FLoading = false;
    UpdateBrush();
}

} // namespace ptv
