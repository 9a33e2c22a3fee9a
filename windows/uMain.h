// TfrmMain: the program's frame. A multiple-document area holds one document window per open
// image; the menu bar carries every command, each acting on the document that is active when it
// runs. The frame keeps no list of documents of its own. User-interface thread only.
#pragma once

#include "ptvLayerStack.h"
#include "ptvPreviewDialog.h"
#include "ptvShell.h"
#include "uScale.h"

#include <QMainWindow>

#include <functional>
#include <memory>

class QAction;
class QColorDialog;
class QFileDialog;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QTimer;

namespace ptv {

class TfrmDoc;
class TfrmLayerProperties;
class TfrmLayers;
class TPreviewFileDialog;
class TRecovery;

class TfrmMain : public QMainWindow {
public:
    explicit TfrmMain(QWidget* parent = nullptr);
    ~TfrmMain() override;

    // The active document window, or none.
    TfrmDoc* ActiveDoc() const;
    // Every document window, most recently active first.
    QList<TfrmDoc*> Documents() const;
    bool CanUndo() const;
    bool CanRedo() const;
    bool CanRevert() const;

    // Makes a document window in the frame and places it; the window is shown.
    TfrmDoc* NewDocWindow();
    // The same, holding canvas (taken). A canvas the window could not show (no memory for its view)
    // raises, and leaves no window: the one that was active is so again.
    TfrmDoc* NewDocWindow(TBitmap& canvas);
    // The same, with fill giving the new window its picture: a fill that raises takes the window
    // away again, and the one that was active comes back as it was, maximised included.
    TfrmDoc* NewDocWindow(const std::function<void(TfrmDoc&)>& fill);
    void PlaceDocWindow(TfrmDoc* doc);

    // The kind (2 BMP, 3 JPEG, 4 PNG) an opened file is read as, from the open dialog's filter entry
    // (1-based) and the file's name; 0 for an unknown extension.
    static int OpenKind(int filterIndex, const QString& fileName);
    // Opens a file as the Open command does once the dialog has given it; a file open already
    // brings its window to the front instead.
    void OpenFile(const QString& fileName, int filterIndex);
    // A picture by another way in (the command line, a drop): opened as Open opens it, its kind
    // read from its first bytes, a file that is no picture, or no regular file (never waited on),
    // refused under its name.
    void OpenPicture(const QString& path);
    // Each in order, the others still opened after a failure; the last one ends up active. The
    // failures are reported together in one box.
    void OpenPictures(const QStringList& paths);
    // The document window showing this file, if one does.
    TfrmDoc* DocumentOf(const QString& path) const;
    // Pictures another start handed over: the frame comes to the front, and they open as soon as
    // the program is free (no dialog or menu open, no command waiting for its dabs).
    void ReceivePictures(const QStringList& paths);
    // Whether nothing holds the program: handed pictures may open. A dialog or menu open, a
    // command waiting for its dabs, or a button held (a stroke, a pan) holds it.
    static bool Free();
    // A picture from the recent list: opened as any other way in opens it; one that is gone is
    // taken off the list, with a message.
    void OpenRecent(const QString& path);

    // The frame's place and size: left 5, top 5, the screen less 10 each way, outer edges.
    void FormCreate();
    void miFileClick();
    void miEditClick();
    void Filters1Click();
    void miNewClick();
    void Open1Click();
    void miSaveClick();
    void miSaveAsClick();
    void miSaveAllClick();
    void miRevertClick();
    // Closes the active document's window, which first asks whether to save its changes.
    void miCloseClick();
    void miPrintClick();
    void Exit1Click();
    void miUndoClick();
    void miRedoClick();
    void miCopyClick();
    void miEraseClick();
    void miResizeClick();
    // The clipboard's picture as a new untitled document with unsaved changes.
    void miPasteNewClick();
    // Turns and flips of the active document's whole canvas, each one undo step.
    enum TTurn { tnClockwise, tnCounterClockwise, tnHalf, tnFlipHorizontally, tnFlipVertically };
    void TurnClick(TTurn turn);
    // Scales the active document's picture to the size and with the filter the scale dialog asks
    // for: one undo step.
    void miScaleClick();
    void miFilterClick(int tag);
    void miZoomClick(int tag);
    void miZoomInClick();
    void miZoomOutClick();
    void miFitWindowClick();
    void miFitWidthClick();
    // Turns the active document's view over left to right, or back; its menu item's tick follows
    // the active document.
    void miMirrorClick();
    void miCascadeClick();
    void miTileClick();
    void miArrangeIconsClick();
    // Restores, shows and raises the brush settings window, wherever it went.
    void miBrushSettingsClick();
    // The brush a step larger or smaller; the outline under the pointer follows at once.
    void miLargerBrushClick();
    void miSmallerBrushClick();
    // The brush's Eraser box on or off, from wherever the painter is (E); a text field keeps its
    // letters.
    void miEraserClick();
    void Contents1Click();
    void About1Click();
    // ---- The Layer menu (uMainLayers.cpp): each command acts on the active document's active
    // layer, as one undo step (TfrmDoc::ChangeLayers), or does nothing where it cannot.
    void miLayerClick();
    void miNewLayerClick();
    void miNewGroupClick();
    // A copy of the active layer or group above it; of the background, a layer holding its pixels.
    void miDuplicateLayerClick();
    void miDeleteLayerClick();
    void miLayerUpClick();
    void miLayerDownClick();
    void miMergeDownClick();
    void miFlattenClick();
    // The active layer made transparent; the background filled with the fill colour. A locked,
    // hidden or group layer takes no clear.
    void miClearLayerClick();
    // The clipboard's picture as a new layer above the active one, its alpha kept, its top-left
    // pixel at the canvas point under the view's top-left corner (top-right in a mirrored view),
    // held on the canvas; without a document, a new picture as Paste as new picture makes.
    void miPasteLayerClick();
    void miLayerPropertiesClick();
    // The row above or below the active one in the Layers window's list becomes active (no step).
    void miLayerAboveClick();
    void miLayerBelowClick();
    // Shows the Layers window, in front, wherever it was.
    void miLayersWindowClick();

    QMdiArea* MdiArea;
    QMenu* miFile;
    QMenu* miEdit;
    QMenu* Filters1;
    QMenu* miView;
    QMenu* miLayer;
    QMenu* miWindow;
    QMenu* Help1;
    QAction* miNew;
    QAction* Open1;
    // The pictures opened or saved lately, numbered 1 to 0, then "Clear list"; filled each time the
    // File menu opens, greyed out while the list is empty.
    QMenu* miOpenRecent;
    QAction* miSave;
    QAction* miSaveAs;
    QAction* miSaveAll;
    QAction* miRevert;
    QAction* miClose;
    QAction* miPrint;
    QAction* Exit1;
    QAction* miUndo;
    QAction* miRedo;
    QAction* miCopy;
    QAction* miPasteNew;
    QAction* miErase;
    QAction* miResize;
    QAction* miRotateClockwise;
    QAction* miRotateCounterClockwise;
    QAction* miRotate180;
    QAction* miFlipHorizontally;
    QAction* miFlipVertically;
    QAction* miScale;
    QAction* miInvert;
    QAction* miGrayscale;
    QAction* miSharpen;
    QAction* miSoften;
    QAction* miFitWindow;
    QAction* miFitWidth;
    QAction* miMirror;
    QAction* miZoomIn;
    QAction* miZoomOut;
    QAction* Cascade1;
    QAction* ile1;
    QAction* ArrangeIcons1;
    QAction* miBrushSettings;
    QAction* miLargerBrush;
    QAction* miSmallerBrush;
    QAction* miEraser;
    QAction* miNewLayer;
    QAction* miNewGroup;
    QAction* miDuplicateLayer;
    QAction* miDeleteLayer;
    QAction* miLayerUp;
    QAction* miLayerDown;
    QAction* miMergeDown;
    QAction* miFlatten;
    QAction* miClearLayer;
    QAction* miPasteLayer;
    QAction* miLayerProperties;
    QAction* miLayerAbove;
    QAction* miLayerBelow;
    QAction* miLayersWindow;
    // The Layers window, made with the frame and shown by the program at start.
    TfrmLayers* LayersWindow = nullptr;
    TMadeOnUse<TfrmLayerProperties> frmLayerProperties{[this] { return MakeLayerPropertiesDialog(); }};
    QAction* Contents1;
    QAction* About1;
    TMadeOnUse<TPreviewFileDialog> opd{[this] { return MakeOpenDialog(); }};
    TMadeOnUse<QColorDialog> cd{[this] { return MakeColorDialog(); }};
    TMadeOnUse<TfrmScaleImage> frmScale{[this] { return new TfrmScaleImage(this); }};

    // The recovery copies of the documents with unsaved changes.
    std::unique_ptr<TRecovery> Recovery;

    // Called once the frame has closed with every document's consent: the program then ends.
    std::function<void()> OnClosed;

protected:
    // Asks each document once, most recently active first, and stops at the first refusal.
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Pictures dropped anywhere on the frame open as documents; a drop without one is refused.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    TPreviewFileDialog* MakeOpenDialog();
    QColorDialog* MakeColorDialog();
    // Handed pictures not opened yet, and the timer that looks every tenth of a second whether
    // the program is free for them.
    QStringList FWaitingPictures;
    QStringList FDraggedPictures; // the pictures the drag over the frame carries
    QTimer* FPictureWait = nullptr;
    // The Layer menu, after Edit, and the Layers window.
    void BuildLayerMenu();
    TfrmLayerProperties* MakeLayerPropertiesDialog();
    // Runs a change of the active document's layers as one step and shows it in the Layers window.
    bool ChangeActiveLayers(const std::function<bool(TLayerStack& layers)>& change);
    void OpenWaitingPictures();
    void BuildRecentMenu();
    QAction* AddItem(QMenu* menu, const char* caption, const QKeySequence& shortcut,
                     void (TfrmMain::*handler)());
    void BuildWindowList();
    void StepBrushSize(bool larger);
    // The part of the area, in its own coordinates, that the settings and Layers windows leave clear.
    QRect ClearArea() const;
    void EnableAll(QMenu* menu);
    // Makes an item's shortcut act from any window of the program; for a submenu, its items' and
    // those of every item that joins it later.
    void ShareShortcuts(QAction* action);
};

// The one frame, made at start-up.
extern TfrmMain* frmMain;

} // namespace ptv
