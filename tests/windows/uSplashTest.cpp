// The splash window: its picture from the working folder, the frame, the fade and the click.
#include "uSplash.h"
#include "ptvShell.h"

#include "FileTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <vector>

using namespace ptv;

namespace {

// Each test runs in a fresh working folder, where the splash looks for its picture.
struct TSplashFixture : testing::Test {
    // Deleted with its contents when the fixture's members are destroyed, which is after the
    // destructor body has moved the process back to Saved.
    QTemporaryDir Folder;
    // Read before the constructor body runs, so it still holds the folder the process was in
    // before the change.
    QString Saved = QDir::currentPath();
    std::vector<QString> Errors;

    TSplashFixture() {
        EXPECT_TRUE(QDir::setCurrent(Folder.path()));
        // The sink captures this fixture, so the destructor has to clear it: a later message would
        // otherwise write into a destroyed Errors.
        ErrorSink = [this](const QString& message) { Errors.push_back(message); };
    }
    ~TSplashFixture() override {
        ErrorSink = nullptr;
        QDir::setCurrent(Saved);
    }

    // A picture with no two neighbouring pixels alike and no black in it.
    static QImage Picture(int width, int height) {
        // Every channel lies between 16 and 215, so a black pixel found in the window can only
        // come from the frame. One step in x changes red, one step in y changes green, so a
        // picture shifted by a pixel would not compare equal.
        QImage image(width, height, QImage::Format_RGB32);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image.setPixel(x, y, qRgb(16 + x % 200, 16 + y % 200, 16 + (x * 7 + y * 3) % 200));
        return image;
    }

    // Converted to the format Picture uses, because QImage's == also compares the formats.
    static QImage Shown(const TfrmSplash& splash) {
        return splash.iSplash->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
    }
};

} // namespace

TEST_F(TSplashFixture, PictureSizesTheWindowAndIsFramedInBlack) {
    const QImage picture = Picture(400, 300);
    // Saved before the splash is built: the constructor is what reads the picture, or reports that
    // it can't.
    ASSERT_TRUE(picture.save(QStringLiteral("splash.bmp"), "BMP"));
    TfrmSplash splash;
    EXPECT_TRUE(Errors.empty());
    EXPECT_EQ(frmSplash, &splash);
    EXPECT_TRUE(splash.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(splash.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(splash.size(), QSize(400, 300));
    EXPECT_EQ(splash.iSplash->geometry(), QRect(0, 0, 400, 300));

    const QImage shown = Shown(splash);
    // Fatal on a mismatch, as the loops below read pixels up to (399, 299).
    ASSERT_EQ(shown.size(), QSize(400, 300));
    for (int x = 0; x < 400; ++x)
        for (int y : {0, 299})
            ASSERT_EQ(shown.pixel(x, y), qRgb(0, 0, 0)) << x << ", " << y;
    for (int y = 0; y < 300; ++y)
        for (int x : {0, 399})
            ASSERT_EQ(shown.pixel(x, y), qRgb(0, 0, 0)) << x << ", " << y;
    // Columns 1 to 398 and rows 1 to 298: the frame covers the outermost pixels of the picture and
    // leaves the rest unscaled and unshifted.
    EXPECT_EQ(shown.copy(1, 1, 398, 298), picture.copy(1, 1, 398, 298));

    // Opaque, and centred on the screen at the picture's size when shown.
    EXPECT_EQ(splash.AlphaBlendValue(), 255);
    EXPECT_EQ(splash.windowOpacity(), 1.0);
    splash.show();
    const QRect screen = splash.screen()->geometry();
    // Centred on the whole screen, not on the area left by a taskbar: on 1920 x 1080 the corner is
    // at (760, 390).
    EXPECT_EQ(splash.frameGeometry(), QRect(screen.x() + (screen.width() - 400) / 2,
                                            screen.y() + (screen.height() - 300) / 2, 400, 300));
    // Showing the window starts no timer; the countdown begins with StartHiding.
    EXPECT_FALSE(splash.tmHide->isActive());
    EXPECT_FALSE(splash.tmFade->isActive());
}

// A missing picture, or a file that is no BMP: one message, then the blank designed window.
TEST_F(TSplashFixture, UnreadablePictureLeavesTheBlankDesignedWindow) {
    struct Case {
        const char* name;
        // The explicit lengths below keep the zero bytes, at which a QByteArray built from a bare
        // literal would stop.
        QByteArray bytes; // none: no file
    } cases[] = {
        {"missing", QByteArray()},
        {"a JPEG named .bmp", QByteArray("\xFF\xD8\xFF\xE0\0\x10JFIF\0", 11) + QByteArray(64, 'x')},
        {"truncated", QByteArray("BM\x46\0\0\0\0\0\0\0\x36\0\0\0", 14)},
    };
    for (const Case& c : cases) {
        QFile::remove(QStringLiteral("splash.bmp"));
        if (!c.bytes.isEmpty()) {
            // The inner block closes the file, and so flushes it, before the splash reads it.
            QFile file(QStringLiteral("splash.bmp"));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.bytes);
        }
        // Errors is shared by all cases; emptied here, it counts the messages of this case alone.
        Errors.clear();
        TfrmSplash splash;
        EXPECT_EQ(Errors.size(), 1u) << c.name;
        EXPECT_EQ(splash.size(), QSize(182, 107)) << c.name;
        EXPECT_TRUE(splash.iSplash->pixmap().isNull()) << c.name;
        EXPECT_EQ(splash.iSplash->geometry(), QRect(0, 0, 182, 107)) << c.name;
        splash.show();
        EXPECT_TRUE(splash.isVisible()) << c.name;
        // Still one: showing the window doesn't report the picture again.
        EXPECT_EQ(Errors.size(), 1u) << c.name;
    }
}

// A FIFO named splash.bmp in the working folder: refused at once, and the program starts with
// the blank window instead of waiting for a writer.
TEST_F(TSplashFixture, AFifoAsThePictureIsRefusedAtOnce) {
    MakeFifo(QStringLiteral("splash.bmp"));
    const bool waited = WaitedOnFifo(QStringLiteral("splash.bmp"), [&] {
        TfrmSplash splash;
        EXPECT_EQ(splash.size(), QSize(182, 107));
        EXPECT_TRUE(splash.iSplash->pixmap().isNull());
    });
    EXPECT_FALSE(waited) << "waited for a writer";
    EXPECT_EQ(Errors, std::vector<QString>{"Cannot open \"splash.bmp\": it is not a regular file."});
}

// Nine steps of 30 from opaque, hidden (not destroyed) after the ninth.
TEST_F(TSplashFixture, FadesInNineStepsOncePaused) {
    TfrmSplash splash;
    // The fresh folder has no picture, so the constructor has just reported one message that
    // doesn't belong to the fade.
    Errors.clear();
    splash.show();
    EXPECT_EQ(splash.tmHide->interval(), 500);
    EXPECT_EQ(splash.tmFade->interval(), 50);
    splash.StartHiding();
    EXPECT_TRUE(splash.tmHide->isActive());
    EXPECT_FALSE(splash.tmFade->isActive());
    // The handlers are called directly and no event loop runs, so the steps can't depend on
    // timing.
    splash.tmHideTimer();
    EXPECT_TRUE(splash.tmFade->isActive());
    EXPECT_EQ(splash.AlphaBlendValue(), 255);

    // Eight steps reach 255 - 8 * 30 = 15; the ninth would give -15 and stops at 0.
    for (int expected : {225, 195, 165, 135, 105, 75, 45, 15, 0}) {
        EXPECT_TRUE(splash.isVisible()) << "hidden before the step to " << expected;
        splash.tmFadeTimer();
        EXPECT_EQ(splash.AlphaBlendValue(), expected);
        EXPECT_EQ(splash.windowOpacity(), expected / 255.0);
    }
    EXPECT_FALSE(splash.isVisible());
    // The last step also stops the timer, so no tenth one follows.
    EXPECT_FALSE(splash.tmFade->isActive());
    EXPECT_EQ(frmSplash, &splash);
    EXPECT_TRUE(Errors.empty());
}

// The timers themselves, through the event loop: the window ends hidden and transparent.
TEST_F(TSplashFixture, TimersRunTheFadeToItsEnd) {
    TfrmSplash splash;
    splash.show();
    splash.StartHiding();
    // The pause and nine steps take about 500 + 9 * 50 = 950 ms; the limit of 10 seconds leaves
    // room for a slow machine.
    EXPECT_TRUE(QTest::qWaitFor([&] { return splash.isHidden(); }, 10000));
    EXPECT_EQ(splash.AlphaBlendValue(), 0);
    EXPECT_FALSE(splash.tmHide->isActive());
    EXPECT_FALSE(splash.tmFade->isActive());
}

TEST_F(TSplashFixture, APressOfAnyButtonHidesItAtOnce) {
    ASSERT_TRUE(Picture(60, 40).save(QStringLiteral("splash.bmp"), "BMP"));
    for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
        TfrmSplash splash;
        splash.show();
        splash.StartHiding(); // before the pause is over
        // Sent to the label, which covers the window; (30, 20) is the middle of the 60 x 40
        // picture.
        QTest::mousePress(splash.iSplash, button, Qt::NoModifier, QPoint(30, 20));
        EXPECT_TRUE(splash.isHidden()) << button;
        // Still opaque: the press skips the fade instead of hurrying it.
        EXPECT_EQ(splash.AlphaBlendValue(), 255) << button;
        // Left running, the pause would end in tmHideTimer and start the fade on a window already
        // hidden.
        EXPECT_FALSE(splash.tmHide->isActive()) << button;
        QTest::mouseRelease(splash.iSplash, button, Qt::NoModifier, QPoint(30, 20));
    }
    EXPECT_TRUE(Errors.empty());
}
