// The Layers window: the active document's layers and groups, top first, with the background at
// the bottom; a thumbnail, the name (double-click to rename), an eye and a lock to click; groups
// indented, folded and unfolded. Under the list the chosen item's opacity, mode and "Clip to
// below", and the buttons of the Layer menu's commands. A floating tool window of the frame's,
// above the program's windows only, hidden instead of closed, its place kept for the run.
//
// It holds no state of the picture: every change goes through the document (TfrmDoc::ChangeLayers,
// one undo step each; choosing the active row is TfrmDoc::SetActiveLayer, no step), and the list is
// built anew from the document's stack whenever the picture, the active layer or the active
// document changed. User-interface thread only.
#pragma once

#include "AdjustLabel.h"
#include "NumberEdit.h"
#include "ptvLayerStack.h"

#include <QDialog>
#include <QIcon>
#include <QPointer>
#include <QTreeWidget>
#include <QWidget>

#include <cstdint>
#include <functional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTimer;

namespace ptv {

class TfrmDoc;
class TfrmMain;

// The names of the layer modes, in TLayerMode's order, as the window and the properties dialog list
// them.
extern const char* const LayerModeNames[LayerModeCount];

// Opacity as the painter types and reads it: a typed p % is the byte round(p × 255 / 100), halves to
// even; a byte shows as byte × 100 / 255 to one decimal.
std::uint8_t OpacityOfPercent(double percent);
double PercentOfOpacity(std::uint8_t opacity);

// The list: rows dragged and dropped move layers and groups (TLayerStack::MoveTo).
class TLayerTree : public QTreeWidget {
public:
    explicit TLayerTree(QWidget* parent = nullptr);
    // Where a drop at a point of the viewport puts the dragged node: into group parent
    // (BackgroundId: the top level) at index (0 at the bottom, counted without the node). False
    // where nothing may go (on the background's row, below it, into the node itself).
    bool DropPlace(QPoint at, TLayerId dragged, TLayerId& parent, int& index) const;
    // A row dropped at a point: the node moves there (OnMove) where it may go. What the drop
    // event does once it has checked that the drag is the list's own.
    void DropAt(QPoint at, TLayerId dragged);
    // Called with the dragged node and its new place; the list is rebuilt by whoever moved it.
    std::function<void(TLayerId id, TLayerId parent, int index)> OnMove;
    // A row's name is being edited.
    bool Editing() const { return state() == EditingState; }

protected:
    void dropEvent(QDropEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
};

class TfrmLayers : public QWidget {
public:
    // The columns of the list.
    enum { colName, colEye, colLock };

    // Made once the frame's Layer menu is: its buttons run the menu's items.
    explicit TfrmLayers(TfrmMain* frame);
    ~TfrmLayers() override;

    // The document the window shows (the frame's active one), or none.
    TfrmDoc* Doc() const;
    // Builds the list and the controls anew from the active document, at once.
    void Refresh();
    // Brings the window back, in front, wherever it was (F7).
    void BringBack();
    // The one way out of a drag of the opacity label: the opacity it reached becomes one step of
    // the document it began on. Its release takes it, and so does every interruption: the button
    // found up without a release, the window hidden, another document made active, an Undo or Redo.
    // Nothing happens while no drag is going on.
    void EndOpacityDrag();
    // The row of a layer or group (BackgroundId: the background's), or none.
    QTreeWidgetItem* ItemOf(TLayerId id) const;
    static TLayerId IdOf(const QTreeWidgetItem* item);

    TLayerTree* tvLayers;
    TAdjustLabel* alOpacity;
    TNumberEdit* neOpacity;
    QComboBox* cbMode;
    QCheckBox* cbClip;
    QPushButton* btnNewLayer;
    QPushButton* btnNewGroup;
    QPushButton* btnDuplicate;
    QPushButton* btnDelete;
    QPushButton* btnUp;
    QPushButton* btnDown;
    QPushButton* btnMergeDown;

protected:
    // Closing hides: F7 brings the window back where it was.
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Whether the document, its picture or its active layer changed since the list was built.
    bool Stale() const;
    void ShowActiveSettings();
    void ItemClicked(QTreeWidgetItem* item, int column);
    void ItemRenamed(QTreeWidgetItem* item, int column);
    void CurrentChanged(QTreeWidgetItem* item);
    void OpacityTyped();
    void OpacityDragged();
    // Changes the active node's settings as one step; false when there is none or it was refused.
    bool ChangeActive(const std::function<bool(TLayerNode& node)>& change);

    TfrmMain* FFrame;
    QPointer<TfrmDoc> FDoc;
    // What the list was built from.
    std::uint64_t FChanges = 0;
    TLayerId FActive = BackgroundId;
    bool FBuilding = false;
    bool FPlaced = false;
    // Where the window was last put at the frame's right; once it stands elsewhere the painter
    // moved it, and it keeps that place.
    void PlaceAtTheRight();
    QPoint FPlacedAt;
    bool FFollowsFrame = true;
    // An opacity drag under way: the layer, its opacity when the drag began, and whether it moved.
    TLayerId FDragLayer = BackgroundId;
    QPointer<TfrmDoc> FDragDoc;
    std::uint8_t FDragStart = 255;
    bool FDragMoved = false;
    QTimer* FWatch;
    QIcon FEye, FLock;
};

// Layer properties...: the name, opacity, mode and flags of a layer, a group's isolation; the
// background's name and visibility. The frame runs it and makes one step of what it says on OK.
class TfrmLayerProperties : public QDialog {
public:
    explicit TfrmLayerProperties(QWidget* parent = nullptr);
    // Shows the node's settings (null: the background's, from the stack).
    void Show(const TLayerStack& stack, const TLayerNode* node);
    // Writes the dialog's settings into the node (null: the background's into the stack).
    void Apply(TLayerStack& stack, TLayerNode* node) const;

    QLineEdit* edName;
    TAdjustLabel* alOpacity;
    TNumberEdit* neOpacity;
    QComboBox* cbMode;
    QCheckBox* cbVisible;
    QCheckBox* cbClip;
    QCheckBox* cbLockAlpha;
    QCheckBox* cbLocked;
    QCheckBox* cbIsolated;
    QPushButton* btnOk;
    QPushButton* btnCancel;

protected:
    // Opens at the pointer, as the program's other dialogs do.
    void showEvent(QShowEvent* event) override;
};

} // namespace ptv
