// The Layers window and the Layer menu: the list follows the active document; every button and
// control of the window, and every command of the menu, is one undo step that Undo takes back;
// choosing a row is none; drag and drop moves layers and groups; Delete clears the layer but stays
// a field's own; the window's place and the room new document windows leave it.
#include "uLayers.h"

#include "FrameFixture.h"
#include "ptvLayerOps.h"
#include "uDoc.h"
#include "uMain.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace ptv::test {
namespace {

// The stack top first, as names, a group's children in brackets after it; "*" after the active.
std::string Outline(const TLayerStack& stack, const std::vector<TLayerNode>& list) {
    std::string text;
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (!text.empty())
            text += ' ';
        text += it->Name;
        if (it->Id == stack.Active())
            text += '*';
        if (it->Group)
            text += "[" + Outline(stack, it->Children) + "]";
    }
    return text;
}

std::string Outline(const TfrmDoc* doc) {
    return Outline(doc->Picture().Layers(), doc->Picture().Layers().Nodes());
}

// Every setting of every node, for comparing a stack before and after.
std::string Described(const TLayerStack& stack) {
    std::string text = stack.BackgroundName + (stack.BackgroundVisible ? "" : " hidden");
    for (const TLayerRow& row : stack.Rows()) {
        const TLayerNode& n = *row.Node;
        text += " | " + n.Name + " v" + std::to_string(n.Visible) + " o" + std::to_string(n.Opacity) + " m" +
                std::to_string(n.Mode) + " c" + std::to_string(n.ClipToBelow) + " a" +
                std::to_string(n.LockAlpha) + " l" + std::to_string(n.Locked) + " i" +
                std::to_string(n.Isolated);
    }
    return text;
}

// A layer of the given name holding one opaque red pixel at (1, 1), made active.
TLayerId AddLayer(TfrmDoc* doc, const char* name) {
    TLayerId id = BackgroundId;
    EXPECT_TRUE(doc->ChangeLayers([&](TLayerStack& layers) {
        id = layers.NewLayer(name);
        layers.Find(id)->Pixels->SetPixel(1, 1, {0, 0, 255, 255});
        return true;
    }));
    return id;
}

TLayerId AddGroup(TfrmDoc* doc, const char* name) {
    TLayerId id = BackgroundId;
    EXPECT_TRUE(doc->ChangeLayers([&](TLayerStack& layers) {
        id = layers.NewGroup(name);
        return true;
    }));
    return id;
}

void Send(QWidget* target, QEvent::Type type, int x, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent event(type, QPointF(x, 5), target->mapToGlobal(QPointF(x, 5)), button, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// The middle of a row's cell in a column, in the list's viewport.
QPoint Cell(TfrmLayers* window, TLayerId id, int column) {
    QTreeWidgetItem* item = window->ItemOf(id);
    EXPECT_TRUE(item);
    const QRect row = window->tvLayers->visualItemRect(item);
    const QHeaderView* header = window->tvLayers->header();
    const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
    return {column == TfrmLayers::colName ? std::max(x, row.left() + 40) : x, row.center().y()};
}

struct TLayersFixture : TFrameFixture {
    TfrmLayers* Layers = Frame.LayersWindow;
    TLayersFixture() {
        Layers->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(Layers));
    }
};

} // namespace

TEST_F(TLayersFixture, TheWindowIsAToolWindowOfTheFrameAtTheRightOfItsArea) {
    EXPECT_EQ(Layers->windowType(), Qt::Tool);
    ASSERT_TRUE(Layers->windowHandle());
    EXPECT_EQ(Layers->windowHandle()->transientParent(), Frame.windowHandle());
    // Placed as it first showed, at the top right of the frame's area (the frame had its size only
    // after the window was made).
    const QRect area(Frame.MdiArea->mapToGlobal(QPoint(0, 0)), Frame.MdiArea->size());
    EXPECT_EQ(Layers->frameGeometry().right(), area.right());
    EXPECT_EQ(Layers->frameGeometry().top(), area.top());
    // The frame placed later (as a window manager does): the window follows it there...
    Frame.move(Frame.pos() + QPoint(0, 40));
    QCoreApplication::processEvents();
    const QRect moved(Frame.MdiArea->mapToGlobal(QPoint(0, 0)), Frame.MdiArea->size());
    EXPECT_EQ(Layers->frameGeometry().topRight(), moved.topRight()) << "it stayed over the frame's caption";
    // ...until the painter puts it somewhere: then it keeps that place.
    Layers->move(Layers->pos() + QPoint(-30, 12));
    const QPoint chosen = Layers->pos();
    Frame.move(Frame.pos() - QPoint(0, 40));
    QCoreApplication::processEvents();
    EXPECT_EQ(Layers->pos(), chosen);
    // Closing hides; F7's command brings it back where it was.
    Layers->move(Layers->pos() + QPoint(-30, 12));
    const QPoint kept = Layers->pos();
    Layers->close();
    EXPECT_FALSE(Layers->isVisible());
    Frame.miLayersWindowClick();
    EXPECT_TRUE(Layers->isVisible());
    EXPECT_EQ(Layers->pos(), kept);
    EXPECT_LE(Layers->frameGeometry().right(), area.right() + 1);

    // A new document window ends left of the Layers window, whatever the settings window does.
    TfrmDoc* doc = NewDoc(30, 20);
    ASSERT_TRUE(doc);
    const QRect sub(Frame.MdiArea->viewport()->mapToGlobal(doc->parentWidget()->geometry().topLeft()),
                    doc->parentWidget()->frameGeometry().size());
    EXPECT_LE(sub.left() + sub.width(), area.right() + 1 - Layers->frameGeometry().width());
    // Cascade and Tile keep clear of it too.
    NewDoc(30, 20);
    for (void (TfrmMain::*arrange)() : {&TfrmMain::miCascadeClick, &TfrmMain::miTileClick}) {
        (Frame.*arrange)();
        for (QMdiSubWindow* window : Frame.MdiArea->subWindowList())
            EXPECT_LE(Frame.MdiArea->viewport()->mapToGlobal(window->geometry().topRight()).x(),
                      Layers->frameGeometry().left() - 1);
    }
}

TEST_F(TLayersFixture, TheListFollowsTheActiveDocument) {
    EXPECT_EQ(Layers->tvLayers->topLevelItemCount(), 0) << "no document, no rows";
    EXPECT_FALSE(Layers->btnNewLayer->isEnabled());
    TfrmDoc* first = NewDoc(30, 20);
    AddLayer(first, "Sketch");
    Layers->Refresh();
    ASSERT_EQ(Layers->tvLayers->topLevelItemCount(), 2);
    EXPECT_EQ(Layers->tvLayers->topLevelItem(0)->text(TfrmLayers::colName), "Sketch");
    EXPECT_EQ(Layers->tvLayers->topLevelItem(1)->text(TfrmLayers::colName), "Background");
    EXPECT_EQ(Layers->tvLayers->currentItem(), Layers->tvLayers->topLevelItem(0));

    TfrmDoc* second = NewDoc(30, 20); // activating it rebuilds the list
    EXPECT_EQ(Layers->Doc(), second);
    EXPECT_EQ(Layers->tvLayers->topLevelItemCount(), 1);
    // Groups hold their children indented, folded as they were.
    const TLayerId group = AddGroup(second, "Group");
    const TLayerId inside = AddLayer(second, "Inside");
    ASSERT_TRUE(second->ChangeLayers([&](TLayerStack& layers) { return layers.MoveTo(inside, group, 0); }));
    // What else changes the picture shows within a moment, without a call.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Layers->ItemOf(inside) != nullptr; }, 2000));
    ASSERT_TRUE(Layers->ItemOf(inside));
    EXPECT_EQ(Layers->ItemOf(inside)->parent(), Layers->ItemOf(group));
    Layers->ItemOf(group)->setExpanded(false);
    EXPECT_FALSE(second->Picture().Layers().Find(group)->Expanded);
    EXPECT_EQ(second->FHistory.UndoCount(), 3) << "folding is no step";

    Frame.MdiArea->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(first->parentWidget()));
    EXPECT_EQ(Layers->Doc(), first);
    EXPECT_EQ(Layers->tvLayers->topLevelItemCount(), 2);
    for (TfrmDoc* doc : Frame.Documents()) {
        doc->FModified = false;
        doc->parentWidget()->close();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Layers->tvLayers->topLevelItemCount() == 0; }, 2000));
    EXPECT_EQ(Layers->Doc(), nullptr);
}

// Each button does its one step; Undo brings the layers back as they were, Redo does it again.
TEST_F(TLayersFixture, EachButtonIsOneStepThatUndoTakesBack) {
    struct TCase {
        const char* Name;
        QPushButton* TfrmLayers::*Button;
        std::function<void(TfrmDoc*)> Prepare;
        const char* After;
    } cases[] = {
        {"New layer", &TfrmLayers::btnNewLayer, [](TfrmDoc*) {}, "Layer 1* B A"},
        {"New group", &TfrmLayers::btnNewGroup, [](TfrmDoc*) {}, "Group 1*[] B A"},
        {"Duplicate", &TfrmLayers::btnDuplicate, [](TfrmDoc*) {}, "B copy* B A"},
        {"Delete", &TfrmLayers::btnDelete, [](TfrmDoc*) {}, "A*"},
        {"Down", &TfrmLayers::btnDown, [](TfrmDoc*) {}, "A B*"},
        {"Up", &TfrmLayers::btnUp, [](TfrmDoc* doc) { doc->SetActiveLayer(1); }, "A* B"},
        {"Merge down", &TfrmLayers::btnMergeDown, [](TfrmDoc*) {}, "A*"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TfrmDoc* doc = NewDoc(30, 20);
        AddLayer(doc, "A");
        AddLayer(doc, "B");
        c.Prepare(doc);
        Layers->Refresh();
        const std::string before = Described(doc->Picture().Layers());
        const int steps = doc->FHistory.UndoCount();
        doc->FModified = false;
        QTest::mouseClick(Layers->*c.Button, Qt::LeftButton);
        EXPECT_EQ(Outline(doc), c.After);
        EXPECT_EQ(doc->FHistory.UndoCount(), steps + 1);
        EXPECT_TRUE(doc->FModified);
        const std::string after = Described(doc->Picture().Layers());
        Frame.miUndoClick();
        EXPECT_EQ(Described(doc->Picture().Layers()), before);
        Frame.miRedoClick();
        EXPECT_EQ(Described(doc->Picture().Layers()), after);
        doc->FModified = false;
        doc->parentWidget()->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Merging into a layer keeps the red pixel where it showed.
    TfrmDoc* doc = NewDoc(30, 20);
    AddLayer(doc, "A");
    AddLayer(doc, "B");
    Layers->Refresh();
    QTest::mouseClick(Layers->btnMergeDown, Qt::LeftButton);
    EXPECT_EQ(doc->Picture().ShownColorAt(1, 1), 0x0000FFu);
}

// The eye, the lock, the name, the mode, "Clip to below" and the opacity each change one setting
// in one step; Undo takes it back. Choosing a row is no step.
TEST_F(TLayersFixture, EachControlIsOneStepThatUndoTakesBack) {
    TfrmDoc* doc = NewDoc(30, 20);
    const TLayerId a = AddLayer(doc, "A");
    const TLayerId b = AddLayer(doc, "B");
    Layers->Refresh();
    QWidget* viewport = Layers->tvLayers->viewport();

    // Choosing: no step, the document not marked.
    doc->FModified = false;
    int steps = doc->FHistory.UndoCount();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, Cell(Layers, a, TfrmLayers::colName));
    EXPECT_EQ(doc->Picture().Layers().Active(), a);
    QTest::mouseClick(viewport, Qt::LeftButton, {}, Cell(Layers, BackgroundId, TfrmLayers::colName));
    EXPECT_EQ(doc->Picture().Layers().Active(), BackgroundId);
    EXPECT_FALSE(Layers->neOpacity->isEnabled()) << "the background has no opacity";
    EXPECT_EQ(doc->FHistory.UndoCount(), steps);
    EXPECT_FALSE(doc->FModified);
    QTest::mouseClick(viewport, Qt::LeftButton, {}, Cell(Layers, b, TfrmLayers::colName));
    ASSERT_EQ(doc->Picture().Layers().Active(), b);

    const auto step = [&](const char* what, const std::function<void()>& act,
                          const std::function<bool(const TLayerStack&)>& changed) {
        SCOPED_TRACE(what);
        const std::string before = Described(doc->Picture().Layers());
        const int count = doc->FHistory.UndoCount();
        doc->FModified = false;
        act();
        EXPECT_TRUE(changed(doc->Picture().Layers()));
        EXPECT_EQ(doc->FHistory.UndoCount(), count + 1);
        EXPECT_TRUE(doc->FModified);
        Frame.miUndoClick();
        EXPECT_EQ(Described(doc->Picture().Layers()), before);
        Frame.miRedoClick();
        EXPECT_TRUE(changed(doc->Picture().Layers()));
        Layers->Refresh();
    };
    step(
        "eye", [&] { QTest::mouseClick(viewport, Qt::LeftButton, {}, Cell(Layers, a, TfrmLayers::colEye)); },
        [&](const TLayerStack& s) { return !s.Find(a)->Visible; });
    step(
        "the background's eye",
        [&] {
            QTest::mouseClick(viewport, Qt::LeftButton, {}, Cell(Layers, BackgroundId, TfrmLayers::colEye));
        },
        [&](const TLayerStack& s) { return !s.BackgroundVisible; });
    step(
        "lock",
        [&] { QTest::mouseClick(viewport, Qt::LeftButton, {}, Cell(Layers, b, TfrmLayers::colLock)); },
        [&](const TLayerStack& s) { return s.Find(b)->Locked; });
    step(
        "rename",
        [&] {
            QTest::mouseDClick(viewport, Qt::LeftButton, {}, Cell(Layers, a, TfrmLayers::colName));
            auto* editor = Layers->tvLayers->findChild<QLineEdit*>();
            ASSERT_TRUE(editor);
            editor->selectAll();
            QTest::keyClicks(editor, QStringLiteral("Ink"));
            QTest::keyClick(editor, Qt::Key_Return);
            // The view commits the name once the key is handled, the step follows.
            EXPECT_TRUE(
                QTest::qWaitFor([&] { return doc->Picture().Layers().Find(a)->Name == "Ink"; }, 2000));
        },
        [&](const TLayerStack& s) { return s.Find(a)->Name == "Ink"; });
    QTest::mouseClick(viewport, Qt::LeftButton, {}, Cell(Layers, b, TfrmLayers::colName));
    ASSERT_EQ(doc->Picture().Layers().Active(), b);
    step(
        "mode",
        [&] {
            Layers->cbMode->setCurrentIndex(lmMultiply);
            emit Layers->cbMode->activated(lmMultiply);
        },
        [&](const TLayerStack& s) { return s.Find(b)->Mode == lmMultiply; });
    step(
        "clip", [&] { QTest::mouseClick(Layers->cbClip, Qt::LeftButton, {}, QPoint(6, 8)); },
        [&](const TLayerStack& s) { return s.Find(b)->ClipToBelow; });
    step(
        "opacity typed",
        [&] {
            FocusByClick(Layers->neOpacity);
            Layers->neOpacity->selectAll();
            QTest::keyClicks(Layers->neOpacity, QStringLiteral("30"));
            QTest::keyClick(Layers->neOpacity, Qt::Key_Return);
        },
        [&](const TLayerStack& s) { return s.Find(b)->Opacity == 76; }); // 76.5, the half to even
    EXPECT_EQ(Layers->neOpacity->text(), "29.8") << "the byte as shown";
    // A drag of many steps is one step back to where it began.
    step(
        "opacity dragged",
        [&] {
            Send(Layers->alOpacity, QEvent::MouseButtonPress, 20, Qt::LeftButton, Qt::LeftButton);
            for (int x = 19; x >= 0; --x)
                Send(Layers->alOpacity, QEvent::MouseMove, x, Qt::NoButton, Qt::LeftButton);
            EXPECT_EQ(doc->Picture().Layers().Find(b)->Opacity, OpacityOfPercent(29.8 - 10))
                << "the drag shows as it goes";
            Send(Layers->alOpacity, QEvent::MouseButtonRelease, 0, Qt::LeftButton, Qt::NoButton);
            QCoreApplication::processEvents();
        },
        [&](const TLayerStack& s) { return s.Find(b)->Opacity == OpacityOfPercent(19.8); });
    EXPECT_TRUE(Errors.empty());
}

TEST(LayersOpacity, PercentToByteAndBack) {
    const std::pair<double, int> typed[] = {{0, 0},   {100, 255},  {50, 128}, {30, 76},  {10, 26},
                                            {0.2, 1}, {49.8, 127}, {-5, 0},   {250, 255}};
    for (const auto& [percent, byte] : typed)
        EXPECT_EQ(OpacityOfPercent(percent), byte) << percent;
    const std::pair<int, double> shown[] = {{255, 100}, {0, 0}, {128, 50.2}, {1, 0.4}, {76, 29.8}};
    for (const auto& [byte, percent] : shown)
        EXPECT_DOUBLE_EQ(PercentOfOpacity(std::uint8_t(byte)), percent) << byte;
    for (int byte = 0; byte < 256; ++byte)
        EXPECT_EQ(OpacityOfPercent(PercentOfOpacity(std::uint8_t(byte))), byte) << "shown and typed back";
}

// A row dropped on another goes above or below it, or into a group dropped on its middle; never
// into itself nor below the background. One step each.
TEST_F(TLayersFixture, DragAndDropMovesLayersAndGroups) {
    TfrmDoc* doc = NewDoc(30, 20);
    const TLayerId a = AddLayer(doc, "A");
    const TLayerId g = AddGroup(doc, "G");
    const TLayerId b = AddLayer(doc, "B");
    Layers->Refresh();
    ASSERT_EQ(Outline(doc), "B* G[] A");
    TLayerTree* tree = Layers->tvLayers;
    const auto at = [&](TLayerId id, double rel) {
        const QRect row = tree->visualItemRect(Layers->ItemOf(id));
        return QPoint(row.center().x(), row.top() + int(rel * row.height()));
    };
    const struct {
        const char* What;
        TLayerId Dragged, Onto;
        double Rel;
        const char* After;
    } drops[] = {
        {"into the group", b, g, 0.5, "G[B*] A"},
        {"below A", g, a, 0.9, "A G*[B]"},
        {"above G, out of it", b, g, 0.1, "A B* G[]"},
        {"onto the background: the bottom", b, BackgroundId, 0.5, "A G[] B*"},
        {"the group into itself: refused", g, g, 0.5, "A G*[] B"},
        {"up from the bottom of the same list, above G", b, g, 0.1, "A B* G[]"},
    };
    for (const auto& drop : drops) {
        SCOPED_TRACE(drop.What);
        doc->SetActiveLayer(drop.Dragged);
        Layers->Refresh();
        const int steps = doc->FHistory.UndoCount();
        tree->DropAt(at(drop.Onto, drop.Rel), drop.Dragged);
        EXPECT_EQ(Outline(doc), drop.After);
        const bool moved = std::string(drop.What).find("refused") == std::string::npos;
        EXPECT_EQ(doc->FHistory.UndoCount(), steps + (moved ? 1 : 0));
    }
    // The background's row is not dragged.
    EXPECT_FALSE(Layers->ItemOf(BackgroundId)->flags() & Qt::ItemIsDragEnabled);
    Frame.miUndoClick();
    EXPECT_EQ(Outline(doc), "A G[] B*");
}

// The menu's commands on the model: Flatten, Clear on a layer and on the background, Paste as new
// layer at the view's corner (its mirrored one too), and without a document as a new picture.
TEST_F(TLayersFixture, MenuCommandsAreOneStepEach) {
    TfrmDoc* doc = NewDoc(30, 20);
    const TLayerId a = AddLayer(doc, "A");
    int steps = doc->FHistory.UndoCount();

    Frame.miClearLayerClick();
    EXPECT_EQ(doc->Picture().Layers().Find(a)->Pixels->TileCount(), 0u);
    EXPECT_EQ(doc->FHistory.UndoCount(), ++steps);
    Frame.miUndoClick();
    EXPECT_EQ(doc->Picture().ShownColorAt(1, 1), 0x0000FFu);
    --steps;
    // A locked or hidden layer takes no clear.
    doc->ChangeLayers([&](TLayerStack& layers) { return (layers.Find(a)->Locked = true); });
    ++steps;
    Frame.miClearLayerClick();
    EXPECT_EQ(doc->FHistory.UndoCount(), steps);
    EXPECT_EQ(doc->Picture().ShownColorAt(1, 1), 0x0000FFu);
    Frame.miUndoClick();
    --steps;
    // The background takes the fill colour.
    doc->FFillColor = 0x123456;
    doc->SetActiveLayer(BackgroundId);
    Frame.miClearLayerClick();
    EXPECT_EQ(doc->FHistory.UndoCount(), ++steps);
    EXPECT_EQ(doc->Picture().ShownColorAt(5, 5), 0x123456u);
    EXPECT_EQ(doc->Picture().ShownColorAt(1, 1), 0x0000FFu) << "the layer stays";
    Frame.miUndoClick();
    EXPECT_EQ(doc->Picture().ShownColorAt(5, 5), 0xFFFFFFu);
    --steps;

    // Flatten: the background is the picture as shown, the layers go; one step.
    TBitmap shown;
    doc->Picture().Flattened(shown);
    Frame.miFlattenClick();
    EXPECT_FALSE(doc->Picture().HasLayers());
    EXPECT_EQ(doc->FHistory.UndoCount(), ++steps);
    EXPECT_EQ(doc->FImage.ScanLine(1)[3 * 1 + 2], 255);
    EXPECT_EQ(doc->FImage.ScanLine(1)[3 * 1], 0);
    Frame.miUndoClick();
    EXPECT_TRUE(doc->Picture().HasLayers());
    EXPECT_EQ(doc->FImage.ScanLine(1)[3 * 1], 255);
    --steps;

    // Paste as new layer: alpha kept, at the canvas point under the view's top-left corner.
    doc = NewDoc(400, 300);
    const TLayerId b = AddLayer(doc, "B");
    steps = doc->FHistory.UndoCount();
    QImage image(3, 2, QImage::Format_ARGB32);
    image.fill(qRgba(10, 20, 30, 128));
    QGuiApplication::clipboard()->setImage(image);
    doc->SetZoom(4);
    doc->SetScrollX(doc->GetScrollX() + 40);
    doc->SetScrollY(doc->GetScrollY() + 40);
    const int x = std::clamp(doc->ScreenToImageX(0), 0, 399), y = std::clamp(doc->ScreenToImageY(0), 0, 299);
    ASSERT_GT(x + y, 0) << "the view scrolled";
    Frame.miPasteLayerClick();
    EXPECT_EQ(doc->FHistory.UndoCount(), ++steps);
    const TLayerNode* pasted = doc->Picture().Layers().ActiveNode();
    ASSERT_TRUE(pasted);
    EXPECT_EQ(doc->Picture().Layers().Below(pasted->Id), b);
    EXPECT_EQ(pasted->PixelAt(x, y), (TRgba{30, 20, 10, 128}));
    EXPECT_EQ(pasted->PixelAt(x + 2, y + 1), (TRgba{30, 20, 10, 128}));
    EXPECT_EQ(pasted->PixelAt(x + 3, y).A, 0);
    // Mirrored, the corner at the top right.
    doc->SetMirrored(true);
    const int mx = std::clamp(doc->ScreenToImageX(doc->pb->width() - 1), 0, 399);
    ASSERT_NE(std::clamp(doc->ScreenToImageX(0), 0, 399), mx) << "the two corners show other points";
    Frame.miPasteLayerClick();
    EXPECT_EQ(doc->Picture().Layers().ActiveNode()->PixelAt(mx, y).A, 128);
    // Without a document: a new picture, as Paste as new picture makes.
    for (TfrmDoc* open : Frame.Documents()) {
        open->FModified = false;
        open->parentWidget()->close();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Frame.miPasteLayerClick();
    ASSERT_TRUE(Frame.ActiveDoc());
    EXPECT_EQ(Frame.ActiveDoc()->FImage.Width(), 3);
    EXPECT_FALSE(Frame.ActiveDoc()->Picture().HasLayers());
    EXPECT_TRUE(Errors.empty());
}

// Layer properties...: one step on OK of all it says, none on Cancel.
TEST_F(TLayersFixture, LayerPropertiesIsOneStepOnOk) {
    TfrmDoc* doc = NewDoc(30, 20);
    const TLayerId a = AddLayer(doc, "A");
    const int steps = doc->FHistory.UndoCount();
    WhenShown<QDialog>([](QDialog* dialog) {
        auto* properties = static_cast<TfrmLayerProperties*>(dialog);
        EXPECT_EQ(properties->edName->text(), "A");
        properties->edName->setText("Glaze");
        properties->neOpacity->SetValue(50);
        properties->cbMode->setCurrentIndex(lmScreen);
        properties->cbLockAlpha->setChecked(true);
        EXPECT_FALSE(properties->cbIsolated->isEnabled()) << "a layer";
        dialog->accept();
    });
    Frame.miLayerPropertiesClick();
    const TLayerNode* node = doc->Picture().Layers().Find(a);
    EXPECT_EQ(node->Name, "Glaze");
    EXPECT_EQ(node->Opacity, 128);
    EXPECT_EQ(node->Mode, lmScreen);
    EXPECT_TRUE(node->LockAlpha);
    EXPECT_EQ(doc->FHistory.UndoCount(), steps + 1);
    WhenShown<QDialog>([](QDialog* dialog) {
        static_cast<TfrmLayerProperties*>(dialog)->edName->setText("Not this");
        dialog->reject();
    });
    Frame.miLayerPropertiesClick();
    EXPECT_EQ(doc->Picture().Layers().Find(a)->Name, "Glaze");
    EXPECT_EQ(doc->FHistory.UndoCount(), steps + 1);
    WhenShown<QDialog>([](QDialog* dialog) { dialog->accept(); });
    Frame.miLayerPropertiesClick();
    EXPECT_EQ(doc->FHistory.UndoCount(), steps + 1) << "OK with nothing changed";
    Frame.miUndoClick();
    EXPECT_EQ(doc->Picture().Layers().Find(a)->Name, "A");
    EXPECT_EQ(doc->Picture().Layers().Find(a)->Opacity, 255);
}

// Delete clears the active layer from the view and the list, but a number field or a name being
// typed keeps its Delete.
TEST_F(TLayersFixture, DeleteClearsTheLayerButAFieldKeepsIt) {
    TfrmDoc* doc = NewDoc(30, 20);
    const TLayerId a = AddLayer(doc, "A");
    Layers->Refresh();
    for (QWidget* field : std::initializer_list<QWidget*>{Layers->neOpacity, doc->neZoom}) {
        auto* edit = static_cast<QLineEdit*>(field);
        FocusByClick(edit);
        edit->setCursorPosition(0);
        const QString before = edit->text();
        QTest::keyClick(edit, Qt::Key_Delete);
        EXPECT_EQ(edit->text(), before.mid(1)) << "the field deleted a character";
        EXPECT_EQ(doc->Picture().Layers().Find(a)->Pixels->TileCount(), 1u) << "no clear";
        Layers->Refresh();
    }
    // A name being typed keeps it too.
    FocusByClick(Layers->tvLayers);
    QTest::mouseDClick(Layers->tvLayers->viewport(), Qt::LeftButton, {},
                       Cell(Layers, a, TfrmLayers::colName));
    auto* editor = Layers->tvLayers->findChild<QLineEdit*>();
    ASSERT_TRUE(editor);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == editor; }, 2000));
    editor->setCursorPosition(0);
    QTest::keyClick(editor, Qt::Key_Delete);
    EXPECT_EQ(editor->text(), "");
    EXPECT_EQ(doc->Picture().Layers().Find(a)->Pixels->TileCount(), 1u) << "no clear";
    QTest::keyClick(editor, Qt::Key_Escape);
    for (QWidget* control :
         std::initializer_list<QWidget*>{static_cast<QWidget*>(doc->pb), Layers->tvLayers}) {
        AddLayer(doc, "B");
        Layers->Refresh();
        FocusByClick(control);
        QTest::keyClick(control, Qt::Key_Delete);
        EXPECT_EQ(doc->Picture().Layers().ActiveNode()->Pixels->TileCount(), 0u);
    }
}

// Passing through the opacity field confirms nothing: after an Undo the window has not shown yet,
// a click into the field and a Tab out of it must not write the value it still shows back as a new
// step. Undo through the frame shows the settings it brought back at once.
TEST_F(TLayersFixture, LeavingTheOpacityFieldUntypedSetsNothing) {
    TfrmDoc* doc = NewDoc(30, 20);
    const TLayerId a = AddLayer(doc, "A");
    Layers->Refresh();
    FocusByClick(Layers->neOpacity);
    Layers->neOpacity->selectAll();
    QTest::keyClicks(Layers->neOpacity, QStringLiteral("0"));
    QTest::keyClick(Layers->neOpacity, Qt::Key_Return);
    ASSERT_EQ(doc->Picture().Layers().Find(a)->Opacity, 0);
    const int steps = doc->FHistory.UndoCount();

    doc->Undo(); // behind the window's back: it still shows 0
    ASSERT_EQ(doc->Picture().Layers().Find(a)->Opacity, 255);
    ASSERT_EQ(Layers->neOpacity->text(), "0");
    FocusByClick(Layers->neOpacity);
    QTest::keyClick(Layers->neOpacity, Qt::Key_Tab);
    QCoreApplication::processEvents();
    EXPECT_EQ(doc->Picture().Layers().Find(a)->Opacity, 255) << "the stale 0 was confirmed";
    EXPECT_EQ(doc->FHistory.UndoCount(), steps - 1);

    Frame.miRedoClick();
    EXPECT_EQ(Layers->neOpacity->text(), "0") << "Redo shows at once";
    Frame.miUndoClick();
    EXPECT_EQ(Layers->neOpacity->text(), "100") << "Undo shows at once";
    EXPECT_TRUE(Errors.empty());
}

// A drag of the opacity label has one way out, whatever ends it: an Undo in the middle first makes
// the drag its step (and takes it back), another document made active ends it on the one it
// began on, and a release that went elsewhere is found by the window's watch. No drag leaves the picture
// changed outside a step.
TEST_F(TLayersFixture, AnInterruptedOpacityDragIsOneStepOfItsOwnDocument) {
    TfrmDoc* doc = NewDoc(30, 20);
    const TLayerId a = AddLayer(doc, "A");
    Layers->Refresh();
    const auto press = [&] {
        Send(Layers->alOpacity, QEvent::MouseButtonPress, 20, Qt::LeftButton, Qt::LeftButton);
        for (int x = 19; x >= 10; --x)
            Send(Layers->alOpacity, QEvent::MouseMove, x, Qt::NoButton, Qt::LeftButton);
    };
    const auto opacity = [&](TfrmDoc* d) { return d->Picture().Layers().Find(a)->Opacity; };

    // Undo while the button is still down.
    int steps = doc->FHistory.UndoCount();
    press();
    const std::uint8_t dragged = opacity(doc);
    ASSERT_LT(dragged, 255);
    Frame.miUndoClick();
    EXPECT_EQ(opacity(doc), 255) << "Undo took back the drag";
    EXPECT_EQ(doc->FHistory.UndoCount(), steps);
    Frame.miRedoClick();
    EXPECT_EQ(opacity(doc), dragged) << "the drag was a step of its own";
    Send(Layers->alOpacity, QEvent::MouseButtonRelease, 10, Qt::LeftButton, Qt::NoButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(doc->FHistory.UndoCount(), steps + 1) << "the late release made another step";

    // A release that went elsewhere: the window finds the button up and ends the drag. (A click
    // on the window's empty margin first: the program's idea of the buttons held is the window
    // system's, which the events sent straight to the label never reach.)
    QTest::mouseClick(Layers, Qt::LeftButton, {}, QPoint(2, Layers->height() - 2));
    ASSERT_EQ(QApplication::mouseButtons(), Qt::NoButton);
    steps = doc->FHistory.UndoCount();
    press();
    ASSERT_LT(opacity(doc), dragged) << "the second drag moved";
    EXPECT_TRUE(QTest::qWaitFor([&] { return doc->FHistory.UndoCount() == steps + 1; }, 2000))
        << "the drag without its release made no step";
    const std::uint8_t kept = opacity(doc);
    Frame.miUndoClick();
    EXPECT_EQ(opacity(doc), dragged);
    Frame.miRedoClick();
    EXPECT_EQ(opacity(doc), kept);

    // Another document made active during the drag: the drag ends on the first one. The button
    // is held through the window system here, so that only the change of document can end it.
    steps = doc->FHistory.UndoCount();
    QTest::mousePress(Layers->alOpacity, Qt::LeftButton, {}, QPoint(20, 5));
    for (int x = 19; x >= 10; --x)
        QTest::mouseMove(Layers->alOpacity, QPoint(x, 5));
    const std::uint8_t reached = opacity(doc);
    ASSERT_LT(reached, kept) << "the third drag moved";
    TfrmDoc* other = NewDoc(30, 20);
    const TLayerId b = AddLayer(other, "B");
    Layers->Refresh();
    QTest::mouseMove(Layers->alOpacity, QPoint(0, 5));
    QTest::mouseRelease(Layers->alOpacity, Qt::LeftButton, {}, QPoint(0, 5));
    QCoreApplication::processEvents();
    EXPECT_EQ(doc->FHistory.UndoCount(), steps + 1);
    EXPECT_EQ(opacity(doc), reached);
    EXPECT_EQ(other->Picture().Layers().Find(b)->Opacity, 255) << "the drag went on on another picture";
    EXPECT_TRUE(Errors.empty());
}

} // namespace ptv::test
