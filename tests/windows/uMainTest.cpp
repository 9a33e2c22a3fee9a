#include "uMain.h"

#include "FileTestSupport.h"
#include "FrameFixture.h"

#include "ptvDesktop.h"
#include "ptvFilters.h"
#include "ptvImageFiles.h"
#include "ptvImageKind.h"
#include "ptvReplay.h"
#include "ptvShell.h"
#include "uDoc.h"
#include "uHelp.h"
#include "uPaint.h"
#include "uPrint.h"
#include "uResize.h"
#include "uSettings.h"
#include "uSplash.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QColorDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <utility>

using namespace ptv;
using namespace ptv::test;

// Left 5, top 5 and the screen less 10 each way, title bar and borders included; the settings
// window is centred by its outer height too.
TEST(FrameGeometry, OuterEdgesFitTheScreen) {
    TfrmSettings settings;
    TfrmMain frame;
    settings.show();
    frame.show();
    QApplication::processEvents();
    ASSERT_FALSE(FrameMargins(&frame).isNull()) << "the offscreen windows have frames";
    const QRect screen = frame.screen()->geometry();
    EXPECT_EQ(frame.frameGeometry(), QRect(5, 5, screen.width() - 10, screen.height() - 10));
    EXPECT_EQ(settings.frameGeometry().topLeft(),
              QPoint(0, (screen.height() - settings.frameGeometry().height()) / 2));
}

TEST(OpenKind, FilterEntryAndExtension) {
    struct Case {
        int filter;
        const char* name;
        int kind;
    } cases[] = {
        {1, "/x/photo.Jpe", ikJpeg}, {1, "/x/picture", 0},       {1, "/x/scan.gif", 0},
        {2, "/x/a.BMP", ikBmp},      {2, "/x/a.jpeg", ikJpeg},   {1, "/x/v1.2/picture", 0},
        {3, "/x/photo.jpg", ikBmp},  {4, "/x/scan.bmp", ikJpeg}, {1, "/x/archive.tar.JPG", ikJpeg},
        {1, "/x/scan.png", ikPng},   {2, "/x/scan.PNG", ikPng},  {5, "/x/photo.jpg", ikPng},
        {5, "/x/picture", ikPng},    {3, "/x/scan.png", ikBmp},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TfrmMain::OpenKind(c.filter, QString::fromLatin1(c.name)), c.kind)
            << c.filter << " " << c.name;
}

TEST_F(TFrameFixture, NewRoundsTheDialogsValues) {
    TfrmDoc* doc = NewDoc(640.5, 479.5);
    EXPECT_EQ(doc->FImage.Width(), 640);
    EXPECT_EQ(doc->FImage.Height(), 480);
    EXPECT_EQ(doc->FImage.ScanLine(479)[3 * 639 + 1], 255);
    doc = NewDoc(641.5, 10);
    EXPECT_EQ(doc->FImage.Width(), 642);
    EXPECT_EQ(doc->windowTitle(), "Untitled Painting");
}

TEST_F(TFrameFixture, NewDocumentsWalkTheDiagonalInsideTheArea) {
    const int first = Settings.frameGeometry().width() + 25;
    const QSize area = Frame.MdiArea->viewport()->size();
    TfrmDoc* a = NewDoc();
    EXPECT_EQ(a->parentWidget()->geometry(), QRect(first, 25, area.width() - first - 25, area.height() - 50));
    TfrmDoc* b = NewDoc();
    EXPECT_EQ(b->parentWidget()->geometry(),
              QRect(first + 20, 45, area.width() - first - 25, area.height() - 50));
    // From the third on, a window would reach past the area's right and bottom edges: it shrinks to
    // fit instead, so that at least ten windows each show a title bar of their own.
    TfrmDoc* c = NewDoc();
    EXPECT_EQ(c->parentWidget()->geometry(),
              QRect(first + 40, 65, area.width() - first - 40, area.height() - 65));
    QList<TfrmDoc*> docs = {a, b, c};
    for (int i = 3; i < 12; ++i)
        docs.push_back(NewDoc());
    for (int i = 0; i < docs.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(docs[i]->parentWidget()->pos(), QPoint(first + 20 * i, 25 + 20 * i));
        EXPECT_TRUE(QRect(QPoint(), area).contains(docs[i]->parentWidget()->geometry()));
    }
    for (TfrmDoc* doc : docs.mid(3))
        doc->parentWidget()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // A window within 10 pixels both ways takes the spot; 10 away does not.
    c->parentWidget()->move(first + 10, 25);
    a->parentWidget()->move(first + 29, 54);
    b->parentWidget()->move(400, 400);
    EXPECT_EQ(NewDoc()->parentWidget()->pos(), QPoint(first, 25));
    a->parentWidget()->move(first + 9, 34);
    EXPECT_EQ(NewDoc()->parentWidget()->pos(), QPoint(first + 20, 45)) << "(first, 25) is near a";
}

// The program's windows count, shown or hidden; Qt's own pop-ups and tool tips do not.
TEST_F(TFrameFixture, OnlyTheProgramsWindowsTakeASpot) {
    const QPoint spot(Settings.frameGeometry().width() + 25, 25);
    TfrmPaint paint;
    QWidget tip(nullptr, Qt::ToolTip);
    QMenu popup;
    struct Case {
        QWidget* window;
        bool counts;
    } cases[] = {{&paint, true}, {&Print, true}, {&ResizeCanvas, true}, {&tip, false}, {&popup, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window->metaObject()->className());
        const QPoint was = c.window->pos();
        c.window->move(spot);
        TfrmDoc* doc = Frame.NewDocWindow();
        EXPECT_EQ(doc->parentWidget()->pos(), c.counts ? spot + QPoint(20, 20) : spot);
        c.window->move(was);
        doc->parentWidget()->close();
    }
}

// Cascade and Tile keep every document whole inside the area, right of the settings window where
// that window covers the frame's left edge, and use the whole area when it does not.
TEST_F(TFrameFixture, CascadeAndTileKeepEveryDocumentInsideTheClearArea) {
    Settings.show();
    QApplication::processEvents();
    for (int i = 0; i < 16; ++i)
        Frame.NewDocWindow();
    QWidget* viewport = Frame.MdiArea->viewport();
    const int settingsRight = Settings.frameGeometry().right() + 1 - viewport->mapToGlobal(QPoint()).x();
    ASSERT_GT(settingsRight, 0) << "the settings window covers the frame's left edge";
    const QRect whole = viewport->rect(), clear = whole.adjusted(settingsRight, 0, 0, 0);
    struct Case {
        const char* name;
        void (TfrmMain::*command)();
        bool minimised;
    } cases[] = {{"cascade", &TfrmMain::miCascadeClick, false},
                 {"tile", &TfrmMain::miTileClick, false},
                 {"cascade, settings minimised", &TfrmMain::miCascadeClick, true},
                 {"tile, settings minimised", &TfrmMain::miTileClick, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.minimised)
            Settings.showMinimized();
        (Frame.*c.command)();
        const QRect area = c.minimised ? whole : clear;
        int leftmost = whole.right();
        for (QMdiSubWindow* sub : Frame.MdiArea->subWindowList()) {
            EXPECT_TRUE(area.contains(sub->geometry())) << sub->geometry().x() << "," << sub->geometry().y()
                                                        << " " << sub->width() << "x" << sub->height();
            leftmost = std::min(leftmost, sub->x());
        }
        EXPECT_EQ(leftmost, area.left());
    }
}

// Window > Brush settings (F8) brings the settings window back, minimised or hidden.
TEST_F(TFrameFixture, BrushSettingsComesBackWithF8) {
    EXPECT_EQ(Plain(Frame.miBrushSettings->text()), "Brush settings");
    EXPECT_TRUE(Frame.miWindow->actions().contains(Frame.miBrushSettings));
    Frame.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Frame));
    for (bool minimise : {true, false}) {
        SCOPED_TRACE(minimise ? "minimised" : "hidden");
        Settings.show();
        if (minimise)
            Settings.close(); // closing minimises
        else
            Settings.hide();
        ASSERT_TRUE(minimise ? Settings.isMinimized() : !Settings.isVisible());
        Frame.activateWindow();
        QTest::keyClick(&Frame, Qt::Key_F8);
        EXPECT_TRUE(Settings.isVisible());
        EXPECT_FALSE(Settings.isMinimized());
    }
    // The window list still follows the menu's own items.
    NewDoc();
    Frame.miWindow->popup(QPoint(0, 0));
    EXPECT_TRUE(Frame.miWindow->actions().contains(Frame.miBrushSettings));
    EXPECT_EQ(Frame.miWindow->actions().last()->text(), "&1 Untitled Painting");
    Frame.miWindow->hide();
}

// The windows made with no owner of their own open transient for the frame, which keeps them above
// it and above no other program; a window with an owner keeps it, and the splash belongs to none.
TEST_F(TFrameFixture, OwnerlessWindowsOpenTransientForTheFrame) {
    QMessageBox box(QMessageBox::Critical, ProgramName(), QStringLiteral("message"), QMessageBox::Ok);
    SetUpMessageBox(box);
    QDialog owned(&Settings, DialogFlags);
    TfrmSplash splash;
    QWidget* const windows[] = {&Settings, &ResizeCanvas, &Print, &box, &owned, &splash};
    for (QWidget* window : windows)
        window->show();
    QApplication::processEvents();
    const QWindow* frame = Frame.windowHandle();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(Settings.windowHandle()->transientParent(), frame);
    EXPECT_EQ(ResizeCanvas.windowHandle()->transientParent(), frame);
    EXPECT_EQ(Print.windowHandle()->transientParent(), frame);
    EXPECT_EQ(box.windowHandle()->transientParent(), frame);
    EXPECT_EQ(owned.windowHandle()->transientParent(), Settings.windowHandle());
    EXPECT_EQ(splash.windowHandle()->transientParent(), nullptr);
    for (QWidget* window : windows)
        window->hide();
}

TEST_F(TFrameFixture, ZoomCommandsSteps) {
    TfrmDoc* doc = NewDoc();
    const char* in[] = {"180", "324", "583", "1000", "1000"};
    for (const char* z : in) {
        Frame.miZoomInClick();
        EXPECT_EQ(doc->neZoom->text(), z);
    }
    Frame.miZoomClick(100);
    const char* out[] = {"56", "31", "17", "9", "5", "3", "2", "1", "1"};
    for (const char* z : out) {
        Frame.miZoomOutClick();
        EXPECT_EQ(doc->neZoom->text(), z);
    }
    Frame.miZoomClick(25);
    EXPECT_EQ(doc->neZoom->text(), "25");
    Frame.miZoomClick(1000);
    EXPECT_EQ(doc->neZoom->text(), "1000");
}

// The fit zooms leave the view's margin free on both sides: 16 pixels of each size.
TEST_F(TFrameFixture, FitWindowAndFitWidth) {
    TfrmDoc* doc = NewDoc(800, 600);
    doc->SetScrollX(30);
    doc->SetScrollY(40);
    doc->pb->resize(616, 466);
    Frame.miFitWindowClick();
    EXPECT_EQ(doc->neZoom->text(), "75");
    EXPECT_EQ(doc->GetScrollX(), 0);
    EXPECT_EQ(doc->GetScrollY(), 0);

    doc = NewDoc(1000, 600);
    doc->SetScrollY(40);
    doc->pb->resize(616, 466);
    Frame.miFitWidthClick();
    EXPECT_EQ(doc->neZoom->text(), "60");
    EXPECT_EQ(doc->GetScrollY(), 40) << "the vertical position stays";

    // 606 / 1000 is 60.6 %: at 61 % the canvas would be 610 pixels wide, 2 of them on each side
    // under the margin. Fit takes the largest whole percent that shows all of it, framed.
    for (const auto& [fit, name] : {std::pair(&TfrmMain::miFitWindowClick, "Fit window"),
                                    std::pair(&TfrmMain::miFitWidthClick, "Fit width")}) {
        doc = NewDoc(1000, 300);
        doc->pb->resize(622, 466);
        (Frame.*fit)();
        EXPECT_EQ(doc->neZoom->text(), "60") << name;
        const QImage& view = doc->ViewImage();
        const int left = doc->ImageToScreenX(0), right = doc->ImageToScreenX(1000);
        EXPECT_GE(left, ViewMargin) << name;
        EXPECT_LE(right, view.width() - ViewMargin) << name;
        const int y = doc->ImageToScreenY(150);
        EXPECT_EQ(view.pixel(left - 1, y), qRgb(0, 0, 0)) << name << ": the left edge is framed";
        EXPECT_EQ(view.pixel(right, y), qRgb(0, 0, 0)) << name << ": the right edge is framed";
    }
}

// A press just off the canvas's visible edge, within 8 view pixels, as the platform delivers it:
// it lands on the view, never on the window's resize border, at any zoom and scroll. A drag from
// there paints a stroke on that picture and leaves its window as it was, and the picture behind is
// not touched.
TEST_F(TFrameFixture, APressBesideTheCanvasNeverTakesTheWindowsBorder) {
    TfrmDoc* photo = NewDoc(640, 480);
    TfrmDoc* doc = NewDoc(1200, 800);
    Frame.miCascadeClick();
    Frame.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Frame));
    QWidget* window = doc->FrameWindow();
    QWindow* handle = Frame.windowHandle();
    ASSERT_EQ(Frame.ActiveDoc(), doc);
    const struct {
        const char* Name;
        int Zoom; // 0: Fit window
        int Side; // both bars at their least (-1), centred (0), at their most (1)
    } views[] = {{"fit window", 0, 0},
                 {"70 %", 70, 0},
                 {"400 %, top left", 400, -1},
                 {"400 %, bottom right", 400, 1},
                 {"20 %", 20, 0}};
    for (const auto& v : views) {
        SCOPED_TRACE(v.Name);
        if (v.Zoom == 0) {
            Frame.miFitWindowClick();
        } else {
            doc->SetZoom(v.Zoom / 100.0);
            doc->SetScrollX(v.Side * 1200);
            doc->SetScrollY(v.Side * 800);
        }
        const QRect geometry = window->geometry();
        // The canvas's edges as the view shows them: the first and last white pixels across its
        // middle row and column (the new picture is white).
        const QImage& view = doc->ViewImage();
        const int midX =
            (std::max(doc->ImageToScreenX(0), 0) + std::min(doc->ImageToScreenX(1200), view.width())) / 2;
        const int midY =
            (std::max(doc->ImageToScreenY(0), 0) + std::min(doc->ImageToScreenY(800), view.height())) / 2;
        int left = -1, right = -1, top = -1, bottom = -1;
        for (int x = 0; x < view.width(); ++x)
            if (view.pixel(x, midY) == qRgb(255, 255, 255)) {
                left = left < 0 ? x : left;
                right = x + 1;
            }
        for (int y = 0; y < view.height(); ++y)
            if (view.pixel(midX, y) == qRgb(255, 255, 255)) {
                top = top < 0 ? y : top;
                bottom = y + 1;
            }
        ASSERT_GE(left, 0);
        ASSERT_GE(top, 0);
        for (const int k : {1, 6, ViewMargin})
            for (const auto& [at, away] : {std::pair(QPoint(left - k, midY), QPoint(-30, 0)),
                                           std::pair(QPoint(right - 1 + k, midY), QPoint(30, 0)),
                                           std::pair(QPoint(midX, top - k), QPoint(0, -30)),
                                           std::pair(QPoint(midX, bottom - 1 + k), QPoint(0, 30))}) {
                SCOPED_TRACE(testing::Message() << k << " pixels off, at " << at.x() << "," << at.y());
                const QPoint from = doc->pb->mapTo(&Frame, at);
                QTest::mouseMove(handle, from);
                QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, from);
                EXPECT_TRUE(doc->FPainting()) << "the press started a stroke";
                QTest::mouseMove(handle, from + away);
                QTest::mouseMove(handle, from + 2 * away);
                QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, from + 2 * away);
                EXPECT_EQ(window->geometry(), geometry) << "the window was not resized or moved";
                EXPECT_EQ(Frame.ActiveDoc(), doc);
                ASSERT_TRUE(DrainDabs(*doc));
            }
    }
    EXPECT_EQ(photo->FHistory.UndoCount(), 0) << "nothing painted on the picture behind";
    EXPECT_FALSE(photo->FModified);
}

TEST_F(TFrameFixture, WithoutADocumentCommandsAreOffOrDoNothing) {
    Frame.miFileClick();
    for (QAction* item :
         {Frame.miSave, Frame.miSaveAs, Frame.miPrint, Frame.miSaveAll, Frame.miRevert, Frame.miClose})
        EXPECT_FALSE(item->isEnabled()) << item->text().toStdString();
    for (QAction* item : {Frame.miNew, Frame.Open1, Frame.Exit1})
        EXPECT_TRUE(item->isEnabled());
    Frame.miEditClick();
    for (QAction* item : {Frame.miUndo, Frame.miRedo, Frame.miCopy, Frame.miErase, Frame.miResize})
        EXPECT_FALSE(item->isEnabled());
    Frame.Filters1Click();
    EXPECT_FALSE(Frame.miInvert->isEnabled());
    // The commands themselves do nothing, shortcuts included.
    Frame.miUndoClick();
    Frame.miZoomInClick();
    Frame.miFitWindowClick();
    Frame.miSaveClick();
    Frame.miRevertClick();
    Frame.miCloseClick();
    EXPECT_TRUE(Frame.Documents().isEmpty());

    TfrmDoc* doc = NewDoc();
    Frame.miEditClick();
    EXPECT_FALSE(Frame.miUndo->isEnabled());
    EXPECT_TRUE(Frame.miCopy->isEnabled());
    doc->SaveUndo();
    Frame.miEditClick();
    EXPECT_TRUE(Frame.miUndo->isEnabled());
    Frame.miFileClick();
    EXPECT_TRUE(Frame.miSave->isEnabled());
    EXPECT_TRUE(Frame.miClose->isEnabled());
    EXPECT_FALSE(Frame.miRevert->isEnabled()) << "untitled: nothing to revert to";
}

TEST_F(TFrameFixture, EraseThenResizeFillsWithTheErasedColour) {
    TfrmDoc* doc = NewDoc(20, 10);
    WhenShown<QDialog>([](QDialog* dialog) {
        static_cast<QColorDialog*>(dialog)->setCurrentColor(Qt::red);
        dialog->accept();
    });
    Frame.miEraseClick();
    EXPECT_EQ(doc->FImage.ScanLine(5)[3 * 5 + 2], 255);
    EXPECT_EQ(doc->FImage.ScanLine(5)[3 * 5 + 1], 0);
    EXPECT_EQ(doc->FHistory.UndoCount(), 1);
    WhenShown<QDialog>([&](QDialog* dialog) {
        EXPECT_EQ(dialog->windowTitle(), "Resize canvas");
        ResizeCanvas.neWidth->SetValue(30);
        ResizeCanvas.neHeight->SetValue(12);
        dialog->accept();
    });
    Frame.miResizeClick();
    EXPECT_EQ(doc->FImage.Width(), 30);
    EXPECT_EQ(doc->FImage.ScanLine(11)[3 * 29 + 2], 255) << "new area red";
    EXPECT_EQ(doc->FImage.ScanLine(11)[3 * 29 + 1], 0);
    // The scroll bars follow the canvas whenever it changes size, Undo and Redo of a resize too.
    EXPECT_EQ(doc->sbHoriz->maximum(), 15);
    EXPECT_EQ(doc->sbVert->minimum(), -6);
    Frame.miUndoClick();
    EXPECT_EQ(doc->sbHoriz->maximum(), 10);
    EXPECT_EQ(doc->sbVert->minimum(), -5);
    Frame.miRedoClick();
    EXPECT_EQ(doc->sbHoriz->maximum(), 15);

    TfrmDoc* white = NewDoc(5, 5);
    WhenShown<QDialog>([&](QDialog* dialog) {
        ResizeCanvas.neWidth->SetValue(8);
        dialog->accept();
    });
    Frame.miResizeClick();
    EXPECT_EQ(white->FImage.ScanLine(4)[3 * 7 + 1], 255) << "without an Erase, white";

    // A cancelled colour dialog records nothing.
    WhenShown<QDialog>([](QDialog* dialog) { dialog->reject(); });
    Frame.miEraseClick();
    EXPECT_EQ(white->FHistory.UndoCount(), 1);
}

TEST_F(TFrameFixture, OpenRefusesUnknownNamesAndUnreadableFiles) {
    Frame.OpenFile(Path("scan.gif"), 1);
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0], "Unknown image format.");
    EXPECT_TRUE(Frame.Documents().isEmpty());

    QFile corrupt(Path("broken.bmp"));
    ASSERT_TRUE(corrupt.open(QIODevice::WriteOnly));
    corrupt.write("BM this is not a bitmap at all");
    corrupt.close();
    Guarded([&] { Frame.OpenFile(corrupt.fileName(), 1); });
    EXPECT_EQ(Errors.size(), 1u);
    EXPECT_TRUE(Frame.Documents().isEmpty()) << "no blank window bearing the file's name";
    EXPECT_TRUE(Frame.MdiArea->subWindowList().isEmpty());

    // With a maximised document open, it stays the active one and maximised.
    TfrmDoc* doc = NewDoc();
    doc->parentWidget()->showMaximized();
    Guarded([&] { Frame.OpenFile(corrupt.fileName(), 1); });
    EXPECT_EQ(Errors.size(), 2u);
    EXPECT_EQ(Frame.ActiveDoc(), doc);
    EXPECT_TRUE(doc->parentWidget()->isMaximized());
    EXPECT_EQ(Frame.Documents().size(), 1);
}

TEST_F(TFrameFixture, OpenSaveRevertRoundTrip) {
    TfrmDoc* doc = NewDoc(30, 20);
    FillBitmap(doc->FImage, 0x123456);
    doc->FFileName = Path("round.bmp");
    doc->SetModified(true);
    Frame.miSaveClick();
    EXPECT_FALSE(doc->FModified);
    doc->parentWidget()->close(); // else Open would bring this window forward
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Frame.OpenFile(Path("round.bmp"), 1);
    TfrmDoc* opened = Frame.ActiveDoc();
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(Frame.Documents().size(), 1);
    EXPECT_EQ(opened->windowTitle(), Path("round.bmp"));
    EXPECT_EQ(opened->FImage.Width(), 30);
    EXPECT_EQ(opened->FImage.ScanLine(3)[0], 0x12);
    FillBitmap(opened->FImage, 0);
    Frame.miRevertClick();
    EXPECT_EQ(opened->FImage.ScanLine(3)[0], 0x12);
    EXPECT_EQ(opened->FHistory.UndoCount(), 1) << "the revert can be undone";
}

// PNG through the dialogs: Save as with its entry writes a PNG file and makes the document a PNG
// one, so that Save writes PNG again and Revert reads it back; Open reads it as PNG by its entry
// whatever the name, and by its extension under "All image files".
TEST_F(TFrameFixture, PngThroughSaveAsSaveRevertAndOpen) {
    const QByteArray signature("\x89PNG\r\n\x1A\n", 8);
    const QString png = QStringLiteral("PNG images (*.png)");
    const auto blueOf = [](const TfrmDoc* doc) { return doc->FImage.ScanLine(3)[3 * 5]; };
    TfrmDoc* doc = NewDoc(30, 20);
    FillBitmap(doc->FImage, 0x123456);
    doc->SetModified(true);
    WhenShown<QDialog>([&](QDialog* dialog) {
        auto* files = static_cast<QFileDialog*>(dialog);
        EXPECT_EQ(files->nameFilters().indexOf(png), 2) << "the third entry";
        files->selectNameFilter(png);
        files->selectFile(Path("picture.png"));
        dialog->accept();
    });
    Frame.miSaveAsClick();
    ASSERT_TRUE(Errors.empty()) << Errors.front().toStdString();
    EXPECT_EQ(doc->FFileName, Path("picture.png"));
    EXPECT_EQ(doc->FFileKind, ikPng);
    EXPECT_FALSE(doc->FModified);
    EXPECT_EQ(ReadFileBytes(Path("picture.png")).left(8), signature);

    FillBitmap(doc->FImage, 0x654321);
    doc->SetModified(true);
    Frame.miSaveClick();
    EXPECT_EQ(ReadFileBytes(Path("picture.png")).left(8), signature);
    TBitmap saved;
    LoadPng(Path("picture.png"), saved);
    EXPECT_EQ(saved.ScanLine(3)[3 * 5], 0x65);

    FillBitmap(doc->FImage, 0);
    Frame.miRevertClick();
    EXPECT_EQ(blueOf(doc), 0x65);
    EXPECT_FALSE(doc->FModified);

    // Copies: the document has picture.png open, and opening it again would only bring it forward.
    ASSERT_TRUE(QFile::copy(Path("picture.png"), Path("named as a bitmap.bmp")));
    ASSERT_TRUE(QFile::copy(Path("picture.png"), Path("a copy.png")));
    struct TOpen {
        const char* Name;
        int Entry; // 0-based in the dialog's list
    } opens[] = {{"named as a bitmap.bmp", 4}, {"a copy.png", 0}};
    for (const TOpen& open : opens) {
        SCOPED_TRACE(open.Name);
        WhenShown<QDialog>([&](QDialog* dialog) {
            auto* files = static_cast<QFileDialog*>(dialog);
            EXPECT_EQ(files->nameFilters().indexOf(png), 4) << "the fifth entry";
            EXPECT_TRUE(files->nameFilters().at(0).contains(QStringLiteral(" *.png")))
                << "among all image files";
            files->selectNameFilter(files->nameFilters().at(open.Entry));
            // Typed, as selectFile would wait for the folder's listing to pick a listed name.
            files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(Path(open.Name));
            dialog->accept();
        });
        Frame.Open1Click();
        ASSERT_TRUE(Errors.empty()) << Errors.front().toStdString();
        TfrmDoc* opened = Frame.ActiveDoc();
        ASSERT_NE(opened, doc);
        EXPECT_EQ(opened->FFileName, Path(open.Name));
        EXPECT_EQ(opened->FFileKind, ikPng);
        EXPECT_EQ(opened->FImage.Width(), 30);
        EXPECT_EQ(blueOf(opened), 0x65);
        opened->parentWidget()->close();
    }

    // Save as on a picture opened from a PNG starts on the PNG entry; once shown, the dialog
    // keeps what was chosen in it, a cancelled choice included.
    WhenShown<QDialog>([&](QDialog* dialog) {
        static_cast<QFileDialog*>(dialog)
            ->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
            ->setText(Path("picture.png"));
        dialog->accept();
    });
    Frame.Open1Click();
    TfrmDoc* opened = Frame.ActiveDoc();
    ASSERT_EQ(opened->FFileKind, ikPng);
    const QString jpeg = QStringLiteral("JPEG Files (*.jpg *.jpeg *.jpe)");
    WhenShown<QDialog>([&](QDialog* dialog) {
        auto* files = static_cast<QFileDialog*>(dialog);
        EXPECT_EQ(files->selectedNameFilter(), png);
        files->selectNameFilter(jpeg);
        dialog->reject();
    });
    Frame.miSaveAsClick();
    EXPECT_EQ(opened->FFileKind, ikPng);
    WhenShown<QDialog>([&](QDialog* dialog) {
        EXPECT_EQ(static_cast<QFileDialog*>(dialog)->selectedNameFilter(), jpeg);
        dialog->reject();
    });
    Frame.miSaveAsClick();
}

TEST_F(TFrameFixture, SaveAllStopsAtACancelledName) {
    TfrmDoc* third = NewDoc(10, 10);
    third->SetFileName(Path("third.bmp"));
    TfrmDoc* second = NewDoc(10, 10); // untitled
    TfrmDoc* first = NewDoc(10, 10);
    first->SetFileName(Path("first.bmp"));
    ASSERT_EQ(Frame.Documents().first(), first) << "most recently active first";
    WhenShown<QDialog>([](QDialog* dialog) { dialog->reject(); }); // second's name
    Frame.miSaveAllClick();
    EXPECT_TRUE(QFile::exists(Path("first.bmp"))) << "written though unchanged";
    EXPECT_FALSE(QFile::exists(Path("third.bmp")));
    EXPECT_TRUE(second->FFileName.isEmpty());
}

TEST_F(TFrameFixture, ClosingAsksEachDocumentOnceAndStopsAtARefusal) {
    TfrmDoc* a = NewDoc(10, 10);
    TfrmDoc* b = NewDoc(10, 10);
    TfrmDoc* c = NewDoc(10, 10);
    for (TfrmDoc* doc : {a, b, c})
        doc->SetModified(true);
    a->SetFileName(Path("a.bmp"));
    Answers = {anNo, anCancel};
    int closed = 0;
    Frame.OnClosed = [&] { ++closed; };
    Frame.close();
    ASSERT_EQ(Questions.size(), 2u) << "c answered No, b refused, a never asked";
    EXPECT_EQ(Questions[0], "Would you like to save changes to \"Untitled Painting\"?");
    EXPECT_EQ(closed, 0);
    EXPECT_TRUE(Frame.isVisible());
    EXPECT_EQ(Frame.Documents().size(), 3);

    Questions.clear();
    Answers = {anNo, anNo, anNo};
    Frame.close();
    EXPECT_EQ(Questions.size(), 3u);
    EXPECT_EQ(Questions[2], "Would you like to save changes to \"" + Path("a.bmp") + "\"?");
    EXPECT_EQ(closed, 1);
}

TEST_F(TFrameFixture, HelpOpensThePagesBesideTheProgram) {
    Frame.Contents1Click();
    Frame.About1Click();
    ASSERT_EQ(Opened.size(), 2u);
    EXPECT_EQ(Opened[0], AppDir() + "Help/help.html");
    EXPECT_EQ(Opened[1], AppDir() + "Help/about.html");
    EXPECT_TRUE(AppDir().endsWith('/'));
}

// Without a viewer for the help pages (the launcher cannot start, or ends with an error), the
// page opens in the program's own help window; with one, nothing more happens.
TEST_F(TFrameFixture, HelpFallsBackToItsOwnWindowWithoutAViewer) {
    ViewerSink = nullptr;
    struct Case {
        const char* launcher;
        bool ownWindow;
    } cases[] = {{"false", true}, {"/no/such/launcher", true}, {"true", false}};
    for (const Case& c : cases) {
        ViewerProgram = QString::fromLatin1(c.launcher);
        if (HelpWindow())
            HelpWindow()->hide();
        Frame.Contents1Click();
        ASSERT_TRUE(QTest::qWaitFor([] { return RunningViewers() == 0; }, 20000)) << c.launcher;
        const bool shown = HelpWindow() && HelpWindow()->isVisible();
        EXPECT_EQ(shown, c.ownWindow) << c.launcher;
        if (shown) {
            EXPECT_EQ(HelpWindow()->Browser->source(), QUrl::fromLocalFile(AppDir() + "Help/help.html"));
            // Escape closes it, from the page too: without a window manager it has no close box.
            QTest::keyClick(HelpWindow()->Browser, Qt::Key_Escape);
            EXPECT_FALSE(HelpWindow()->isVisible()) << "Escape closes the help window";
        }
    }
    ViewerProgram = QStringLiteral("xdg-open");
}

// A help page that is not there opens nothing, starts no viewer and puts nothing on the terminal.
TEST_F(TFrameFixture, AMissingHelpPageShowsAndReportsNothing) {
    ViewerSink = nullptr;
    ViewerProgram = QStringLiteral("false");
    if (HelpWindow())
        HelpWindow()->hide();
    static QStringList said;
    said.clear();
    const QtMessageHandler before = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& text) { said << text; });
    OpenHelpPage(Path("no-such-help.html"), &Frame);
    OpenHelpPage(Path("no-such-help.html") + "#view", &Frame);
    EXPECT_EQ(RunningViewers(), 0);
    QTest::qWait(50);
    qInstallMessageHandler(before);
    EXPECT_FALSE(HelpWindow() && HelpWindow()->isVisible());
    EXPECT_TRUE(said.isEmpty()) << said.join('\n').toStdString();
    ViewerProgram = QStringLiteral("xdg-open");
}

// Open and Save as start in the folder of the last picture opened or saved; Open's name field
// starts empty.
TEST_F(TFrameFixture, PictureDialogsStartWhereTheLastPictureWas) {
    TfrmDoc* doc = NewDoc(8, 8);
    doc->SetFileName(Path("first.bmp"));
    ASSERT_TRUE(doc->SaveImage(false));
    QString openedIn, typed = QStringLiteral("?");
    WhenShown<QDialog>([&](QDialog* dialog) {
        auto* open = static_cast<QFileDialog*>(dialog);
        openedIn = open->directory().absolutePath();
        typed = open->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
        dialog->reject();
    });
    Frame.Open1Click();
    EXPECT_EQ(openedIn, QDir(Folder.path()).absolutePath());
    EXPECT_EQ(typed, "");

    QTemporaryDir other;
    Frame.OpenFile(Path("first.bmp"), 1);
    doc->SetFileName(other.filePath(QStringLiteral("second.bmp")));
    ASSERT_TRUE(doc->SaveImage(false));
    QString savedIn;
    WhenShown<QDialog>([&](QDialog* dialog) {
        savedIn = static_cast<QFileDialog*>(dialog)->directory().absolutePath();
        dialog->reject();
    });
    Frame.miSaveAsClick();
    EXPECT_EQ(savedIn, QDir(other.path()).absolutePath()) << "the last picture saved";
}

TEST_F(TFrameFixture, CopyPutsTheWholeCanvasOnTheClipboard) {
    TfrmDoc* doc = NewDoc(7, 3);
    FillBitmap(doc->FImage, 0x0000FF);
    Frame.miCopyClick();
    const QImage copied = QGuiApplication::clipboard()->image();
    EXPECT_EQ(copied.size(), QSize(7, 3));
    EXPECT_EQ(QColor(copied.pixel(6, 2)), QColor(255, 0, 0));
}

TEST_F(TFrameFixture, EachFilterIsOneUndoStep) {
    TfrmDoc* doc = NewDoc(9, 7);
    Frame.Filters1Click();
    for (QAction* item : {Frame.miInvert, Frame.miGrayscale, Frame.miSharpen, Frame.miSoften})
        EXPECT_TRUE(item->isEnabled());
    for (int y = 0; y < 7; ++y)
        for (int i = 0; i < 27; ++i)
            doc->FImage.ScanLine(y)[i] = std::uint8_t(i * 37 + y * 101);
    for (int tag = 0; tag < 4; ++tag) {
        TBitmap before;
        before.Assign(doc->FImage);
        const std::size_t steps = std::size_t(doc->FHistory.UndoCount());
        Frame.miFilterClick(tag);
        EXPECT_EQ(std::size_t(doc->FHistory.UndoCount()), steps + 1) << "tag " << tag;
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the hourglass is gone again";
        EXPECT_NE(std::memcmp(doc->FImage.ScanLine(3), before.ScanLine(3), 27), 0) << "tag " << tag;
        Frame.miUndoClick();
        EXPECT_EQ(std::memcmp(doc->FImage.ScanLine(3), before.ScanLine(3), 27), 0) << "undone, tag " << tag;
        Frame.miRedoClick();
    }
}

TEST_F(TFrameFixture, PrintWritesTheJobAndReportsAPrinterThatCannotOpen) {
    NewDoc(300, 200);
    Print.Printer().setOutputFormat(QPrinter::PdfFormat);
    Print.Printer().setOutputFileName(Path("job.pdf"));
    WhenShown<QDialog>([](QDialog* dialog) { dialog->accept(); });
    Frame.miPrintClick();
    EXPECT_TRUE(Errors.empty());
    QFile pdf(Path("job.pdf"));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdf.readAll().startsWith("%PDF"));

    // A printer that cannot start its job is an error shown to the painter.
    Print.Printer().setOutputFileName(Path("no such folder/job.pdf"));
    WhenShown<QDialog>([](QDialog* dialog) { dialog->accept(); });
    Guarded([&] { Frame.miPrintClick(); });
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_TRUE(Errors[0].startsWith("Cannot print")) << Errors[0].toStdString();

    // A cancelled dialog prints nothing.
    Print.Printer().setOutputFileName(Path("cancelled.pdf"));
    WhenShown<QDialog>([](QDialog* dialog) { dialog->reject(); });
    Frame.miPrintClick();
    EXPECT_FALSE(QFile::exists(Path("cancelled.pdf")));
}

// ---- Faults: memory that cannot be had, saves that fail, files that vanish ---------------------

namespace {

// Lowers the most bytes a bitmap may take for the life of the scope.
struct TBitmapLimit {
    explicit TBitmapLimit(std::int64_t bytes) { SetBitmapByteLimit(bytes); }
    ~TBitmapLimit() { SetBitmapByteLimit(std::int64_t(4) << 30); }
};

std::vector<std::uint8_t> Pixels(const TBitmap& bitmap) {
    std::vector<std::uint8_t> all;
    for (int y = 0; y < bitmap.Height(); ++y)
        all.insert(all.end(), bitmap.ScanLine(y), bitmap.ScanLine(y) + 3 * bitmap.Width());
    return all;
}

// The canvas and every history entry, to compare before and after a refused command.
struct THistoryPrint {
    std::vector<std::uint8_t> Canvas;
    std::vector<std::vector<std::uint8_t>> Undo, Redo;
    bool Modified;
    explicit THistoryPrint(const TfrmDoc& doc) : Canvas(Pixels(doc.FImage)), Modified(doc.FModified) {
        // The states are made in full for the comparison, beyond any limit the test has set.
        const std::int64_t limit = BitmapByteLimit();
        SetBitmapByteLimit(std::int64_t(4) << 30);
        for (const TBitmap& state : doc.FHistory.UndoStates(doc.FImage))
            Undo.push_back(Pixels(state));
        for (const TBitmap& state : doc.FHistory.RedoStates(doc.FImage))
            Redo.push_back(Pixels(state));
        SetBitmapByteLimit(limit);
    }
    bool operator==(const THistoryPrint&) const = default;
};

} // namespace

TEST_F(TFrameFixture, CommandsThatCannotHaveTheirMemoryChangeNothing) {
    TfrmDoc* doc = NewDoc(200, 100); // 60,000 bytes a snapshot
    Frame.miFilterClick(0);
    Frame.miFilterClick(1);
    Frame.miUndoClick(); // one step to redo: its memory takes the next snapshot without asking
    const THistoryPrint before(*doc);
    {
        TBitmapLimit limit(70000); // the canvas fits, 300 x 100 does not
        // Resize to a canvas that cannot be made.
        WhenShown<QDialog>([&](QDialog* dialog) {
            ResizeCanvas.neWidth->SetValue(300);
            dialog->accept();
        });
        Guarded([&] { Frame.miResizeClick(); });
        ASSERT_EQ(Errors.size(), 1u);
        EXPECT_TRUE(Errors[0].startsWith("Not enough memory for an image of 300 x 100"))
            << Errors[0].toStdString();
        EXPECT_TRUE(THistoryPrint(*doc) == before) << "canvas and history as they were";

        // A new document whose canvas cannot be made opens no window.
        WhenShown<QDialog>([&](QDialog* dialog) {
            ResizeCanvas.neWidth->SetValue(640);
            ResizeCanvas.neHeight->SetValue(480);
            dialog->accept();
        });
        Guarded([&] { Frame.miNewClick(); });
        EXPECT_EQ(Errors.size(), 2u);
        EXPECT_EQ(Frame.Documents().size(), 1);
    }
    // A redo step too small to take the snapshot, and no memory to be had: the step and the redo
    // list stay.
    WhenShown<QDialog>([&](QDialog* dialog) {
        ResizeCanvas.neWidth->SetValue(150);
        ResizeCanvas.neHeight->SetValue(100);
        dialog->accept();
    });
    Frame.miResizeClick();
    Frame.miUndoClick(); // the canvas is 200 x 100 again; redo holds the 150 x 100 one
    ASSERT_EQ(doc->FHistory.RedoCount(), 1);
    const THistoryPrint withRedo(*doc);
    {
        TBitmapLimit limit(20000);
        Guarded([&] { Frame.miFilterClick(3); });
        ASSERT_EQ(Errors.size(), 3u);
        EXPECT_TRUE(THistoryPrint(*doc) == withRedo) << "a refused undo step changes nothing";
    }
}

// The view's buffers fail as a canvas does when their memory cannot be had. The screen copy takes 4
// bytes a pixel where the canvas takes 3, so a limit between the two lets the canvas be made and
// refuses its view: a window made by New, Open or Paste as new is then not made at all (it would
// stay grey, showing no stroke), a canvas grown past the limit says so, and a window grown past
// it says so once and keeps showing its canvas in the view image it had.
TEST_F(TFrameFixture, AViewWhoseMemoryCannotBeHadIsSaidAndNoEmptyWindowIsLeft) {
    TfrmDoc* first = NewDoc(200, 100);
    TBitmap big(1500, 1500);
    FillBitmap(big, 0x336699);
    SaveBmp(Path("big.bmp"), big);
    QImage copied(1500, 1500, QImage::Format_RGB32);
    copied.fill(Qt::white);
    QGuiApplication::clipboard()->setImage(copied);
    const QString refused = QStringLiteral("Not enough memory for an image of 1500 x 1500 pixels");
    {
        TBitmapLimit limit(8000000); // 6,750,000 bytes of canvas, 9,000,000 of screen copy
        const struct {
            const char* Name;
            std::function<void()> Make;
        } ways[] = {{"New",
                     [&] {
                         WhenShown<QDialog>([&](QDialog* dialog) {
                             ResizeCanvas.neWidth->SetValue(1500);
                             ResizeCanvas.neHeight->SetValue(1500);
                             dialog->accept();
                         });
                         Frame.miNewClick();
                     }},
                    {"Open", [&] { Frame.OpenFile(Path("big.bmp"), 0); }},
                    {"Paste as new picture", [&] { Frame.miPasteNewClick(); }}};
        for (const auto& way : ways) {
            SCOPED_TRACE(way.Name);
            Errors.clear();
            Guarded(way.Make);
            QApplication::processEvents();
            ASSERT_EQ(Errors.size(), 1u);
            EXPECT_EQ(Errors[0], refused);
            EXPECT_EQ(Frame.Documents().size(), 1) << "no window showing nothing";
            EXPECT_EQ(Frame.ActiveDoc(), first);
        }

        // The canvas grown to that size: it is said, and Undo brings the view back.
        Errors.clear();
        WhenShown<QDialog>([&](QDialog* dialog) {
            ResizeCanvas.neWidth->SetValue(1500);
            ResizeCanvas.neHeight->SetValue(1500);
            dialog->accept();
        });
        Guarded([&] { Frame.miResizeClick(); });
        ASSERT_EQ(Errors.size(), 1u);
        EXPECT_EQ(Errors[0], refused);
    }
    Frame.miUndoClick();
    ASSERT_EQ(first->FImage.Width(), 200);
    FillBitmap(first->FImage, 0x336699); // blue 0x33, green 0x66, red 0x99
    first->CanvasChanged();
    const QPoint canvas(first->ImageToScreenX(100), first->ImageToScreenY(50));
    EXPECT_EQ(first->ViewImage().pixel(canvas) & 0xFFFFFF, 0x996633u);

    // The window grown past the view image's memory: said once, and the canvas still shows.
    const QSize before = first->pb->size();
    Errors.clear();
    {
        TBitmapLimit limit(std::int64_t(4) * before.width() * before.height() + 1000);
        first->parentWidget()->resize(first->parentWidget()->size() + QSize(60, 40));
        ASSERT_NE(first->pb->size(), before);
        for (int paint = 0; paint < 3; ++paint) {
            first->FDocView->Invalidate();
            const QImage& view = first->ViewImage();
            ASSERT_FALSE(view.isNull()) << "a view that shows nothing";
            EXPECT_EQ(view.pixel(canvas) & 0xFFFFFF, 0x996633u) << "the canvas still shows";
            QApplication::processEvents();
        }
        ASSERT_EQ(Errors.size(), 1u) << "said once, not at every paint";
        EXPECT_EQ(Errors[0], QStringLiteral("Not enough memory for an image of %1 x %2 pixels")
                                 .arg(first->pb->width())
                                 .arg(first->pb->height()));
    }
    // With the memory there again, the view image follows the window.
    first->parentWidget()->resize(first->parentWidget()->size() + QSize(10, 10));
    first->FDocView->Invalidate();
    EXPECT_EQ(first->ViewImage().size(), first->pb->size());
    EXPECT_EQ(Errors.size(), 1u);
}

TEST_F(TFrameFixture, AStrokeThatCannotStartLeavesCanvasHistoryAndMarkAlone) {
    TfrmDoc* doc = NewDoc(300, 200);
    const THistoryPrint before(*doc);
    TBitmapLimit limit(10000); // the tip's colour map (75 x 75) does not fit
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(40, 40), QPointF(40, 40), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    Guarded([&] { doc->pbMouseDown(&press); });
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_TRUE(Errors[0].startsWith("Not enough memory")) << Errors[0].toStdString();
    QCoreApplication::processEvents();
    EXPECT_TRUE(THistoryPrint(*doc) == before);
    EXPECT_FALSE(doc->FModified);
}

// A tile of the history that cannot be had during a stroke stops the stroke there: the dab that
// needed it is not painted, the queue is cleared, one message is shown, and Undo brings back the
// canvas exactly as it was before the stroke. At the first dab nothing is painted at all; later,
// nothing beyond the tiles the history could save.
TEST_F(TFrameFixture, ATileThatCannotBeHadStopsTheStrokeAndUndoRestoresTheCanvas) {
    // A thin horizontal tip: a dab's 60-pixel square around row 100 reaches two rows of 64-pixel
    // tiles, so four tiles hold columns 0 .. 127.
    frmSettings->neTipSize->SetValue(60);
    frmSettings->neTipRoundness->SetValue(1);
    frmSettings->neTipAngle->SetValue(0);
    for (const int tiles : {0, 4}) {
        SCOPED_TRACE(testing::Message() << "room for " << tiles << " tiles");
        Errors.clear();
        TfrmDoc* doc = NewDoc(600, 200);
        FillBitmap(doc->FImage, 0x204060); // a ground every paint shows on
        doc->CanvasChanged();
        const std::vector<std::uint8_t> before = Pixels(doc->FImage);
        SetHistoryTileLimit(HistoryTilesHeld() + tiles);
        std::vector<QPoint> path;
        for (int x = 40; x <= 560; x += 4)
            path.emplace_back(x, 100);
        EXPECT_TRUE(ReplayStroke(*doc, path));
        SetHistoryTileLimit(INT64_MAX);
        QCoreApplication::processEvents();
        ASSERT_EQ(Errors.size(), 1u);
        EXPECT_TRUE(Errors[0].startsWith("Not enough memory to keep the stroke for Undo"))
            << Errors[0].toStdString();
        EXPECT_FALSE(doc->FPainting());
        EXPECT_EQ(doc->FBrushThread->QueueCount(), 0);
        int paintedLeft = 0, paintedRight = 0;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 600; ++x) {
                const bool changed =
                    doc->FImage.ScanLine(y)[3 * x] != before[3 * (std::size_t(y) * 600 + std::size_t(x))];
                paintedLeft += changed && x < 128;
                paintedRight += changed && x >= 128;
            }
        if (tiles == 0)
            EXPECT_EQ(paintedLeft, 0) << "the first dab is not painted";
        else
            EXPECT_GT(paintedLeft, 100);
        EXPECT_EQ(paintedRight, 0);
        const std::vector<std::uint8_t> painted = Pixels(doc->FImage);
        Frame.miUndoClick();
        EXPECT_TRUE(Pixels(doc->FImage) == before);
        Frame.miRedoClick();
        EXPECT_TRUE(Pixels(doc->FImage) == painted);
    }
}

TEST_F(TFrameFixture, FailedSavesKeepTheFileOnDiskAndTheModifiedMark) {
    TfrmDoc* doc = NewDoc(64, 48);
    const QString path = Path("kept.bmp");
    ASSERT_TRUE(SaveAs(doc, path, ikBmp));
    const QByteArray saved = ReadFileBytes(path);
    Frame.miFilterClick(0); // the canvas now differs from the file
    doc->FModified = true;

    // Out of space part-way: the file may grow no further than 1,000 bytes.
    const std::string message = SaveUnderSizeLimit([&] { doc->SaveImage(false); }, 1000);
    EXPECT_NE(message, "no exception");
    EXPECT_EQ(ReadFileBytes(path), saved) << "the file on disk is whole";
    EXPECT_TRUE(doc->FModified);
    EXPECT_EQ(QDir(Folder.path()).entryList(QDir::Files), QStringList{"kept.bmp"}) << "no temporary left";

    // A folder nothing can be written in, root included.
    doc->FFileName = QStringLiteral("/proc/pintavel-cannot-write-here.bmp");
    Guarded([&] { doc->SaveImage(false); });
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_TRUE(Errors[0].startsWith("Cannot save")) << Errors[0].toStdString();
    EXPECT_TRUE(doc->FModified);
}

TEST_F(TFrameFixture, AFileThatVanishesIsReportedAndChangesNothing) {
    // Gone between the dialog and the read.
    const QString gone = Path("gone.bmp");
    Guarded([&] { Frame.OpenFile(gone, 1); });
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_TRUE(Frame.Documents().isEmpty());

    // Gone before Revert.
    TfrmDoc* doc = NewDoc(40, 30);
    ASSERT_TRUE(SaveAs(doc, Path("reverted.bmp"), ikBmp));
    Frame.miFilterClick(0);
    doc->FModified = true;
    ASSERT_TRUE(QFile::remove(doc->FFileName));
    const std::vector<std::uint8_t> canvas = Pixels(doc->FImage);
    Guarded([&] { Frame.miRevertClick(); });
    EXPECT_EQ(Errors.size(), 2u);
    EXPECT_EQ(Pixels(doc->FImage), canvas);
    EXPECT_TRUE(doc->FModified);
}

// ---- Commands while a stroke's dabs are still queued -----------------------------------------

namespace {

TBitmap FromImage(const QImage& image) {
    const QImage rgb = image.convertToFormat(QImage::Format_BGR888);
    TBitmap bitmap(rgb.width(), rgb.height());
    for (int y = 0; y < rgb.height(); ++y)
        std::memcpy(bitmap.ScanLine(y), rgb.constScanLine(y), std::size_t(3 * rgb.width()));
    return bitmap;
}

// A PDF without its creation date, so that two jobs of the same picture compare equal.
QByteArray PdfWithoutDate(const QString& path) {
    QByteArray pdf = ReadFileBytes(path);
    const qsizetype at = pdf.indexOf("/CreationDate");
    if (at >= 0)
        pdf.remove(at, pdf.indexOf(')', at) - at);
    return pdf;
}

} // namespace

struct TQueuedFixture : TFrameFixture {
    TBitmap Blank, Full;

    TQueuedFixture() {
        Settings.neTipSize->SetValue(30);
        // The whole stroke, painted to its end on a document of its own.
        TfrmDoc* reference = NewDoc();
        Blank.Assign(reference->FImage);
        QueueLongStroke(reference);
        EXPECT_TRUE(DrainDabs(*reference));
        Full.Assign(reference->FImage);
        reference->FModified = false;
        reference->parentWidget()->close();
    }

    // Thousands of dabs back and forth across the canvas, the generator seeded: still queued
    // when this returns.
    static void QueueLongStroke(TfrmDoc* doc) {
        RandSeed(77);
        auto at = [&](int x, int y) { return QPointF(doc->ImageToScreenX(x), doc->ImageToScreenY(y)); };
        QMouseEvent press(QEvent::MouseButtonPress, at(20, 60), at(20, 60), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        doc->pbMouseDown(&press);
        for (int i = 0; i < 12; ++i) {
            const QPointF to = at(i % 2 ? 20 : 620, 60 + 30 * i);
            QMouseEvent move(QEvent::MouseMove, to, to, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            doc->pbMouseMove(&move);
        }
        // The button stays down: the command ends the stroke as a mouse-up does.
    }

    // A fresh document with the stroke queued, more than two thousand dabs still to paint.
    TfrmDoc* DocWithQueuedStroke() {
        TfrmDoc* doc = NewDoc();
        doc->SetFileName(Path("queued.bmp"));
        SaveBmp(doc->FFileName, doc->FImage); // for Revert
        QueueStroke(doc);
        return doc;
    }
    static void QueueStroke(TfrmDoc* doc) {
        QueueLongStroke(doc);
        EXPECT_GT(doc->FBrushThread->QueueCount(), 2000);
        EXPECT_TRUE(doc->FPainting());
    }
};

TEST_F(TQueuedFixture, EveryCanvasCommandActsOnTheWholeStroke) {
    TBitmap red(640, 480);
    FillBitmap(red, 0x0000FF);
    TBitmap cropped;
    cropped.Assign(Full);
    ResizeBitmap(cropped, 300, 200, 0xFFFFFF);
    auto filtered = [&](void (*filter)(TBitmap&)) {
        TBitmap result;
        result.Assign(Full);
        filter(result);
        return result;
    };
    const TBitmap inverted = filtered(InvertImage), grey = filtered(GrayscaleImage),
                  sharp = filtered([](TBitmap&b) { NeighbourhoodFilter(b, 0); }),
                  soft = filtered([](TBitmap&b) { NeighbourhoodFilter(b, 1); });
    // The printed job of the whole stroke, to compare the command's job with.
    Print.Printer().setOutputFormat(QPrinter::PdfFormat);
    Print.Printer().setResolution(150);
    {
        TfrmDoc* reference = NewDoc();
        reference->FImage.Assign(Full);
        Print.Printer().setOutputFileName(Path("full.pdf"));
        reference->PrintImage(Print.Footer(), Print.neDpi->GetValue());
        reference->parentWidget()->close();
    }

    struct TCase {
        const char* Name;
        // Runs the command and gives what it produced: the canvas, a file, the clipboard.
        std::function<TBitmap(TfrmDoc*)> Act;
        const TBitmap* Expected;
        std::size_t Undo, Redo;
        bool Modified;
    };
    auto canvas = [](TfrmDoc* doc) {
        TBitmap copy;
        copy.Assign(doc->FImage);
        return copy;
    };
    auto file = [this](const char* name) {
        TBitmap read;
        LoadBmp(Path(name), read);
        return read;
    };
    auto accept = [] { WhenShown<QDialog>([](QDialog* dialog) { dialog->accept(); }); };
    const TCase cases[] = {
        {"Undo",
         [&](TfrmDoc* doc) {
             Frame.miUndoClick();
             return canvas(doc);
         },
         &Blank, 0, 1, true},
        {"Undo then Redo",
         [&](TfrmDoc* doc) {
             Frame.miUndoClick();
             Frame.miRedoClick();
             return canvas(doc);
         },
         &Full, 1, 0, true},
        {"Redo (nothing to redo)",
         [&](TfrmDoc* doc) {
             Frame.miRedoClick();
             return canvas(doc);
         },
         &Full, 1, 0, true},
        {"Invert",
         [&](TfrmDoc* doc) {
             Frame.miFilterClick(0);
             return canvas(doc);
         },
         &inverted, 2, 0, true},
        {"Grayscale",
         [&](TfrmDoc* doc) {
             Frame.miFilterClick(1);
             return canvas(doc);
         },
         &grey, 2, 0, true},
        {"Sharpen",
         [&](TfrmDoc* doc) {
             Frame.miFilterClick(2);
             return canvas(doc);
         },
         &sharp, 2, 0, true},
        {"Soften",
         [&](TfrmDoc* doc) {
             Frame.miFilterClick(3);
             return canvas(doc);
         },
         &soft, 2, 0, true},
        {"Erase",
         [&](TfrmDoc* doc) {
             WhenShown<QDialog>([](QDialog* dialog) {
                 static_cast<QColorDialog*>(dialog)->setCurrentColor(Qt::red);
                 dialog->accept();
             });
             Frame.miEraseClick();
             return canvas(doc);
         },
         &red, 2, 0, true},
        {"Resize canvas",
         [&](TfrmDoc* doc) {
             ResizeCanvas.neWidth->SetValue(300);
             ResizeCanvas.neHeight->SetValue(200);
             accept();
             Frame.miResizeClick();
             return canvas(doc);
         },
         &cropped, 2, 0, true},
        {"Revert",
         [&](TfrmDoc* doc) {
             Frame.miRevertClick();
             return canvas(doc);
         },
         &Blank, 2, 0, false},
        {"Save",
         [&](TfrmDoc*) {
             Frame.miSaveClick();
             return file("queued.bmp");
         },
         &Full, 1, 0, false},
        {"Save as",
         [&](TfrmDoc* doc) {
             WhenShown<QDialog>([this](QDialog* dialog) {
                 static_cast<QFileDialog*>(dialog)->selectFile(Path("saved as.bmp"));
                 dialog->accept();
             });
             Frame.miSaveAsClick();
             EXPECT_EQ(doc->FFileName, Path("saved as.bmp"));
             return file("saved as.bmp");
         },
         &Full, 1, 0, false},
        {"Save all",
         [&](TfrmDoc*) {
             Frame.miSaveAllClick();
             return file("queued.bmp");
         },
         &Full, 1, 0, false},
        {"Copy",
         [&](TfrmDoc*) {
             Frame.miCopyClick();
             return FromImage(QGuiApplication::clipboard()->image());
         },
         &Full, 1, 0, true},
        {"Print",
         [&](TfrmDoc* doc) {
             Print.Printer().setOutputFileName(Path("queued.pdf"));
             accept();
             Frame.miPrintClick();
             EXPECT_EQ(PdfWithoutDate(Path("queued.pdf")), PdfWithoutDate(Path("full.pdf")))
                 << "the job printed the whole stroke";
             return canvas(doc);
         },
         &Full, 1, 0, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TfrmDoc* doc = DocWithQueuedStroke();
        const TBitmap produced = c.Act(doc);
        EXPECT_EQ(doc->FBrushThread->QueueCount(), 0) << "the command waited for the whole stroke";
        EXPECT_FALSE(doc->FPainting()) << "the command ended the stroke";
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the hourglass is gone again";
        EXPECT_TRUE(DrainDabs(*doc));
        EXPECT_EQ(produced.Width(), c.Expected->Width());
        EXPECT_TRUE(Pixels(produced) == Pixels(*c.Expected));
        EXPECT_EQ(std::size_t(doc->FHistory.UndoCount()), c.Undo);
        EXPECT_EQ(std::size_t(doc->FHistory.RedoCount()), c.Redo);
        EXPECT_EQ(doc->FModified, c.Modified);
        doc->FModified = false;
        doc->parentWidget()->close();
    }
    EXPECT_TRUE(Errors.empty()) << Errors.front().toStdString();
}

// While a command waits, Escape cancels the stroke as it always does and the command is dropped;
// presses and shortcuts meanwhile go nowhere.
TEST_F(TQueuedFixture, WhileACommandWaitsEscapeDropsItAndNothingElseStarts) {
    TfrmDoc* doc = DocWithQueuedStroke();
    Frame.activateWindow();
    std::size_t stepsSeenDuringTheWait = 99;
    QTimer::singleShot(0, [&] {
        ASSERT_GT(doc->FBrushThread->QueueCount(), 0) << "the command is waiting";
        EXPECT_NE(QApplication::overrideCursor(), nullptr) << "the hourglass shows";
        // A press on the view would start a stroke, Ctrl+Z would run Undo: both are held back.
        const QPointF at(doc->pb->width() / 2.0, doc->pb->height() / 2.0);
        QMouseEvent press(QEvent::MouseButtonPress, at, doc->pb->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(doc->pb, &press);
        QTest::keyClick(&Frame, Qt::Key_Z, Qt::ControlModifier);
        stepsSeenDuringTheWait = std::size_t(doc->FHistory.UndoCount());
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&Frame, &escape);
    });
    Frame.miFilterClick(0);
    EXPECT_EQ(stepsSeenDuringTheWait, 1u) << "no stroke started and nothing was undone";
    EXPECT_EQ(doc->FBrushThread->QueueCount(), 0);
    EXPECT_TRUE(Pixels(doc->FImage) == Pixels(Blank)) << "the stroke was taken back, not inverted";
    EXPECT_EQ(doc->FHistory.UndoCount(), 0);
    EXPECT_EQ(doc->FHistory.RedoCount(), 1) << "Redo brings back the part that was painted";
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // Outside a wait the same shortcut does act.
    Frame.miRedoClick();
    QTest::keyClick(&Frame, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(doc->FHistory.RedoCount(), 1);
    EXPECT_EQ(doc->FHistory.UndoCount(), 0);
}

// Keys typed while a command waits are kept and handled after it, in order: Ctrl+Z and at once
// Ctrl+Alt+I undoes the whole stroke and then inverts the white canvas.
TEST_F(TQueuedFixture, KeysTypedWhileACommandWaitsComeAfterIt) {
    TfrmDoc* doc = DocWithQueuedStroke();
    Frame.activateWindow();
    bool typedDuringTheWait = false;
    QTimer::singleShot(0, [&] {
        typedDuringTheWait = doc->FBrushThread->QueueCount() > 0;
        QTest::keyClick(&Frame, Qt::Key_I, Qt::ControlModifier | Qt::AltModifier);
    });
    Frame.miUndoClick();
    EXPECT_TRUE(typedDuringTheWait);
    EXPECT_TRUE(Pixels(doc->FImage) == Pixels(Blank)) << "the undo came first";
    QApplication::processEvents();
    TBitmap black(640, 480);
    FillBitmap(black, 0);
    EXPECT_TRUE(Pixels(doc->FImage) == Pixels(black)) << "then the invert";
    EXPECT_EQ(doc->FHistory.UndoCount(), 1);
    EXPECT_EQ(doc->FHistory.RedoCount(), 0);
}

// Closing asks about each document with that document in front; answering No closes at once,
// dabs still queued or not, and Yes saves the whole stroke first.
TEST_F(TQueuedFixture, CloseQuestionsShowTheirDocumentAndYesWaitsForTheStroke) {
    TfrmDoc* saved = NewDoc();
    saved->SetFileName(Path("queued.bmp"));
    TfrmDoc* discarded = NewDoc();
    discarded->SetFileName(Path("discarded.bmp"));
    TfrmDoc* other = NewDoc(10, 10); // active, unmodified: not asked
    ASSERT_EQ(Frame.ActiveDoc(), other);
    // A stroke is painted on the picture in front; the order of activation stays.
    saved->BringToFront();
    QueueStroke(saved);
    discarded->BringToFront();
    QueueStroke(discarded);
    other->BringToFront();
    std::vector<TfrmDoc*> inFront;
    QuestionSink = [&](const QString&) {
        inFront.push_back(Frame.ActiveDoc());
        return inFront.size() == 1 ? anNo : anYes;
    };
    int closed = 0;
    Frame.OnClosed = [&] { ++closed; };
    Frame.close();
    ASSERT_EQ(inFront.size(), 2u);
    EXPECT_EQ(inFront[0], discarded);
    EXPECT_EQ(inFront[1], saved);
    EXPECT_EQ(closed, 1);
    TBitmap written;
    LoadBmp(Path("queued.bmp"), written);
    EXPECT_TRUE(Pixels(written) == Pixels(Full)) << "Yes saved the whole stroke";
    EXPECT_FALSE(QFile::exists(Path("discarded.bmp")));
}

TEST_F(TFrameFixture, SaveAllShowsTheUntitledDocumentItAsksAbout) {
    TfrmDoc* untitled = NewDoc(10, 10);
    TfrmDoc* titled = NewDoc(10, 10);
    titled->SetFileName(Path("titled.bmp"));
    TfrmDoc* inFront = nullptr;
    WhenShown<QDialog>([&](QDialog* dialog) {
        inFront = Frame.ActiveDoc();
        dialog->reject();
    });
    Frame.miSaveAllClick();
    EXPECT_EQ(inFront, untitled);
    EXPECT_TRUE(QFile::exists(Path("titled.bmp")));
}

TEST_F(TFrameFixture, CanvasCommandsSetTheMarkAndRevertClearsIt) {
    TfrmDoc* doc = NewDoc(20, 10);
    doc->SetFileName(Path("mark.bmp"));
    ASSERT_TRUE(doc->SaveImage(false));
    struct Case {
        const char* name;
        std::function<void()> command;
        bool mark;
    } cases[] = {
        {"Invert", [&] { Frame.miFilterClick(0); }, true},
        {"Revert", [&] { Frame.miRevertClick(); }, false},
        {"Undo", [&] { Frame.miUndoClick(); }, true},
        {"Save", [&] { Frame.miSaveClick(); }, false},
        {"Redo", [&] { Frame.miRedoClick(); }, true},
        {"Save again", [&] { Frame.miSaveClick(); }, false},
        {"Erase",
         [&] {
             WhenShown<QDialog>([](QDialog* dialog) { dialog->accept(); });
             Frame.miEraseClick();
         },
         true},
        {"Save once more", [&] { Frame.miSaveClick(); }, false},
        {"Resize canvas",
         [&] {
             WhenShown<QDialog>([](QDialog* dialog) { dialog->accept(); });
             Frame.miResizeClick();
         },
         true},
        {"Copy after a save", [&] { Frame.miSaveClick(), Frame.miCopyClick(); }, false},
        {"Grayscale", [&] { Frame.miFilterClick(1); }, true},
        {"Save before Sharpen", [&] { Frame.miSaveClick(); }, false},
        {"Sharpen", [&] { Frame.miFilterClick(2); }, true},
        {"Save before Soften", [&] { Frame.miSaveClick(); }, false},
        {"Soften", [&] { Frame.miFilterClick(3); }, true},
    };
    for (const Case& c : cases) {
        c.command();
        EXPECT_EQ(doc->FModified, c.mark) << c.name;
        EXPECT_EQ(doc->windowTitle().endsWith(" *"), c.mark) << c.name;
    }
    EXPECT_TRUE(Errors.empty());
}

// ---- Keys, Close and captions -----------------------------------------------------------------

TEST_F(TFrameFixture, FileMenuGainsCloseAfterRevert) {
    QStringList items;
    for (const QAction* item : Frame.miFile->actions())
        items << (item->isSeparator() ? QStringLiteral("-")
                                      : Plain(item->text()) + QLatin1Char('|') + item->shortcut().toString());
    EXPECT_EQ(items, QStringList({"New...|Ctrl+N", "Open...|Ctrl+O", "Open recent|", "-", "Save|Ctrl+S",
                                  "Save as...|", "Save all|Ctrl+Alt+S", "Revert|", "Close|Ctrl+W", "-",
                                  "Print...|Ctrl+P", "-", "Exit|Ctrl+Q"}));
    EXPECT_EQ(Frame.miClose->shortcuts(),
              (QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::Key_W), QKeySequence(Qt::CTRL | Qt::Key_F4)}));
}

// File > Close, Ctrl+W and Ctrl+F4 close the active document after its question, maximised or
// not; the sub-window's own menu holds none of the keys, which would then fire neither.
TEST_F(TFrameFixture, CloseAsksAboutTheActiveDocument) {
    struct Case {
        const char* name;
        std::function<void()> close;
    } ways[] = {
        {"File > Close", [this] { Frame.miClose->trigger(); }},
        {"Ctrl+W", [this] { QTest::keyClick(Frame.ActiveDoc()->pb, Qt::Key_W, Qt::ControlModifier); }},
        {"Ctrl+F4", [this] { QTest::keyClick(Frame.ActiveDoc()->pb, Qt::Key_F4, Qt::ControlModifier); }},
        {"Ctrl+F4 maximised",
         [this] {
             Frame.ActiveDoc()->parentWidget()->showMaximized();
             QTest::keyClick(Frame.ActiveDoc()->pb, Qt::Key_F4, Qt::ControlModifier);
         }},
    };
    for (const Case& way : ways) {
        SCOPED_TRACE(way.name);
        QPointer<TfrmDoc> other = NewDoc(10, 10);
        QPointer<TfrmDoc> doc = NewDoc(10, 10);
        doc->SetFileName(Path("close.bmp"));
        doc->SetModified(true);
        FocusByClick(doc->pb);
        Questions.clear();
        Answers = {anCancel};
        way.close();
        QApplication::processEvents();
        ASSERT_EQ(Questions,
                  std::vector<QString>{"Would you like to save changes to \"" + Path("close.bmp") + "\"?"});
        ASSERT_TRUE(doc) << "Cancel keeps it";
        EXPECT_TRUE(doc->FModified);

        Answers = {anNo};
        way.close();
        QApplication::processEvents();
        EXPECT_FALSE(doc) << "No closes it";
        ASSERT_TRUE(other);
        EXPECT_EQ(Frame.ActiveDoc(), other);

        Questions.clear();
        way.close(); // unmodified: closes without asking
        QApplication::processEvents();
        EXPECT_FALSE(other);
        EXPECT_TRUE(Questions.empty());
        EXPECT_FALSE(QFile::exists(Path("close.bmp")));
    }
    QTest::keyClick(&Frame, Qt::Key_W, Qt::ControlModifier); // no document: nothing happens
    EXPECT_TRUE(Frame.Documents().isEmpty());
}

// Ctrl+N, a width, Tab, a height, Enter gives the canvas typed, at every showing: the width field
// starts with the focus and its text selected, wherever the focus was left the time before.
TEST_F(TFrameFixture, NewPaintingTakesTheTypedSize) {
    const std::pair<const char*, const char*> sizes[] = {{"800", "600"}, {"30", "20"}, {"7", "5"}};
    for (const auto& [width, height] : sizes) {
        FocusByClick(&Frame);
        WhenShown<QDialog>([&](QDialog* dialog) {
            ASSERT_TRUE(WaitUntilActive(dialog));
            ASSERT_EQ(QApplication::focusWidget(), ResizeCanvas.neWidth);
            EXPECT_EQ(ResizeCanvas.neWidth->selectedText(), ResizeCanvas.neWidth->text());
            QTest::keyClicks(QApplication::focusWidget(), QString::fromLatin1(width));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QTest::keyClicks(QApplication::focusWidget(), QString::fromLatin1(height));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        });
        QTest::keyClick(&Frame, Qt::Key_N, Qt::ControlModifier);
        ASSERT_TRUE(Frame.ActiveDoc());
        EXPECT_EQ(Frame.ActiveDoc()->FImage.Width(), atoi(width));
        EXPECT_EQ(Frame.ActiveDoc()->FImage.Height(), atoi(height));
    }
}

// Qt takes "[*]" in a title for the place of its modified mark; a file's name is shown as it is,
// in the frame's title while the document is maximised and in the Window menu.
TEST_F(TFrameFixture, ACaptionShowsTheFileNameAsItIs) {
    TfrmDoc* doc = NewDoc(10, 10);
    const QString name = Path("[*] sketch [*][*].bmp");
    doc->SetFileName(name);
    doc->SetModified(true);
    EXPECT_EQ(doc->Caption(), name + " *");
    doc->parentWidget()->showMaximized();
    QApplication::processEvents();
    EXPECT_EQ(Frame.windowHandle()->title(), "Pintavel - [" + name + " *]");
    doc->SetModified(false);
    EXPECT_EQ(Frame.windowHandle()->title(), "Pintavel - [" + name + "]");
    emit Frame.miWindow->aboutToShow();
    EXPECT_EQ(Frame.miWindow->actions().last()->text(), "&1 " + name);
}

// A save dialog entry that names no format of the program is an error, not a save that writes
// nothing: the document keeps its name, kind and mark.
TEST_F(TFrameFixture, ASaveWithAnUnlistedFileTypeIsAnError) {
    TfrmDoc* doc = NewDoc(10, 10);
    doc->SetModified(true);
    const QString gif = QStringLiteral("GIF images (*.gif)");
    doc->spd->setNameFilters(doc->spd->nameFilters() << gif);
    WhenShown<QDialog>([&](QDialog* dialog) {
        auto* files = static_cast<QFileDialog*>(dialog);
        files->selectNameFilter(gif);
        files->selectFile(Path("picture.gif"));
        dialog->accept();
    });
    Guarded([this] { Frame.miSaveAsClick(); });
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_TRUE(Errors[0].startsWith("Cannot save")) << Errors[0].toStdString();
    EXPECT_TRUE(Errors[0].contains(gif)) << Errors[0].toStdString();
    EXPECT_FALSE(QFile::exists(Path("picture.gif")));
    EXPECT_TRUE(doc->FFileName.isEmpty());
    EXPECT_EQ(doc->FFileKind, ikBmp);
    EXPECT_TRUE(doc->FModified);
}
