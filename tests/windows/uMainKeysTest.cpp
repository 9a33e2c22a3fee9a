// The frame's keys: the menus' access keys and F10, the zoom and bracket keys, and the shortcuts
// wherever the focus is in the program's windows.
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
#include "uLayers.h"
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
#include <functional>
#include <utility>

using namespace ptv;
using namespace ptv::test;

namespace {

// A menu's captions in order, "-" for a separator.
QStringList Captions(const QList<QAction*>& items) {
    QStringList captions;
    for (const QAction* item : items)
        captions << (item->isSeparator() ? QStringLiteral("-") : item->text());
    return captions;
}

} // namespace

// Each menu and each item takes the first letter of its caption that no earlier one there has;
// an item whose letters are all taken has none, and the numbered lists keep their digits.
TEST_F(TFrameFixture, MenusAndItemsHaveAccessKeys) {
    EXPECT_EQ(Captions(Frame.menuBar()->actions()),
              QStringList({"&File", "&Edit", "&Layer", "F&ilters", "&View", "&Window", "&Help"}));
    const std::pair<QMenu*, QStringList> menus[] = {
        {Frame.miFile,
         {"&New...", "&Open...", "O&pen recent", "-", "&Save", "S&ave as...", "Sa&ve all", "&Revert",
          "&Close", "-", "Pr&int...", "-", "&Exit"}},
        {Frame.miEdit,
         {"&Undo", "&Redo", "-", "&Copy whole image", "&Paste as new picture", "&Erase...", "-",
          "Re&size canvas...", "R&otate 90\u00B0 clockwise", "Ro&tate 90\u00B0 counter-clockwise",
          "Rot&ate 180\u00B0", "&Flip horizontally", "F&lip vertically", "Scale &image..."}},
        {Frame.miLayer,
         {"&New layer", "N&ew group", "&Duplicate", "De&lete", "-", "&Move up", "M&ove down", "-",
          "Me&rge down", "&Flatten image", "&Clear layer", "&Paste as new layer", "-", "L&ayer properties...",
          "-", "&Select layer above", "Selec&t layer below", "-", "La&yers window"}},
        {Frame.Filters1, {"&Invert", "&Grayscale", "&Sharpen", "S&often"}},
        {Frame.miView,
         {"&Fit window", "F&it width", "&Mirror view", "-", "&Zoom in", "Z&oom out", "-", "25%", "50%", "75%",
          "&Actual size (100%)", "150%", "400%", "1000%"}},
        {Frame.miWindow,
         {"&Cascade", "&Tile", "&Arrange Icons", "-", "&Brush settings", "&Larger brush", "&Smaller brush",
          "&Eraser"}},
        {Frame.Help1, {"&Contents", "-", "&About..."}},
    };
    for (const auto& [menu, captions] : menus)
        EXPECT_EQ(Captions(menu->actions()), captions) << Plain(menu->title()).toStdString();

    // The lists built as the menus open: the pictures by number, then their own items. An
    // ampersand in a name shows as itself and takes no key.
    TfrmDoc* doc = NewDoc(30, 20);
    ASSERT_TRUE(doc);
    doc->FFileName = Path("R&D.png");
    RecentPictures().Add(Path("R&D.png"));
    QString doubled = Path("R&D.png");
    doubled.replace("&", "&&");
    Frame.miFile->popup(QPoint(0, 0));
    EXPECT_EQ(Captions(Frame.miOpenRecent->actions()), QStringList({"&1 " + doubled, "-", "&Clear list"}));
    Frame.miFile->hide();
    Frame.miWindow->popup(QPoint(0, 0));
    EXPECT_EQ(Captions(Frame.miWindow->actions()).mid(8), QStringList({"-", "&1 " + doubled}));
    EXPECT_EQ(Plain(Frame.miWindow->actions().last()->text()), "1 " + Path("R&D.png"));
    Frame.miWindow->hide();
}

// Every key of the menus is in the README's shortcut table and on the help page, and so are the
// keys the picture's view takes itself to move the active layer's pixels.
TEST_F(TFrameFixture, TheReadmeAndTheHelpListEveryKey) {
    const auto read = [](const char* path) {
        QFile file(QStringLiteral(PTV_PRESETS_DIR "/../../") + QLatin1String(path));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path;
        return QString::fromUtf8(file.readAll());
    };
    const QString readme = read("README.md");
    const qsizetype from = readme.indexOf(QStringLiteral("\n## Keyboard shortcuts"));
    ASSERT_GE(from, 0);
    const QString table = readme.mid(from, readme.indexOf(QStringLiteral("\n## "), from + 1) - from);
    const QString help = read("data/Help/help.html");
    int keys = 0;
    std::function<void(QMenu*)> check = [&](QMenu* menu) {
        for (const QAction* item : menu->actions()) {
            if (item->menu())
                check(item->menu());
            for (const QKeySequence& key : item->shortcuts()) {
                const QString text = key.toString(QKeySequence::PortableText);
                SCOPED_TRACE(Plain(item->text()).toStdString() + " " + text.toStdString());
                ++keys;
                // The texts name the key as its cap does: Delete, where Qt writes Del.
                const QString spoken = text == QStringLiteral("Del") ? QStringLiteral("Delete") : text;
                EXPECT_TRUE(table.contains(QLatin1Char('`') + spoken + QLatin1Char('`')));
                EXPECT_TRUE(help.contains(QStringLiteral("<kbd>") + spoken + QStringLiteral("</kbd>")));
            }
        }
    };
    for (QAction* menu : Frame.menuBar()->actions())
        check(menu->menu());
    EXPECT_GT(keys, 30);
    for (const char* move : {"`Ctrl+Shift`+drag", "`Ctrl+Shift`+arrows"})
        EXPECT_TRUE(table.contains(QLatin1String(move))) << move;
    EXPECT_TRUE(help.contains(QStringLiteral("hold <kbd>Ctrl+Shift</kbd> and drag")));
    EXPECT_TRUE(help.contains(QStringLiteral("<kbd>Ctrl+Shift</kbd> with <kbd>\u2190</kbd>")));
}

// Alt and a menu's letter opens it in the frame, a letter then runs the item; F10 drops the File
// menu down from any window of the program, its first item chosen, for the arrows and Enter.
TEST_F(TFrameFixture, MenusOpenFromTheKeyboard) {
    Settings.show();
    TfrmDoc* doc = NewDoc(20, 10);
    ASSERT_TRUE(doc);
    doc->SetZoom(2);
    FocusByClick(doc->pb);
    QTest::keyClick(doc->pb, Qt::Key_V, Qt::AltModifier);
    ASSERT_TRUE(Frame.miView->isVisible()) << "Alt+V opens the View menu";
    QTest::keyClick(Frame.miView, Qt::Key_O); // Zoom out
    EXPECT_FALSE(Frame.miView->isVisible());
    EXPECT_LT(doc->GetZoom(), 2);

    const std::pair<const char*, std::function<QWidget*()>> places[] = {
        {"the view", [doc] { return doc->pb; }},
        {"the zoom field", [doc] { return doc->neZoom; }},
        {"the settings window's Size field", [this] { return Settings.neTipSize; }},
        {"a check box of the settings window", [this] { return Settings.cbAirbrush; }},
    };
    for (const auto& [place, control] : places) {
        SCOPED_TRACE(place);
        FocusByClick(control());
        QTest::keyClick(control(), Qt::Key_F10);
        ASSERT_TRUE(Frame.miFile->isVisible());
        EXPECT_EQ(Frame.menuBar()->activeAction(), Frame.miFile->menuAction());
        EXPECT_EQ(Frame.miFile->activeAction(), Frame.miNew);
        QTest::keyClick(Frame.miFile, Qt::Key_Down);
        EXPECT_EQ(Frame.miFile->activeAction(), Frame.Open1);
        QTest::keyClick(Frame.miFile, Qt::Key_Escape);
        EXPECT_FALSE(Frame.miFile->isVisible());
    }
}

// Every key of the frame acts with the focus anywhere in the program: in the settings window (a
// number field or a check box), in a document's zoom field or its view. A number field keeps its
// text: its own undo, copy and cut never see the keys.
// The View menu's zoom keys, shown in the menu, act on the active document from the frame (the
// view focused) and from the settings window (its Size field focused).
TEST_F(TFrameFixture, ZoomKeysWorkFromTheFrameAndTheSettingsWindow) {
    Settings.show();
    EXPECT_EQ(Frame.miZoomIn->shortcut(), QKeySequence(QStringLiteral("Ctrl+=")));
    EXPECT_EQ(Frame.miZoomOut->shortcut(), QKeySequence(QStringLiteral("Ctrl+-")));
    EXPECT_EQ(Frame.miFitWindow->shortcut(), QKeySequence(QStringLiteral("Ctrl+0")));
    struct TKey {
        const char* Name;
        QKeyCombination Key;
        double Before;
        std::function<bool(double)> Ran;
    } keys[] = {
        {"Ctrl+=", Qt::CTRL | Qt::Key_Equal, 2, [](double z) { return z > 2; }},
        {"Ctrl++ on the keypad", QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_Plus), 2,
         [](double z) { return z > 2; }},
        {"Ctrl+-", Qt::CTRL | Qt::Key_Minus, 2, [](double z) { return z < 2; }},
        {"Ctrl+0", Qt::CTRL | Qt::Key_0, 1, [](double z) { return z > 1; }}, // 20 x 10 pixels fill the view
        {"Ctrl+1", Qt::CTRL | Qt::Key_1, 3, [](double z) { return z == 1; }},
    };
    for (const bool fromSettings : {false, true})
        for (const TKey& key : keys) {
            SCOPED_TRACE(std::string(key.Name) + (fromSettings ? " in the settings window" : " in the view"));
            TfrmDoc* doc = NewDoc(20, 10);
            doc->SetZoom(key.Before);
            QWidget* control = fromSettings ? static_cast<QWidget*>(Settings.neTipSize) : doc->pb;
            FocusByClick(control);
            QTest::keyClick(control, key.Key.key(), key.Key.keyboardModifiers());
            EXPECT_TRUE(key.Ran(doc->GetZoom())) << doc->GetZoom();
            doc->parentWidget()->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
}

// ] and [ step the brush size as if typed into the Size field, from the frame (the view focused)
// and from the settings window (a field or a check box focused): the brush is rendered at the new
// size, and the outline under the pointer takes it at once. A half goes to even (1.1 x 35 = 38.5).
TEST_F(TFrameFixture, BracketKeysStepTheBrushSize) {
    Settings.show();
    EXPECT_EQ(Frame.miLargerBrush->shortcut(), QKeySequence(QStringLiteral("]")));
    EXPECT_EQ(Frame.miSmallerBrush->shortcut(), QKeySequence(QStringLiteral("[")));
    TfrmDoc* doc = NewDoc(400, 300);
    doc->parentWidget()->resize(500, 400);
    Settings.neTipAngle->SetValue(0);
    const struct {
        double From, Larger, Smaller;
    } steps[] = {{1, 2, 1}, {10, 11, 9}, {35, 38, 32}, {70, 77, 64}, {1000, 1000, 909}};
    const std::pair<const char*, std::function<QWidget*()>> places[] = {
        {"the view", [doc] { return doc->pb; }},
        {"the Size field", [this] { return Settings.neTipSize; }},
        {"a check box", [this] { return Settings.cbAirbrush; }},
    };
    const QPoint at(150, 120);
    for (const auto& [place, control] : places)
        for (const auto& step : steps)
            for (const bool larger : {true, false}) {
                SCOPED_TRACE(testing::Message()
                             << (larger ? "] " : "[ ") << "from " << step.From << " in " << place);
                Settings.neTipSize->SetValue(step.From);
                FocusByClick(control());
                QTest::mouseMove(doc->pb, at);
                ASSERT_TRUE(doc->FOutlineShown());
                const QImage before = doc->ViewImage().copy();
                QTest::keyClick(control(), larger ? Qt::Key_BracketRight : Qt::Key_BracketLeft);
                const double size = larger ? step.Larger : step.Smaller;
                EXPECT_EQ(Settings.neTipSize->GetValue(), size);
                EXPECT_EQ(Settings.FTip.Size, size) << "the brush is rendered at the new size";
                // The outline's rightmost point lies half the size from the pointer, and the view
                // shows it there.
                const int r = NearestInt(size / 2);
                EXPECT_EQ(doc->FTipOutline()[15], QPoint(r, 0));
                ASSERT_TRUE(doc->FOutlineShown());
                if (at.x() + r < doc->pb->width() && size != step.From) {
                    EXPECT_EQ(doc->ViewImage().pixel(at + QPoint(r, 0)), qRgb(0, 0, 0));
                    EXPECT_EQ(before.pixel(at + QPoint(r, 0)), qRgb(255, 255, 255));
                }
            }
}

TEST_F(TFrameFixture, ShortcutsActWhereverTheFocusIs) {
    Settings.show();
    struct TPlace {
        const char* name;
        std::function<QWidget*(TfrmDoc*)> control;
        bool field;
    } places[] = {
        {"the settings window's Size field", [this](TfrmDoc*) { return Settings.neTipSize; }, true},
        {"a check box of the settings window", [this](TfrmDoc*) { return Settings.cbAirbrush; }, false},
        {"the zoom field", [](TfrmDoc* doc) { return doc->neZoom; }, true},
        {"the view", [](TfrmDoc* doc) { return doc->pb; }, false},
        {"the Layers window's list",
         [this](TfrmDoc*) {
             Frame.LayersWindow->show();
             return Frame.LayersWindow->tvLayers;
         },
         false},
    };
    bool colourAsked = false, sizeAsked = false, newAsked = false, nameAsked = false;
    struct TKey {
        const char* name;
        QKeyCombination key;
        std::function<void(TfrmDoc*)> prepare;
        std::function<bool(TfrmDoc*)> ran;
    } keys[] = {
        {"Ctrl+Z (Undo)", Qt::CTRL | Qt::Key_Z, [](TfrmDoc* doc) { doc->SaveUndo(); },
         [](TfrmDoc* doc) { return doc->FHistory.RedoCount() == 1; }},
        {"Ctrl+Y (Redo)", Qt::CTRL | Qt::Key_Y,
         [](TfrmDoc* doc) {
             doc->SaveUndo();
             doc->Undo();
         },
         [](TfrmDoc* doc) { return doc->FHistory.UndoCount() == 1; }},
        {"Ctrl+C (Copy whole image)", Qt::CTRL | Qt::Key_C, [](TfrmDoc*) {},
         [](TfrmDoc*) { return QGuiApplication::clipboard()->image().size() == QSize(20, 10); }},
        {"Shift+Del (Erase)", Qt::SHIFT | Qt::Key_Delete,
         [&](TfrmDoc*) {
             WhenShown<QColorDialog>([&](QColorDialog* dialog) {
                 colourAsked = true;
                 dialog->reject();
             });
         },
         [&](TfrmDoc*) { return std::exchange(colourAsked, false); }},
        {"Ctrl+R (Resize canvas)", Qt::CTRL | Qt::Key_R,
         [&](TfrmDoc*) {
             WhenShown<QDialog>([&](QDialog* dialog) {
                 sizeAsked = dialog->windowTitle() == "Resize canvas";
                 dialog->reject();
             });
         },
         [&](TfrmDoc*) { return std::exchange(sizeAsked, false); }},
        {"Ctrl+Alt+I (Invert)", Qt::CTRL | Qt::ALT | Qt::Key_I, [](TfrmDoc*) {},
         [](TfrmDoc* doc) { return doc->FImage.ScanLine(0)[0] == 0; }},
        {"Ctrl+W (Close)", Qt::CTRL | Qt::Key_W, [](TfrmDoc*) {},
         [this](TfrmDoc*) { return !Frame.ActiveDoc(); }},
        {"F1 (Help)", QKeyCombination(Qt::Key_F1), [](TfrmDoc*) {},
         [this](TfrmDoc*) { return Opened.size() == 1; }},
        {"Ctrl+N (New)", Qt::CTRL | Qt::Key_N,
         [&](TfrmDoc*) {
             WhenShown<QDialog>([&](QDialog* dialog) {
                 newAsked = dialog->windowTitle() == "New Painting";
                 dialog->reject();
             });
         },
         [&](TfrmDoc*) { return std::exchange(newAsked, false); }},
        {"Ctrl+S (Save, asking an untitled picture's name)", Qt::CTRL | Qt::Key_S,
         [&](TfrmDoc*) {
             WhenShown<QFileDialog>([&](QFileDialog* dialog) {
                 nameAsked = dialog->acceptMode() == QFileDialog::AcceptSave;
                 dialog->reject();
             });
         },
         [&](TfrmDoc*) { return std::exchange(nameAsked, false); }},
        {"Ctrl+Shift+N (New layer)", Qt::CTRL | Qt::SHIFT | Qt::Key_N, [](TfrmDoc*) {},
         [](TfrmDoc* doc) { return doc->Picture().Layers().Count() == 1; }},
        {"Ctrl+J (Duplicate)", Qt::CTRL | Qt::Key_J, [](TfrmDoc*) {},
         [](TfrmDoc* doc) { return doc->Picture().Layers().Count() == 1; }},
        {"Ctrl+E (Merge down)", Qt::CTRL | Qt::Key_E,
         [](TfrmDoc* doc) { doc->ChangeLayers([](TLayerStack& layers) { return layers.NewLayer() != 0; }); },
         [](TfrmDoc* doc) { return !doc->Picture().HasLayers() && doc->FHistory.UndoCount() == 2; }},
        {"Ctrl+V (Paste as new layer)", Qt::CTRL | Qt::Key_V,
         [](TfrmDoc*) {
             QImage image(3, 2, QImage::Format_ARGB32);
             image.fill(qRgba(10, 20, 30, 128));
             QGuiApplication::clipboard()->setImage(image);
         },
         [](TfrmDoc* doc) { return doc->Picture().Layers().Count() == 1; }},
        {"Alt+] (Select layer above)", Qt::ALT | Qt::Key_BracketRight,
         [](TfrmDoc* doc) {
             doc->ChangeLayers([](TLayerStack& layers) { return layers.NewLayer() != 0; });
             doc->SetActiveLayer(BackgroundId);
         },
         [](TfrmDoc* doc) { return doc->Picture().Layers().Active() != BackgroundId; }},
        {"Alt+[ (Select layer below)", Qt::ALT | Qt::Key_BracketLeft,
         [](TfrmDoc* doc) { doc->ChangeLayers([](TLayerStack& layers) { return layers.NewLayer() != 0; }); },
         [](TfrmDoc* doc) { return doc->Picture().Layers().Active() == BackgroundId; }},
        {"F7 (Layers window)", QKeyCombination(Qt::Key_F7), [this](TfrmDoc*) { Frame.LayersWindow->hide(); },
         [this](TfrmDoc*) { return Frame.LayersWindow->isVisible(); }},
    };
    for (const TPlace& place : places)
        for (const TKey& key : keys) {
            SCOPED_TRACE(std::string(key.name) + " in " + place.name);
            Opened.clear();
            QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
            QPointer<TfrmDoc> doc = NewDoc(20, 10);
            QWidget* control = place.control(doc);
            FocusByClick(control);
            auto* field = dynamic_cast<TNumberEdit*>(control);
            ASSERT_EQ(field != nullptr, place.field);
            if (field) {
                // Typed into, so that the field's own undo would have something to take back.
                field->selectAll();
                QTest::keyClicks(field, QStringLiteral("12"));
                field->selectAll();
            }
            key.prepare(doc);
            QTest::keyClick(control, key.key.key(), key.key.keyboardModifiers());
            EXPECT_TRUE(key.ran(doc));
            if (field && field->isVisible()) {
                EXPECT_EQ(field->text(), "12");
                EXPECT_EQ(field->selectedText(), "12") << "nothing cut";
            }
            EXPECT_NE(QGuiApplication::clipboard()->text(), "12") << "nothing copied from the field";
            if (doc) {
                doc->FModified = false; // Invert and the layers marked it
                doc->parentWidget()->close();
            }
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    EXPECT_TRUE(Frame.Documents().isEmpty());
    EXPECT_TRUE(Errors.empty());
}

// Behind a modal dialog no command runs, and the dialog's own fields keep their keys; while a
// pop-up menu is open its keys are its own.
TEST_F(TFrameFixture, ShortcutsWaitForDialogsAndMenus) {
    TfrmDoc* doc = NewDoc(20, 10);
    doc->SaveUndo();
    bool checked = false;
    WhenShown<QDialog>([&](QDialog* dialog) {
        ASSERT_TRUE(WaitUntilActive(dialog));
        TNumberEdit* width = ResizeCanvas.neWidth;
        ASSERT_EQ(QApplication::focusWidget(), width);
        const QString before = width->text();
        QTest::keyClicks(width, QStringLiteral("7"));
        QTest::keyClick(width, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(width->text(), before) << "the field undid its typing";
        for (const QKeyCombination key : {Qt::CTRL | Qt::Key_W, Qt::CTRL | Qt::Key_N, Qt::CTRL | Qt::Key_C})
            QTest::keyClick(width, key.key(), key.keyboardModifiers());
        EXPECT_EQ(QApplication::activeModalWidget(), dialog);
        checked = true;
        dialog->reject();
    });
    QGuiApplication::clipboard()->clear();
    Frame.miResizeClick();
    EXPECT_TRUE(checked);
    EXPECT_EQ(Frame.Documents(), QList<TfrmDoc*>{doc}) << "neither closed nor a new one";
    EXPECT_EQ(doc->FHistory.UndoCount(), 1) << "no undo";
    EXPECT_TRUE(QGuiApplication::clipboard()->image().isNull()) << "no copy";

    FocusByClick(doc->pb);
    Frame.miView->popup(Frame.mapToGlobal(QPoint(100, 100)));
    ASSERT_EQ(QApplication::activePopupWidget(), Frame.miView);
    QTest::keyClick(Frame.miView, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(doc->FHistory.UndoCount(), 1) << "no undo under the open menu";
    Frame.miView->close();
    QTest::keyClick(doc->pb, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(doc->FHistory.UndoCount(), 0) << "the menu gone, the key acts";
}
