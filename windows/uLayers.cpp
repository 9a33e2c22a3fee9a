/*
 * Shows the active document's layer stack as a tree of rows with thumbnails, and turns what is
 * done to the rows and the fields below them into changes of that stack. Refresh copies from the
 * stack to the rows; edits such as a rename or a move go the other way through
 * TfrmDoc::ChangeLayers, after which the list is rebuilt. A rebuild deletes the old rows, so layer
 * ids are carried across a change, not items. A timer compares a change count and the active layer
 * to catch edits made elsewhere. An opacity drag changes the layer in place and becomes one
 * history step at its end.
 */
#include "uLayers.h"

#include "ptvLayerOps.h"
#include "ptvShell.h"
#include "uDoc.h"
#include "uMain.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace ptv {

// The position in this table is the mode's number: the mode lists are filled in this order and
// their index is stored straight in TLayerNode::Mode. Reordering the names would give existing
// layers another mode's name.
const char* const LayerModeNames[LayerModeCount] = {
    "Normal",      "Multiply",       "Screen",          "Overlay",    "Darken",       "Lighten",
    "Color Dodge", "Color Burn",     "Hard Light",      "Soft Light", "Difference",   "Exclusion",
    "Hue",         "Saturation",     "Color",           "Luminosity", "Linear Dodge", "Linear Burn",
    "Erase",       "Destination In", "Destination Atop"};

// Turns a percentage into an opacity byte by scaling 100 to 255 and rounding: 25 gives 63.75, so
// 64. PercentOfOpacity shows 64 as 25.1, which scales to 64.005 and so comes back as 64.
std::uint8_t OpacityOfPercent(double percent) {
    if (!(percent > 0)) // NaN too
        return 0;
    // Capped before the conversion, so that a value above 100 gives 255 and cannot overflow the
    // byte.
    return std::uint8_t(NearestInt(std::min(static_cast<long double>(percent), 100.0L) * 255 / 100));
}

// Rounds to one decimal: 128 gives 501.96, then 502, then 50.2. That is at most 0.05 % off, about
// 0.13 of an opacity step, so the byte can be found again from the percentage.
double PercentOfOpacity(std::uint8_t opacity) {
    // Never a half: opacity × 1000 / 255 has no .5 (255 is odd).
    return std::nearbyint(opacity * 1000.0 / 255) / 10;
}

namespace {

// The size of the thumbnails and of the tree's icons alike; Thumbnail relies on its image having
// exactly this width.
constexpr int ThumbWidth = 32, ThumbHeight = 24;
constexpr int WindowWidth = 236;

TNumberEdit* MakeField(QWidget* parent, int x, int y, int width, double min, double max) {
    auto* field = new TNumberEdit(parent);
    field->setGeometry(x, y, width, 22);
    field->SetMin(min);
    field->SetMax(max);
    return field;
}

// The label is sized by hand because no layout manages these windows. Attached to the field, it
// changes the field's number when dragged, and the field's textChanged then carries the value on.
TAdjustLabel* MakeAdjust(QWidget* parent, const char* caption, int x, int y, TNumberEdit* field) {
    auto* label = new TAdjustLabel(QString::fromUtf8(caption), parent);
    label->move(x, y);
    label->adjustSize();
    label->SetAttachedEdit(field);
    label->SetIncrement(0.5);
    return label;
}

// Adds the names in table order, so that the index of an entry is the mode it stands for.
QComboBox* MakeModes(QWidget* parent) {
    auto* combo = new QComboBox(parent);
    for (const char* name : LayerModeNames)
        combo->addItem(QString::fromUtf8(name));
    // Room for the whole list, so that it opens without scrolling.
    combo->setMaxVisibleItems(LayerModeCount);
    return combo;
}

// The opacity field with its drag label and "%", and the mode list a row below, as the window and
// the properties dialog both lay them out: the field at (x, y), the list as wide as modeWidth.
struct TOpacityAndMode {
    TNumberEdit* Opacity;
    TAdjustLabel* Adjust;
    QComboBox* Mode;
};

// Only the field and the list follow x; the captions stay at the left margin of 8. The controls
// belong to parent, and the returned struct merely points at them.
TOpacityAndMode MakeOpacityAndMode(QWidget* parent, int x, int y, int modeWidth) {
    TNumberEdit* field = MakeField(parent, x, y, 50, 0, 100);
    TAdjustLabel* adjust = MakeAdjust(parent, "Opacity:", 8, y + 4, field);
    auto* percent = new QLabel(QStringLiteral("%"), parent);
    percent->move(x + 54, y + 4);
    auto* modeLabel = new QLabel(QStringLiteral("Mode:"), parent);
    modeLabel->move(8, y + 32);
    QComboBox* mode = MakeModes(parent);
    mode->setGeometry(x, y + 28, modeWidth, 22);
    return {field, adjust, mode};
}

// The marks of the list: an open eye for a shown layer, a padlock for a locked one.
QIcon Mark(bool eye) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x30, 0x30, 0x30), 1.5));
    if (eye) {
        QPainterPath lid;
        lid.moveTo(1.5, 8);
        lid.quadTo(8, 1, 14.5, 8);
        lid.quadTo(8, 15, 1.5, 8);
        painter.drawPath(lid);
        painter.setBrush(QColor(0x30, 0x30, 0x30));
        painter.drawEllipse(QPointF(8, 8), 2.2, 2.2);
    } else {
        // Qt counts arc angles in sixteenths of a degree: from 0, at the right, 180 * 16 draws the
        // upper half, the shackle over the body below.
        painter.drawArc(QRectF(4.5, 1.5, 7, 9), 0, 180 * 16);
        painter.setBrush(QColor(0x30, 0x30, 0x30));
        painter.drawRect(QRectF(3, 6.5, 10, 7.5));
    }
    return QIcon(pixmap);
}

// A node's thumbnail (ptvLayerOps), the margin in the window's grey.
QIcon Thumbnail(const TLayerStack& stack, const TBitmap& canvas, const TLayerNode* node) {
    // A null node stands for the background, as in Refresh. RGB32 takes four bytes a pixel, so a
    // row is 32 * 4 = 128 bytes with no padding and the buffer can be filled as one run.
    QImage image(ThumbWidth, ThumbHeight, QImage::Format_RGB32);
    NodeThumbnail(stack, canvas, node, ThumbWidth, ThumbHeight, 0xFFEFEFEF,
                  reinterpret_cast<std::uint32_t*>(image.bits())); // 32-bit rows lie end to end
    return QIcon(QPixmap::fromImage(image));
}

} // namespace

// ---- The list -----------------------------------------------------------------------------------

TLayerTree::TLayerTree(QWidget* parent) : QTreeWidget(parent) {
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::InternalMove);
    setDefaultDropAction(Qt::MoveAction);
}

// Turns a point into a place in the stack: the parent (BackgroundId for the top level) and the
// index in its list, counted from the bottom as if the dragged node were already taken out. With
// rows A, B, C above the background, C dropped on the upper half of A starts at index 3 - 0 = 3
// and becomes 2, since C itself lies below that place. On false, parent and index may already have
// been written and mean nothing.
bool TLayerTree::DropPlace(QPoint at, TLayerId dragged, TLayerId& parent, int& index) const {
    QTreeWidgetItem* item = itemAt(at);
    const TLayerId target = item ? TfrmLayers::IdOf(item) : BackgroundId;
    // The background cannot be moved, and a row dropped on itself has nowhere to go.
    if (dragged == BackgroundId || target == dragged)
        return false;
    // On the background's row, or below every row: the bottom of the top level.
    if (target == BackgroundId) {
        parent = BackgroundId;
        index = 0;
        return true;
    }
    const QRect rect = visualItemRect(item);
    // How far down the row the point lies, 0 at its top edge. A row without height counts as its
    // middle, which avoids a division by zero.
    const double rel = rect.height() > 0 ? double(at.y() - rect.top()) / rect.height() : 0.5;
    const bool group = item->data(0, Qt::UserRole + 1).toBool();
    const QTreeWidgetItem* list = item->parent();
    // The middle half of a group's row means into it; the quarters above and below mean beside it,
    // otherwise nothing could be dropped next to a group.
    if (group && rel >= 0.25 && rel < 0.75) {
        // Into the group, at its top.
        parent = target;
        list = item;
        // One past the last index is the top, as the stack's lists run from bottom to top.
        index = item->childCount();
    } else {
        parent = list ? TfrmLayers::IdOf(list) : BackgroundId;
        // The rows are top first, the stack's lists bottom first.
        const int count = list ? list->childCount() : topLevelItemCount() - 1; // less the background
        const int row = list ? list->indexOfChild(item) : indexOfTopLevelItem(item);
        // Row 0 of three has two rows below it: its upper half gives 3 - 0 - 0 = 3, above it, and
        // its lower half 3 - 0 - 1 = 2, just under it.
        index = count - row - (rel < 0.5 ? 0 : 1);
    }
    // Counted without the dragged node where it is in the same list, below the place.
    const int children = list ? list->childCount() : topLevelItemCount() - 1;
    // Row i is stack index children - 1 - i. The dragged id occurs at most once, so the index
    // drops by one at most; a node dragged in from another list leaves it as it is.
    for (int i = 0; i < children; ++i) {
        const QTreeWidgetItem* child = list ? list->child(i) : topLevelItem(i);
        if (TfrmLayers::IdOf(child) == dragged && children - 1 - i < index)
            --index;
    }
    // Never into itself or what it holds.
    for (const QTreeWidgetItem* up = list; up; up = up->parent())
        if (TfrmLayers::IdOf(up) == dragged)
            return false;
    return true;
}

// Qt's own handling runs first and may accept the event; the refusal must come after it to hold.
// The place worked out here is thrown away, only whether there is one counts, and the drop works
// it out again.
void TLayerTree::dragMoveEvent(QDragMoveEvent* event) {
    QTreeWidget::dragMoveEvent(event);
    TLayerId parent = BackgroundId;
    int index = 0;
    const QTreeWidgetItem* dragged = currentItem();
    if (event->source() != this || !dragged ||
        !DropPlace(event->position().toPoint(), TfrmLayers::IdOf(dragged), parent, index))
        event->ignore();
}

// The move is the stack's: Qt's own moving of the rows is never done, and the list is built anew
// from the stack.
void TLayerTree::dropEvent(QDropEvent* event) {
    const QTreeWidgetItem* dragged = currentItem();
    // When a drag ends as a move, Qt removes the dragged rows itself. Reporting no action prevents
    // that, while accepting the event still marks the drop as handled.
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
    if (event->source() == this && dragged)
        DropAt(event->position().toPoint(), TfrmLayers::IdOf(dragged));
}

// Takes the id and not the row, because OnMove ends in a Refresh that deletes the rows. A place
// that DropPlace refuses changes nothing.
void TLayerTree::DropAt(QPoint at, TLayerId dragged) {
    TLayerId parent = BackgroundId;
    int index = 0;
    if (DropPlace(at, dragged, parent, index) && OnMove)
        Guarded([&] { OnMove(dragged, parent, index); });
}

// ---- The window ---------------------------------------------------------------------------------

TfrmLayers::TfrmLayers(TfrmMain* frame) : QWidget(frame, Qt::Tool), FFrame(frame) {
    setWindowTitle(QStringLiteral("Layers"));
    setWindowIcon(ProgramIcon());
    QPalette background = palette();
    background.setColor(QPalette::Window, QColor(0xEF, 0xEF, 0xEF));
    setPalette(background);
    setAutoFillBackground(true);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(11);
    setFont(font);
    setFixedSize(WindowWidth, 470);
    // The marks are drawn once here and reused for the rows at each Refresh.
    FEye = Mark(true);
    FLock = Mark(false);

    tvLayers = new TLayerTree(this);
    tvLayers->setGeometry(8, 8, WindowWidth - 16, 290);
    tvLayers->setColumnCount(3);
    tvLayers->setHeaderHidden(true);
    tvLayers->setIconSize(QSize(ThumbWidth, ThumbHeight));
    tvLayers->setEditTriggers(QAbstractItemView::NoEditTriggers); // a double click renames
    tvLayers->setIndentation(14);
    // The last column would otherwise take the spare width; this way the name has it and the two
    // marks keep their 22 pixels.
    tvLayers->header()->setStretchLastSection(false);
    tvLayers->header()->setSectionResizeMode(colName, QHeaderView::Stretch);
    tvLayers->header()->setSectionResizeMode(colEye, QHeaderView::Fixed);
    tvLayers->header()->setSectionResizeMode(colLock, QHeaderView::Fixed);
    tvLayers->header()->resizeSection(colEye, 22);
    tvLayers->header()->resizeSection(colLock, 22);

    const TOpacityAndMode settings = MakeOpacityAndMode(this, 70, 306, WindowWidth - 78);
    neOpacity = settings.Opacity;
    alOpacity = settings.Adjust;
    cbMode = settings.Mode;
    cbClip = new QCheckBox(QStringLiteral("Clip to below"), this);
    cbClip->setGeometry(8, 362, WindowWidth - 16, 17);

    // Two columns with margins and a gap of 8: (236 - 24) / 2 = 106, and 8 + 106 + 8 + 106 + 8 =
    // 236. Up and Down share the left column at (106 - 8) / 2 = 49 each.
    const int half = (WindowWidth - 24) / 2;
    btnNewLayer = MakeButton(this, "New layer", 8, 386, half);
    btnNewGroup = MakeButton(this, "New group", 16 + half, 386, half);
    btnDuplicate = MakeButton(this, "Duplicate", 8, 412, half);
    btnDelete = MakeButton(this, "Delete", 16 + half, 412, half);
    btnUp = MakeButton(this, "Up", 8, 438, (half - 8) / 2);
    btnDown = MakeButton(this, "Down", 16 + (half - 8) / 2, 438, (half - 8) / 2);
    btnMergeDown = MakeButton(this, "Merge down", 16 + half, 438, half);

    // Each button runs its Layer menu item.
    const std::pair<QPushButton*, QAction*> commands[] = {{btnNewLayer, frame->miNewLayer},
                                                          {btnNewGroup, frame->miNewGroup},
                                                          {btnDuplicate, frame->miDuplicateLayer},
                                                          {btnDelete, frame->miDeleteLayer},
                                                          {btnUp, frame->miLayerUp},
                                                          {btnDown, frame->miLayerDown},
                                                          {btnMergeDown, frame->miMergeDown}};
    for (const auto& [button, action] : commands)
        connect(button, &QPushButton::clicked, action, &QAction::trigger);

    connect(tvLayers, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* item) { Guarded([&] { CurrentChanged(item); }); });
    connect(tvLayers, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item, int column) { Guarded([&] { ItemClicked(item, column); }); });
    // Mouse events of a scrolling view arrive at its viewport, so a filter on the tree itself
    // would not see them.
    tvLayers->viewport()->installEventFilter(this); // a double click on a name renames
    // Sent for a change of any data of a row, not just a name; ItemRenamed sorts out which ones
    // count.
    connect(tvLayers, &QTreeWidget::itemChanged, this,
            [this](QTreeWidgetItem* item, int column) { Guarded([&] { ItemRenamed(item, column); }); });
    const auto fold = [this](QTreeWidgetItem* item, bool expanded) {
        // The fold is the window's own business: no part of the picture or its history.
        if (FBuilding || !FDoc)
            return;
        // Kept in the node so that the next Refresh, which makes the rows anew, can open the same
        // groups again.
        if (TLayerNode* node = FDoc->FPicture.Layers().Find(IdOf(item)))
            node->Expanded = expanded;
    };
    connect(tvLayers, &QTreeWidget::itemExpanded, this, [fold](QTreeWidgetItem* item) { fold(item, true); });
    connect(tvLayers, &QTreeWidget::itemCollapsed, this,
            [fold](QTreeWidgetItem* item) { fold(item, false); });
    tvLayers->OnMove = [this](TLayerId id, TLayerId parent, int index) {
        if (FDoc)
            FDoc->ChangeLayers([&](TLayerStack& layers) { return layers.MoveTo(id, parent, index); });
        // Also after a refused move, so that the list agrees with the stack whatever happened.
        Refresh();
    };

    // The activated signal comes from the painter's choice and not from setCurrentIndex, so
    // showing another layer's mode does not write it back.
    connect(cbMode, &QComboBox::activated, this, [this](int mode) {
        Guarded([&] {
            ChangeActive([mode](TLayerNode& node) {
                // Choosing the entry already shown sends the signal too; returning false keeps
                // that from becoming a step or marking the document modified.
                if (node.Mode == mode)
                    return false;
                node.Mode = mode;
                return true;
            });
        });
    });
    // Uses clicked rather than toggled for the same reason: setChecked in ShowActiveSettings does
    // not send it.
    connect(cbClip, &QCheckBox::clicked, this, [this](bool clip) {
        Guarded([&] {
            ChangeActive([clip](TLayerNode& node) {
                node.ClipToBelow = clip;
                return true;
            });
        });
    });
    // Comes for typed text as well; OpacityDragged lets it pass unless the label is being dragged,
    // and a typed value waits for Enter or for leaving the field.
    connect(neOpacity, &QLineEdit::textChanged, this, [this] { Guarded([this] { OpacityDragged(); }); });
    neOpacity->installEventFilter(this);
    alOpacity->installEventFilter(this);

    // What else changes the picture (a stroke, Undo, a command) shows once it is done.
    FWatch = new QTimer(this);
    // Runs while the window is hidden too, when a tick skips the rebuild; BringBack catches up on
    // showing.
    FWatch->setInterval(250);
    connect(FWatch, &QTimer::timeout, this, [this] {
        // A drag whose release went elsewhere (a box that opened on the way took it) ends here.
        if (FDragLayer != BackgroundId && !(QApplication::mouseButtons() & Qt::LeftButton))
            Guarded([this] { EndOpacityDrag(); });
        // Never under a held button (a drag of a row holds its item) nor while a name is typed.
        if (isVisible() && Stale() && !(FDoc && FDoc->Stroking()) && FDragLayer == BackgroundId &&
            !tvLayers->Editing() && QApplication::mouseButtons() == Qt::NoButton)
            Guarded([this] { Refresh(); });
    });
    FWatch->start();
    Refresh();
}

// The children are deleted by the base class, after this class's own members are gone. A signal
// sent then, such as the tree losing its current row, would run a handler on a half-destroyed
// window, so they are silenced first.
TfrmLayers::~TfrmLayers() {
    for (QObject* child : findChildren<QObject*>())
        child->blockSignals(true);
}

// Placed when first shown, once the frame has its place and size: at the right of the frame's
// area, at its top. Later shows keep the place it has.
void TfrmLayers::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (FPlaced)
        return;
    FPlaced = true;
    new TFramePlacer(this, [this] { PlaceAtTheRight(); });
    // The frame may get its own place from a window manager only after this one is shown: the
    // window follows it there until the painter moves it.
    FFrame->installEventFilter(this);
}

void TfrmLayers::PlaceAtTheRight() {
    const int right = FFrame->mapToGlobal(QPoint(FFrame->width(), 0)).x();
    const int top = FFrame->MdiArea->mapToGlobal(QPoint(0, 0)).y();
    // frameGeometry includes the title bar and borders, which move() places too. With the frame's
    // right edge at 1200 and a width of 240 the window lands at 960.
    move(right - frameGeometry().width(), top);
    // Read back and not computed, because eventFilter compares it with pos() to tell whether the
    // window has been moved since.
    FPlacedAt = pos();
}

// Closing only hides, so the window keeps its place and its rows. Hiding also ends an opacity drag
// under way.
void TfrmLayers::closeEvent(QCloseEvent* event) {
    event->ignore();
    hide();
}

// Refreshes first, since the timer leaves a hidden window's list alone; showNormal also restores a
// minimized window.
void TfrmLayers::BringBack() {
    Refresh();
    showNormal();
    raise();
    activateWindow();
}

TfrmDoc* TfrmLayers::Doc() const {
    return FDoc;
}

// The id that Refresh stored in the row. No row counts as the background, which DropPlace relies
// on for a point below all rows.
TLayerId TfrmLayers::IdOf(const QTreeWidgetItem* item) {
    return item ? TLayerId(item->data(0, Qt::UserRole).toUInt()) : BackgroundId;
}

QTreeWidgetItem* TfrmLayers::ItemOf(TLayerId id) const {
    for (QTreeWidgetItemIterator it(tvLayers); *it; ++it)
        if (IdOf(*it) == id)
            return *it;
    return nullptr;
}

// True when the list no longer matches what it was built from: another document, another change
// count or another active layer. With no document now and none before it is false.
bool TfrmLayers::Stale() const {
    const TfrmDoc* active = FFrame->ActiveDoc();
    if (active != FDoc)
        return true;
    return active && (active->FChanges() != FChanges || active->Picture().Layers().Active() != FActive);
}

// Rebuilds the rows from the active document and notes the state they show. Item pointers held
// from before are invalid afterwards, so callers take what they need from a row first.
void TfrmLayers::Refresh() {
    FBuilding = true;
    struct TDone {
        // Clears the flag on every way out, the early return and an exception included; left set,
        // it would make the handlers ignore the painter for good.
        bool& Building;
        ~TDone() { Building = false; }
    } done{FBuilding};
    FDoc = FFrame->ActiveDoc();
    const QSignalBlocker block(tvLayers);
    tvLayers->clear();
    const bool doc = FDoc != nullptr;
    // These need only a document; the buttons that act on a layer are enabled in
    // ShowActiveSettings.
    for (QWidget* control : std::initializer_list<QWidget*>{btnNewLayer, btnNewGroup, btnDuplicate})
        control->setEnabled(doc);
    if (!doc) {
        FChanges = 0;
        FActive = BackgroundId;
        ShowActiveSettings();
        return;
    }
    const TLayerStack& layers = FDoc->Picture().Layers();
    const TBitmap& canvas = FDoc->Picture().Canvas();
    const QIcon& eye = FEye;
    const QIcon& lock = FLock;
    // Fills one row; a null node means the background, whose name and visibility are held by the
    // stack itself.
    const auto fill = [&](QTreeWidgetItem* item, const TLayerNode* node) {
        const bool shown = node ? node->Visible : layers.BackgroundVisible;
        // IdOf reads the id back from here, and DropPlace the group flag from the role after it.
        item->setData(0, Qt::UserRole, uint(node ? node->Id : BackgroundId));
        item->setData(0, Qt::UserRole + 1, node && node->Group);
        item->setText(colName, QString::fromStdString(node ? node->Name : layers.BackgroundName));
        item->setIcon(colName, Thumbnail(layers, canvas, node));
        item->setIcon(colEye, shown ? eye : QIcon());
        item->setToolTip(colEye, shown ? QStringLiteral("Shown: click to hide")
                                       : QStringLiteral("Hidden: click to show"));
        // The background has no lock, so its third column stays empty.
        if (node) {
            item->setIcon(colLock, node->Locked ? lock : QIcon());
            item->setToolTip(colLock, node->Locked ? QStringLiteral("Locked: click to unlock")
                                                   : QStringLiteral("Click to lock"));
        }
        // Editable only makes editItem possible; with the edit triggers off a name is not opened
        // by itself. Lacking the drag flag, the background's row stays at the bottom.
        Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable;
        if (node)
            flags |= Qt::ItemIsDragEnabled;
        if (node && node->Group)
            flags |= Qt::ItemIsDropEnabled;
        item->setFlags(flags);
    };
    // A std::function, because the lambda has to call itself for the children of groups.
    std::function<void(const std::vector<TLayerNode>&, QTreeWidgetItem*)> add =
        [&](const std::vector<TLayerNode>& list, QTreeWidgetItem* parent) {
            // Walks the list backwards: a stack of A, then B above it, gives the rows B, A.
            for (auto it = list.rbegin(); it != list.rend(); ++it) {
                auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tvLayers);
                fill(item, &*it);
                if (it->Group) {
                    add(it->Children, item);
                    item->setExpanded(it->Expanded);
                }
            }
        };
    add(layers.Nodes(), nullptr);
    // Must be the last top-level row: DropPlace takes one off the row count for it when it turns
    // rows into stack indexes.
    fill(new QTreeWidgetItem(tvLayers), nullptr);
    tvLayers->setCurrentItem(ItemOf(layers.Active()));
    // From here on Stale answers false until the document's count or active layer moves away from
    // these.
    FChanges = FDoc->FChanges();
    FActive = layers.Active();
    ShowActiveSettings();
}

// Loads the fields from the active layer. The background shows 100 %, Normal and no clipping, with
// the controls disabled.
void TfrmLayers::ShowActiveSettings() {
    const TLayerStack* layers = FDoc ? &FDoc->Picture().Layers() : nullptr;
    const TLayerNode* node = layers ? layers->ActiveNode() : nullptr;
    // Setting the fields would otherwise send the same signals as an edit by hand.
    const QSignalBlocker blockOpacity(neOpacity), blockMode(cbMode), blockClip(cbClip);
    neOpacity->SetValue(PercentOfOpacity(node ? node->Opacity : 255));
    neOpacity->setModified(false); // what it shows now is the layer's, not typed
    // A mode outside the list is shown as its nearest end, without changing the node.
    cbMode->setCurrentIndex(node ? std::clamp(node->Mode, 0, LayerModeCount - 1) : lmNormal);
    cbClip->setChecked(node && node->ClipToBelow);
    for (QWidget* control :
         std::initializer_list<QWidget*>{neOpacity, alOpacity, cbMode, cbClip, btnDelete, btnUp, btnDown})
        control->setEnabled(node != nullptr);
    // Asked apart from the node test above, since whether a merge is possible depends on what lies
    // below the active layer.
    btnMergeDown->setEnabled(layers && MergeDownTarget(*layers, layers->Active()) != mtRefused);
}

void TfrmLayers::CurrentChanged(QTreeWidgetItem* item) {
    if (FBuilding || !FDoc || !item)
        return;
    FDoc->SetActiveLayer(IdOf(item));
    // Read back instead of taken from the row, as the stack decides what is active. Noting it also
    // keeps the timer from rebuilding the list for a choice made here.
    FActive = FDoc->Picture().Layers().Active();
    ShowActiveSettings();
}

void TfrmLayers::ItemClicked(QTreeWidgetItem* item, int column) {
    // A click on the name only chooses the row, and CurrentChanged has dealt with that.
    if (FBuilding || !FDoc || !item || (column != colEye && column != colLock))
        return;
    const TLayerId id = IdOf(item);
    if (column == colEye)
        FDoc->ChangeLayers([id](TLayerStack& layers) {
            if (id == BackgroundId)
                layers.BackgroundVisible = !layers.BackgroundVisible;
            else
                layers.Find(id)->Visible = !layers.Find(id)->Visible;
            return true;
        });
    else if (id != BackgroundId)
        FDoc->ChangeLayers([id](TLayerStack& layers) {
            layers.Find(id)->Locked = !layers.Find(id)->Locked;
            return true;
        });
    Refresh();
}

void TfrmLayers::ItemRenamed(QTreeWidgetItem* item, int column) {
    if (FBuilding || !FDoc || !item || column != colName)
        return;
    // Id and text are copied now: by the time the delayed call runs, the row may have been deleted
    // by a Refresh.
    const TLayerId id = IdOf(item);
    const std::string name = item->text(colName).trimmed().toStdString();
    // Once the editor has closed: the list is built anew, its rows and the editor's with them.
    QTimer::singleShot(0, this, [this, id, name, doc = FDoc] {
        Guarded([&] {
            // If another document has become the active one in the meantime, the name is dropped
            // and not given to a layer of that one.
            if (doc && doc == FDoc)
                FDoc->ChangeLayers([&](TLayerStack& layers) {
                    TLayerNode* node = layers.Find(id);
                    // The layer may have gone since the name was typed. For the background there
                    // is no node, and its name in the stack is changed instead.
                    if (id != BackgroundId && !node)
                        return false;
                    std::string& now = node ? node->Name : layers.BackgroundName;
                    if (name.empty() || name == now)
                        return false; // no name, or the same: nothing to undo
                    now = name;
                    return true;
                });
            // Also after a refused name: the row still shows the text as typed, and the rebuild
            // puts the old name back.
            Refresh();
        });
    });
}

// Runs change on the active layer as one step and rebuilds the list. The node is looked up again
// inside the step, from the stack handed to it. Returns false when there is no active layer or
// change declined; callers return false from change where nothing differs.
bool TfrmLayers::ChangeActive(const std::function<bool(TLayerNode& node)>& change) {
    if (!FDoc || !FDoc->Picture().Layers().ActiveNode())
        return false;
    const bool changed =
        FDoc->ChangeLayers([&](TLayerStack& layers) { return change(*layers.ActiveNode()); });
    Refresh();
    return changed;
}

void TfrmLayers::OpacityTyped() {
    if (FBuilding || FDragLayer != BackgroundId)
        return;
    const std::uint8_t opacity = OpacityOfPercent(neOpacity->GetValue());
    // Compared as bytes and not as percentages: with 128 shown as 50.2, typing 50.1 gives 128
    // again, so no step is made and the field goes back to 50.2.
    const bool changed = ChangeActive([opacity](TLayerNode& node) {
        if (node.Opacity == opacity)
            return false;
        node.Opacity = opacity;
        return true;
    });
    if (!changed)
        ShowActiveSettings(); // the field shows the opacity as it stands, in its form
}

// While the label is dragged the opacity follows in place, within no step; the drag's end makes
// the one step, from the opacity it began at.
void TfrmLayers::OpacityDragged() {
    if (FBuilding || !FDragDoc || FDragDoc != FDoc || FDragLayer == BackgroundId || !alOpacity->Dragging())
        return;
    const std::uint8_t opacity = OpacityOfPercent(neOpacity->GetValue());
    const TLayerId id = FDragLayer;
    // Tells a drag from a mere click on the label, which leaves no trace in the history.
    FDragMoved = true;
    FDragDoc->AdjustLayers([&](TLayerStack& layers) {
        if (TLayerNode* node = layers.Find(id))
            node->Opacity = opacity;
    });
    // Takes over the count after the change made here, so that it does not count as one from
    // elsewhere.
    FChanges = FDragDoc->FChanges();
}

// Turns the finished drag into one step. It is reached from the release, from hiding and from the
// timer, so it may come twice; the drag's layer and document are cleared first, which makes a
// second call return at once.
void TfrmLayers::EndOpacityDrag() {
    const TLayerId id = FDragLayer;
    TfrmDoc* const doc = FDragDoc;
    FDragLayer = BackgroundId;
    FDragDoc = nullptr;
    if (!doc || !FDragMoved || id == BackgroundId)
        return;
    FDragMoved = false;
    const TLayerNode* node = doc->Picture().Layers().Find(id);
    if (!node)
        return;
    // For a drag from 255 to 128 the layer already stands at 128. It is put back to 255, so that
    // the step records 255 as the state before, and then set to 128 within the step; one Undo
    // gives 255 again.
    const std::uint8_t opacity = node->Opacity, start = FDragStart;
    doc->AdjustLayers([&](TLayerStack& layers) { layers.Find(id)->Opacity = start; });
    doc->ChangeLayers([&](TLayerStack& layers) {
        layers.Find(id)->Opacity = opacity;
        // Dragged away and back to where it began: no step.
        return opacity != start;
    });
    Refresh();
}

// A hidden window may not get the release, which would leave the dragged opacity outside the
// history.
void TfrmLayers::hideEvent(QHideEvent* event) {
    Guarded([this] { EndOpacityDrag(); });
    QWidget::hideEvent(event);
}

// Sees the events of the frame, the opacity label, the tree's viewport and the opacity field
// before they do. True swallows an event; the rest goes on to its widget.
bool TfrmLayers::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (watched == FFrame) {
        // Tested before following: a position other than the one last set means the window was
        // moved, and following would pull it back.
        if (FFollowsFrame && pos() != FPlacedAt)
            FFollowsFrame = false;
        if (FFollowsFrame && isVisible() && (type == QEvent::Move || type == QEvent::Resize))
            PlaceAtTheRight();
        return QWidget::eventFilter(watched, event);
    }
    if (watched == alOpacity && (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease)) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (type == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton && FDoc &&
            FDoc->Picture().Layers().ActiveNode()) {
            // The filter runs before the label handles the press, so the opacity noted here is the
            // one from before the drag.
            FDragLayer = FDoc->Picture().Layers().Active();
            FDragDoc = FDoc;
            FDragStart = FDoc->Picture().Layers().ActiveNode()->Opacity;
            FDragMoved = false;
        } else if (type == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton) {
            // After the label has ended its own drag.
            QTimer::singleShot(0, this, [this] { Guarded([this] { EndOpacityDrag(); }); });
        }

    } else if (watched == tvLayers->viewport() && type == QEvent::MouseButtonDblClick) {
        const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
        QTreeWidgetItem* item = tvLayers->itemAt(at);
        // Double clicks on the eye or the padlock go on to the tree.
        if (item && tvLayers->columnAt(at.x()) == colName) {
            tvLayers->editItem(item, colName);
            // Swallowed, as the tree would otherwise also fold or unfold a group on the double
            // click.
            return true;
        }
    } else if (watched == neOpacity) {
        if (type == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                Guarded([this] { OpacityTyped(); });
                return true;
            }
        } else if (type == QEvent::FocusOut) {
            // Only a value typed is confirmed on leaving: passing through the field sets nothing,
            // even where it still shows a value an Undo has just taken back.
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            // Switching to another window or opening a menu is not leaving the field: the typed
            // text stays marked as modified and is confirmed later.
            if (neOpacity->isModified() && reason != Qt::ActiveWindowFocusReason &&
                reason != Qt::PopupFocusReason && reason != Qt::MenuBarFocusReason)
                Guarded([this] { OpacityTyped(); });
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---- Layer properties ---------------------------------------------------------------------------

TfrmLayerProperties::TfrmLayerProperties(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Layer properties"));
    setFixedSize(260, 236);
    auto* nameLabel = new QLabel(QStringLiteral("Name:"), this);
    nameLabel->move(8, 12);
    edName = new QLineEdit(this);
    edName->setGeometry(80, 8, 172, 22);
    const TOpacityAndMode settings = MakeOpacityAndMode(this, 80, 36, 172);
    neOpacity = settings.Opacity;
    alOpacity = settings.Adjust;
    cbMode = settings.Mode;
    const auto check = [this](const char* caption, int y) {
        auto* box = new QCheckBox(QString::fromUtf8(caption), this);
        box->setGeometry(8, y, 244, 17);
        return box;
    };
    cbVisible = check("Visible", 94);
    cbClip = check("Clip to below", 114);
    cbLockAlpha = check("Lock alpha", 134);
    cbLocked = check("Lock", 154);
    cbIsolated = check("Isolated group (else passed through)", 174);
    btnOk = MakeButton(this, "OK", 96, 202, 75);
    btnCancel = MakeButton(this, "Cancel", 177, 202, 75);
    btnOk->setDefault(true);
    // The buttons only close the dialog with a result; the fields reach the stack through Apply.
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmLayerProperties::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    Guarded([this] { PlaceFormAtCursor(this); });
}

// Fills the dialog from a node, or from the background when node is null, and enables what that
// kind of node has. Apply must be given the same kind, as it reads the fields accordingly.
void TfrmLayerProperties::Show(const TLayerStack& stack, const TLayerNode* node) {
    edName->setText(QString::fromStdString(node ? node->Name : stack.BackgroundName));
    neOpacity->SetValue(PercentOfOpacity(node ? node->Opacity : 255));
    // A mode outside the list appears as its nearest end, and Apply then stores that one.
    cbMode->setCurrentIndex(node ? std::clamp(node->Mode, 0, LayerModeCount - 1) : lmNormal);
    cbVisible->setChecked(node ? node->Visible : stack.BackgroundVisible);
    cbClip->setChecked(node && node->ClipToBelow);
    cbLockAlpha->setChecked(node && node->LockAlpha);
    cbLocked->setChecked(node && node->Locked);
    cbIsolated->setChecked(node && node->Isolated);
    // The background has a name and an eye, nothing else; a group no pixels to lock the alpha of.
    for (QWidget* control : std::initializer_list<QWidget*>{neOpacity, alOpacity, cbMode, cbClip, cbLocked})
        control->setEnabled(node != nullptr);
    cbLockAlpha->setEnabled(node && !node->Group);
    cbIsolated->setEnabled(node && node->Group);
    // With the name selected and focused, typing replaces it at once.
    edName->selectAll();
    edName->setFocus();
}

// Writes the fields into the node, or into the stack's background when node is null. A blank name
// keeps the old one, so no layer ends up nameless through this dialog.
void TfrmLayerProperties::Apply(TLayerStack& stack, TLayerNode* node) const {
    const std::string name = edName->text().trimmed().toStdString();
    if (!node) {
        if (!name.empty())
            stack.BackgroundName = name;
        stack.BackgroundVisible = cbVisible->isChecked();
        return;
    }
    if (!name.empty())
        node->Name = name;
    // An opacity left alone survives the way through percent: 128 is shown as 50.2, which scales
    // to 128.01 and rounds to 128.
    node->Opacity = OpacityOfPercent(neOpacity->GetValue());
    node->Mode = cbMode->currentIndex();
    node->Visible = cbVisible->isChecked();
    node->ClipToBelow = cbClip->isChecked();
    node->Locked = cbLocked->isChecked();
    // Writes just the flag that Show enables for this kind of node and leaves the other as it was.
    if (!node->Group)
        node->LockAlpha = cbLockAlpha->isChecked();
    else
        node->Isolated = cbIsolated->isChecked();
}

} // namespace ptv
