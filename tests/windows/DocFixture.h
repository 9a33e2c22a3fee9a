// The document window's test fixture and helpers, shared by the tests of its rooms.
#pragma once

#include "uDoc.h"
#include "uSettings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPointer>
#include <QPointingDevice>
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

namespace ptv::test {

inline std::vector<std::uint8_t> Pixels(const TBitmap& bitmap) {
    std::vector<std::uint8_t> all;
    for (int row = 0; row < bitmap.Height(); ++row)
        all.insert(all.end(), bitmap.ScanLine(row), bitmap.ScanLine(row) + 3 * bitmap.Width());
    return all;
}

inline void Fill(TBitmap& bitmap, int width, int height, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(width, height);
    for (int row = 0; row < height; ++row)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = bitmap.ScanLine(row) + 3 * x;
            p[0] = b;
            p[1] = g;
            p[2] = r;
        }
}

inline std::uint64_t Fnv1a(const std::vector<std::uint8_t>& bytes) {
    std::uint64_t h = 14695981039346656037ull;
    for (std::uint8_t b : bytes)
        h = (h ^ b) * 1099511628211ull;
    return h;
}

inline QMouseEvent MouseEvent(QEvent::Type type, QPoint at, Qt::MouseButton button,
                              Qt::MouseButtons buttons) {
    return QMouseEvent(type, QPointF(at), QPointF(at), button, buttons, Qt::NoModifier);
}

// A Ctrl+click at a view point of the document: the tip's colour taken from the picture.
inline void CtrlClick(TfrmDoc* doc, QPoint at) {
    QMouseEvent press = MouseEvent(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    press.setModifiers(Qt::ControlModifier);
    doc->pbMouseDown(&press);
    QMouseEvent release = MouseEvent(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    doc->pbMouseUp(&release);
}

// A document in a plain multiple-document area, with the one settings window beside it.
struct TDocFixture : testing::Test {
    TfrmSettings Settings;
    QMdiArea Area;
    QPointer<TfrmDoc> Doc = new TfrmDoc;

    TDocFixture() {
        Area.resize(900, 700);
        Area.addSubWindow(Doc)->resize(600, 450);
        Area.show();
        QApplication::processEvents();
        // An even view: canvas and view pixels map onto each other without halves.
        Doc->pb->resize(560, 400);
    }
    ~TDocFixture() override {
        if (Doc)
            delete Doc.data();
    }

    // Serves the worker until every queued dab is painted.
    void Drain() {
        QElapsedTimer clock;
        clock.start();
        while ((Doc->FBrushThread->QueueCount() > 0) && clock.elapsed() < 20000)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        QApplication::processEvents();
        ASSERT_EQ(Doc->FBrushThread->QueueCount(), 0);
    }

    // The dabs queued so far, taken off the queue without painting them.
    std::vector<TDab> TakeQueued() {
        std::vector<TDab> dabs;
        TDab dab;
        while (Doc->FBrushThread->PopDab(dab))
            dabs.push_back(dab);
        return dabs;
    }

    // The view point that shows canvas point (x, y) at the present zoom and scroll.
    QPoint ViewPoint(int x, int y) { return QPoint(Doc->ImageToScreenX(x), Doc->ImageToScreenY(y)); }

    void Press(QPoint at, Qt::MouseButton button = Qt::LeftButton) {
        QMouseEvent e = MouseEvent(QEvent::MouseButtonPress, at, button, button);
        Doc->pbMouseDown(&e);
    }
    void Move(QPoint at) {
        QMouseEvent e = MouseEvent(QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
        Doc->pbMouseMove(&e);
    }
    void Release(QPoint at) {
        QMouseEvent e = MouseEvent(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
        Doc->pbMouseUp(&e);
    }

    // Gives the stroke surfaces a solid square tip of the given side in one colour.
    void SolidTip(int side, std::uint8_t level, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
        Doc->FTipMask.SetPixelFormat(pf8bit);
        Doc->FTipMask.SetSize(side, side);
        FillGrayBitmap(Doc->FTipMask, level);
        Fill(Doc->FTipColors, side, side, b, g, r);
        Doc->FPickupMask.SetSize(side, side);
    }
};

inline const QPointingDevice& Pen(QPointingDevice::PointerType type = QPointingDevice::PointerType::Pen) {
    static const QPointingDevice pen(
        QStringLiteral("pen"), 4242, QInputDevice::DeviceType::Stylus, QPointingDevice::PointerType::Pen,
        QInputDevice::Capability::Position | QInputDevice::Capability::Pressure, 1, 3);
    static const QPointingDevice eraser(
        QStringLiteral("eraser"), 4243, QInputDevice::DeviceType::Stylus,
        QPointingDevice::PointerType::Eraser,
        QInputDevice::Capability::Position | QInputDevice::Capability::Pressure, 1, 3);
    return type == QPointingDevice::PointerType::Eraser ? eraser : pen;
}

// The view pixels that differ from an earlier copy of the view.
inline std::set<std::pair<int, int>> ChangedPixels(const QImage& view, const QImage& before) {
    std::set<std::pair<int, int>> pixels;
    for (int y = 0; y < view.height(); ++y)
        for (int x = 0; x < view.width(); ++x)
            if (view.pixel(x, y) != before.pixel(x, y))
                pixels.insert({x, y});
    return pixels;
}

inline std::vector<int> Strengths(const std::vector<TDab>& dabs) {
    std::vector<int> strengths;
    for (const TDab& dab : dabs)
        strengths.push_back(dab.Strength);
    return strengths;
}

} // namespace ptv::test
