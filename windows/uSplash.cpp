/*
 * Two timers run in turn to take the window away: StartHiding starts tmHide, whose first tick
 * hands over to tmFade, whose ticks lower the opacity until the window hides. A click on the
 * picture ends either stage at once. The constructor sizes the window to its picture, so the first
 * show can centre it by its final size.
 */
#include "uSplash.h"

#include "ptvImageFiles.h"
#include "ptvShell.h"

#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QShowEvent>

#include <algorithm>

namespace ptv {

TfrmSplash* frmSplash = nullptr;

TfrmSplash::TfrmSplash(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setWindowIcon(ProgramIcon());
    resize(182, 107); // kept when the picture cannot be read
    iSplash = new QLabel(this);
    iSplash->setGeometry(rect());
    // The label covers the whole window and so receives the clicks; the filter passes them on to
    // this class.
    iSplash->installEventFilter(this);

    tmHide = new QTimer(this);
    tmHide->setInterval(500);
    tmFade = new QTimer(this);
    tmFade->setInterval(50);
    connect(tmHide, &QTimer::timeout, this, [this] { Guarded([this] { tmHideTimer(); }); });
    connect(tmFade, &QTimer::timeout, this, [this] { Guarded([this] { tmFadeTimer(); }); });

    SetAlphaBlendValue(255);
    frmSplash = this;
    Guarded([this] { FormCreate(); });
}

TfrmSplash::~TfrmSplash() {
    // Destroying an older window leaves the pointer to a newer one alone.
    if (frmSplash == this)
        frmSplash = nullptr;
}

void TfrmSplash::FormCreate() {
    TBitmap picture;
    LoadBmp(QStringLiteral("splash.bmp"), picture); // the working folder's, not the program's
    QImage image = BitmapToImage(picture).convertToFormat(QImage::Format_RGB32);
    resize(image.size());
    iSplash->setGeometry(rect()); // the picture fills the window
    // The outermost row and column on every side turn black: the frame of a black one-pixel pen.
    QPainter painter(&image);
    const int width = image.width(), height = image.height();
    for (const QRect& edge : {QRect(0, 0, width, 1), QRect(0, height - 1, width, 1), QRect(0, 0, 1, height),
                              QRect(width - 1, 0, 1, height)})
        painter.fillRect(edge, Qt::black);
    painter.end();
    iSplash->setPixmap(QPixmap::fromImage(image));
}

void TfrmSplash::StartHiding() {
    tmHide->start();
}

void TfrmSplash::iSplashMouseDown() {
    // The click may come during the pause or the fade, so both timers stop; tmHide left running
    // would start a fade on the hidden window.
    tmHide->stop();
    tmFade->stop();
    hide();
}

void TfrmSplash::tmHideTimer() {
    // A QTimer repeats until stopped.
    tmHide->stop();
    tmFade->start();
}

// From 255: 225, 195, 165, 135, 105, 75, 45, 15 and 0, so the ninth step hides the window.
void TfrmSplash::tmFadeTimer() {
    // The clamp turns the last step, 15 - 30 = -15, into exactly 0, which the test below needs.
    SetAlphaBlendValue(std::max(0, FAlphaBlendValue - 30));
    if (FAlphaBlendValue == 0) {
        tmFade->stop();
        hide(); // the window itself stays until the program ends
    }
}

void TfrmSplash::SetAlphaBlendValue(int value) {
    FAlphaBlendValue = value;
    setWindowOpacity(value / 255.0);
}

void TfrmSplash::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous shows come from the window system, such as a restore, and must not move the
    // window.
    if (FCentred || event->spontaneous())
        return;
    FCentred = true;
    if (const QScreen* shown = screen()) {
        const QRect area = shown->geometry();
        // The screen's origin is added because it need not be (0, 0) with several monitors. On
        // 1920 x 1080 at the origin, a 182 x 107 window goes to (869, 486).
        move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
    }
}

bool TfrmSplash::eventFilter(QObject* watched, QEvent* event) {
    if (watched == iSplash && event->type() == QEvent::MouseButtonPress) {
        Guarded([this] { iSplashMouseDown(); });
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace ptv
