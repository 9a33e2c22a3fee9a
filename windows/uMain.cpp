#include "uMain.h"

#include "ptvDesktop.h"
#include "ptvFilters.h"
#include "ptvFocusKeeper.h"
#include "ptvImageFiles.h"
#include "ptvImageKind.h"
#include "ptvLayerTransforms.h"
#include "ptvPreviewDialog.h"
#include "ptvRecent.h"
#include "ptvRecovery.h"
#include "ptvShell.h"
#include "ptvWaysIn.h"
#include "uDoc.h"
#include "uHelp.h"
#include "uLayers.h"
#include "uPaint.h"
#include "uPrint.h"
#include "uResize.h"
#include "uSettings.h"
#include "uSplash.h"

#include <QActionEvent>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QColorDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QIcon>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScreen>

#include <algorithm>

namespace ptv {

TfrmMain* frmMain = nullptr;

namespace {

const QStringList OpenFilters = {
    QStringLiteral("All image files (*.jpg *.jpeg *.jpe *.bmp *.png)"),
    QStringLiteral("All files (*)"),
    QStringLiteral("Bitmaps (*.bmp)"),
    QStringLiteral("JPEG Files (*.jpg *.jpeg *.jpe)"),
    QStringLiteral("PNG images (*.png)"), // last, so that the entries before keep their numbers
};

// The smallest a cascaded document window becomes, whatever room it has.
constexpr QSize MinDocSize(200, 150);

// Gives each item of a menu, or each menu of the bar, an access key: the first letter of its
// caption that no earlier item there has taken; an item whose letters are all taken gets none. A
// caption that brings a key of its own (a numbered entry) keeps it, and it counts as taken.
void MarkAccessKeys(const QList<QAction*>& items) {
    QString taken; // lower case
    const auto keyOf = [](const QString& text) -> qsizetype {
        for (qsizetype i = 0; i + 1 < text.size(); ++i)
            if (text.at(i) == QLatin1Char('&')) {
                if (text.at(i + 1) != QLatin1Char('&'))
                    return i + 1;
                ++i; // "&&" is an ampersand shown
            }
        return -1;
    };
    for (QAction* item : items) {
        if (item->isSeparator())
            continue;
        QString text = item->text();
        if (const qsizetype own = keyOf(text); own >= 0) {
            taken += text.at(own).toLower();
            continue;
        }
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar letter = text.at(i);
            if (!letter.isLetter() || taken.contains(letter.toLower()))
                continue;
            taken += letter.toLower();
            text.insert(i, QLatin1Char('&'));
            item->setText(text);
            break;
        }
    }
}

} // namespace

TfrmMain::TfrmMain(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(ProgramName());
    setWindowIcon(ProgramIcon());
    MdiArea = new QMdiArea(this);
    new TFocusKeeper(this);
    setAcceptDrops(true); // for the area and the document windows too, which take no drops
    MdiArea->setBackground(QColor(0x80, 0x80, 0x80));
    setCentralWidget(MdiArea);
    MdiArea->viewport()->installEventFilter(this);

    QMenuBar* mm = menuBar();
    mm->installEventFilter(this); // each menu's items share their shortcuts as they join it
    miFile = mm->addMenu(QStringLiteral("File"));
    miNew = AddItem(miFile, "New...", QKeySequence(Qt::CTRL | Qt::Key_N), &TfrmMain::miNewClick);
    Open1 = AddItem(miFile, "Open...", QKeySequence(Qt::CTRL | Qt::Key_O), &TfrmMain::Open1Click);
    miOpenRecent = miFile->addMenu(QStringLiteral("Open recent"));
    miFile->addSeparator();
    miSave = AddItem(miFile, "Save", QKeySequence(Qt::CTRL | Qt::Key_S), &TfrmMain::miSaveClick);
    miSaveAs = AddItem(miFile, "Save as...", QKeySequence(), &TfrmMain::miSaveAsClick);
    miSaveAll =
        AddItem(miFile, "Save all", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S), &TfrmMain::miSaveAllClick);
    miRevert = AddItem(miFile, "Revert", QKeySequence(), &TfrmMain::miRevertClick);
    miClose = AddItem(miFile, "Close", QKeySequence(Qt::CTRL | Qt::Key_W), &TfrmMain::miCloseClick);
    miClose->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_W), QKeySequence(Qt::CTRL | Qt::Key_F4)});
    miFile->addSeparator();
    miPrint = AddItem(miFile, "Print...", QKeySequence(Qt::CTRL | Qt::Key_P), &TfrmMain::miPrintClick);
    miFile->addSeparator();
    // The desktop's Quit key, which every painting program honours.
    Exit1 = AddItem(miFile, "Exit", QKeySequence(Qt::CTRL | Qt::Key_Q), &TfrmMain::Exit1Click);

    miEdit = mm->addMenu(QStringLiteral("Edit"));
    miUndo = AddItem(miEdit, "Undo", QKeySequence(Qt::CTRL | Qt::Key_Z), &TfrmMain::miUndoClick);
    miRedo = AddItem(miEdit, "Redo", QKeySequence(Qt::CTRL | Qt::Key_Y), &TfrmMain::miRedoClick);
    miEdit->addSeparator();
    miCopy = AddItem(miEdit, "Copy whole image", QKeySequence(Qt::CTRL | Qt::Key_C), &TfrmMain::miCopyClick);
    miPasteNew = AddItem(miEdit, "Paste as new picture", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V),
                         &TfrmMain::miPasteNewClick);
    miErase = AddItem(miEdit, "Erase...", QKeySequence(Qt::SHIFT | Qt::Key_Delete), &TfrmMain::miEraseClick);
    miEdit->addSeparator();
    miResize =
        AddItem(miEdit, "Resize canvas...", QKeySequence(Qt::CTRL | Qt::Key_R), &TfrmMain::miResizeClick);
    const auto addTurn = [this](const char* caption, TTurn turn) {
        QAction* action = miEdit->addAction(QString::fromUtf8(caption));
        connect(action, &QAction::triggered, this, [this, turn] { Guarded([&] { TurnClick(turn); }); });
        return action;
    };
    miRotateClockwise = addTurn("Rotate 90\u00B0 clockwise", tnClockwise);
    miRotateCounterClockwise = addTurn("Rotate 90\u00B0 counter-clockwise", tnCounterClockwise);
    miRotate180 = addTurn("Rotate 180\u00B0", tnHalf);
    miFlipHorizontally = addTurn("Flip horizontally", tnFlipHorizontally);
    miFlipVertically = addTurn("Flip vertically", tnFlipVertically);
    miScale = AddItem(miEdit, "Scale image...", QKeySequence(), &TfrmMain::miScaleClick);

    BuildLayerMenu();

    Filters1 = mm->addMenu(QStringLiteral("Filters"));
    struct TFilterItem {
        QAction** Action;
        const char* Caption;
        Qt::Key Key;
    } filters[] = {{&miInvert, "Invert", Qt::Key_I},
                   {&miGrayscale, "Grayscale", Qt::Key_G},
                   {&miSharpen, "Sharpen", Qt::Key_H},
                   {&miSoften, "Soften", Qt::Key_F}};
    int tag = 0;
    for (const TFilterItem& item : filters) {
        QAction* action = Filters1->addAction(QString::fromUtf8(item.Caption));
        action->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | item.Key));
        action->setData(tag++);
        connect(action, &QAction::triggered, this,
                [this, action] { Guarded([&] { miFilterClick(action->data().toInt()); }); });
        *item.Action = action;
    }

    miView = mm->addMenu(QStringLiteral("View"));
    miFitWindow =
        AddItem(miView, "Fit window", QKeySequence(Qt::CTRL | Qt::Key_0), &TfrmMain::miFitWindowClick);
    miFitWidth = AddItem(miView, "Fit width", QKeySequence(), &TfrmMain::miFitWidthClick);
    // Painters look at a picture turned over to see what their eyes have got used to.
    miMirror = AddItem(miView, "Mirror view", QKeySequence(Qt::Key_M), &TfrmMain::miMirrorClick);
    miMirror->setCheckable(true);
    miView->addSeparator();
    // Ctrl+= is the plus key without Shift; Ctrl++ is the keypad's (its keypad mark is looked
    // past when nothing holds the key with it).
    miZoomIn = AddItem(miView, "Zoom in", QKeySequence(Qt::CTRL | Qt::Key_Equal), &TfrmMain::miZoomInClick);
    miZoomIn->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Equal), QKeySequence(Qt::CTRL | Qt::Key_Plus)});
    miZoomOut =
        AddItem(miView, "Zoom out", QKeySequence(Qt::CTRL | Qt::Key_Minus), &TfrmMain::miZoomOutClick);
    miView->addSeparator();
    const std::pair<const char*, int> zooms[] = {
        {"25%", 25},   {"50%", 50},   {"75%", 75},    {"Actual size (100%)", 100},
        {"150%", 150}, {"400%", 400}, {"1000%", 1000}};
    for (const auto& [caption, percent] : zooms) {
        QAction* action = miView->addAction(QString::fromUtf8(caption));
        action->setData(percent);
        if (percent == 100)
            action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_1));
        connect(action, &QAction::triggered, this,
                [this, action] { Guarded([&] { miZoomClick(action->data().toInt()); }); });
    }

    miWindow = mm->addMenu(QStringLiteral("Window"));
    Cascade1 = AddItem(miWindow, "Cascade", QKeySequence(), &TfrmMain::miCascadeClick);
    ile1 = AddItem(miWindow, "Tile", QKeySequence(), &TfrmMain::miTileClick);
    ArrangeIcons1 = AddItem(miWindow, "Arrange Icons", QKeySequence(), &TfrmMain::miArrangeIconsClick);
    miWindow->addSeparator();
    // Window managers often give the minimised settings window no way back: this is one.
    miBrushSettings =
        AddItem(miWindow, "Brush settings", QKeySequence(Qt::Key_F8), &TfrmMain::miBrushSettingsClick);
    miLargerBrush =
        AddItem(miWindow, "Larger brush", QKeySequence(Qt::Key_BracketRight), &TfrmMain::miLargerBrushClick);
    miSmallerBrush =
        AddItem(miWindow, "Smaller brush", QKeySequence(Qt::Key_BracketLeft), &TfrmMain::miSmallerBrushClick);
    miEraser = AddItem(miWindow, "Eraser", QKeySequence(Qt::Key_E), &TfrmMain::miEraserClick);
    miEraser->setCheckable(true);

    Help1 = mm->addMenu(QStringLiteral("Help"));
    Contents1 = AddItem(Help1, "Contents", QKeySequence(Qt::Key_F1), &TfrmMain::Contents1Click);
    Help1->addSeparator();
    About1 = AddItem(Help1, "About...", QKeySequence(), &TfrmMain::About1Click);

    // Alt and a letter opens a menu, a letter then chooses in it.
    MarkAccessKeys(mm->actions());
    for (QAction* menu : mm->actions())
        if (menu->menu())
            MarkAccessKeys(menu->menu()->actions());
    // F10 drops the File menu down, with its first item chosen, from any window of the program
    // that no modal dialog holds back: the settings window and the documents as well as the frame.
    auto* menuKey = new QAction(this);
    menuKey->setShortcut(QKeySequence(Qt::Key_F10));
    menuKey->setShortcutContext(Qt::ApplicationShortcut);
    menuKey->installEventFilter(this); // none while a pop-up is open, as for the menus' own keys
    addAction(menuKey);
    connect(menuKey, &QAction::triggered, this, [this] {
        menuBar()->setActiveAction(miFile->menuAction());
        if (miFile->isVisible() && !miFile->actions().isEmpty())
            miFile->setActiveAction(miFile->actions().first());
    });

    // Menus bring their items up to date as they open, and give every item back its shortcut as
    // they close: the command itself then checks, so a shortcut of an item that would be disabled
    // does nothing.
    connect(miFile, &QMenu::aboutToShow, this, [this] { miFileClick(); });
    connect(miEdit, &QMenu::aboutToShow, this, [this] { miEditClick(); });
    connect(Filters1, &QMenu::aboutToShow, this, [this] { Filters1Click(); });
    connect(miView, &QMenu::aboutToShow, this, [this] {
        const TfrmDoc* doc = ActiveDoc();
        miMirror->setChecked(doc && doc->Mirrored());
    });
    connect(miWindow, &QMenu::aboutToShow, this, [this] { BuildWindowList(); });
    for (QMenu* menu : {miFile, miEdit, Filters1})
        connect(menu, &QMenu::aboutToHide, this, [this, menu] { EnableAll(menu); });

    new TFramePlacer(this, [this] { FormCreate(); });
    Recovery = std::make_unique<TRecovery>([this] { return Documents(); }, [this] { return NewDocWindow(); });
    frmMain = this;
}

TfrmMain::~TfrmMain() {
    if (frmMain == this)
        frmMain = nullptr;
    // Before the documents: the Layers window follows the active one, and would be told as each goes.
    delete LayersWindow;
    LayersWindow = nullptr;
}

QAction* TfrmMain::AddItem(QMenu* menu, const char* caption, const QKeySequence& shortcut,
                           void (TfrmMain::*handler)()) {
    QAction* action = menu->addAction(QString::fromUtf8(caption));
    action->setShortcut(shortcut);
    connect(action, &QAction::triggered, this, [this, handler] { Guarded([&] { (this->*handler)(); }); });
    return action;
}

// Left 5, top 5, the screen less 10 each way, for the outer window: title bar and borders included.
void TfrmMain::FormCreate() {
    const QScreen* screen = this->screen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    const QMargins frame = FrameMargins(this);
    move(5, 5);
    resize(area.width() - 10 - frame.left() - frame.right(),
           area.height() - 10 - frame.top() - frame.bottom());
}

void TfrmMain::EnableAll(QMenu* menu) {
    for (QAction* action : menu->actions())
        action->setEnabled(true);
}

// A menu's keys win wherever the painter is, as desktop menus do: in the settings window, in a
// number field (which leaves such keys alone), in whatever window of the program no modal dialog
// holds back (Qt's shortcut map leaves those out). Every item gets its application-wide shortcut
// as it joins a menu, so an item added later is covered as well.
void TfrmMain::ShareShortcuts(QAction* action) {
    action->setShortcutContext(Qt::ApplicationShortcut);
    action->installEventFilter(this); // for the pop-up check in eventFilter
    if (QMenu* menu = action->menu()) {
        menu->installEventFilter(this);
        for (QAction* item : menu->actions())
            ShareShortcuts(item);
    }
}

// ---- The active document ----------------------------------------------------------------------

TfrmDoc* TfrmMain::ActiveDoc() const {
    // currentSubWindow, not activeSubWindow: the latter is empty while another program has the
    // focus.
    QMdiSubWindow* sub = MdiArea->currentSubWindow();
    return sub ? dynamic_cast<TfrmDoc*>(sub->widget()) : nullptr;
}

QList<TfrmDoc*> TfrmMain::Documents() const {
    QList<TfrmDoc*> docs;
    const QList<QMdiSubWindow*> subs = MdiArea->subWindowList(QMdiArea::ActivationHistoryOrder);
    for (auto it = subs.rbegin(); it != subs.rend(); ++it)
        if (auto* doc = dynamic_cast<TfrmDoc*>((*it)->widget()))
            docs << doc;
    return docs;
}

bool TfrmMain::CanUndo() const {
    return ActiveDoc() && ActiveDoc()->FHistory.UndoCount() > 0;
}
bool TfrmMain::CanRedo() const {
    return ActiveDoc() && ActiveDoc()->FHistory.RedoCount() > 0;
}
bool TfrmMain::CanRevert() const {
    return ActiveDoc() && !ActiveDoc()->FFileName.isEmpty();
}

void TfrmMain::miFileClick() {
    BuildRecentMenu();
    const bool doc = ActiveDoc() != nullptr;
    miSave->setEnabled(doc);
    miSaveAs->setEnabled(doc);
    miPrint->setEnabled(doc);
    miSaveAll->setEnabled(!MdiArea->subWindowList().isEmpty());
    miRevert->setEnabled(CanRevert());
    miClose->setEnabled(doc);
}

void TfrmMain::miEditClick() {
    const bool doc = ActiveDoc() != nullptr;
    miUndo->setEnabled(CanUndo());
    miRedo->setEnabled(CanRedo());
    miCopy->setEnabled(doc);
    miPasteNew->setEnabled(ClipboardHasImage());
    miErase->setEnabled(doc);
    miResize->setEnabled(doc);
    for (QAction* turn : {miRotateClockwise, miRotateCounterClockwise, miRotate180, miFlipHorizontally,
                          miFlipVertically, miScale})
        turn->setEnabled(doc);
}

void TfrmMain::Filters1Click() {
    for (QAction* action : Filters1->actions())
        action->setEnabled(ActiveDoc() != nullptr);
}

// ---- Document windows -------------------------------------------------------------------------

TfrmDoc* TfrmMain::NewDocWindow() {
    auto* doc = new TfrmDoc;
    QMdiSubWindow* sub = MdiArea->addSubWindow(doc);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->setWindowIcon(ProgramIcon()); // else the style's stock icon, not the application's
    PlaceDocWindow(doc);
    sub->show();
    // The frame's Close owns Ctrl+W and Ctrl+F4: the sub-window's own menu keeps its items but
    // no keys, as two owners of one key would fire neither.
    for (QAction* action : sub->systemMenu()->actions())
        action->setShortcuts({});
    // The zoom field offers the View menu on a right click.
    doc->neZoom->setContextMenuPolicy(Qt::NoContextMenu);
    doc->neZoom->installEventFilter(this);
    return doc;
}

TfrmDoc* TfrmMain::NewDocWindow(TBitmap& canvas) {
    return NewDocWindow([&](TfrmDoc& doc) { doc.TakeCanvas(canvas); });
}

TfrmDoc* TfrmMain::NewDocWindow(const std::function<void(TfrmDoc&)>& fill) {
    QMdiSubWindow* previous = MdiArea->currentSubWindow();
    const bool previousMaximized = previous && previous->isMaximized();
    TfrmDoc* doc = NewDocWindow();
    try {
        fill(*doc);
    } catch (...) {
        // No blank window, nor one bearing the name of a file that could not be read.
        QWidget* window = doc->parentWidget();
        MdiArea->removeSubWindow(window);
        delete window;
        if (previous) {
            MdiArea->setActiveSubWindow(previous);
            if (previousMaximized)
                previous->showMaximized();
        }
        throw;
    }
    return doc;
}

// Below and beside the settings window, left of the Layers window, walking down the diagonal in steps of 20
// until no other window of the program stands within 10 pixels of the spot (positions compared as stored).
// Only the spots that keep the whole window inside the area are walked, so that its zoom field and scroll
// bars show; when every one of them is taken, the first.
void TfrmMain::PlaceDocWindow(TfrmDoc* doc) {
    QWidget* window = doc->parentWidget() ? doc->parentWidget() : doc;
    const int settingsWidth = frmSettings ? frmSettings->frameGeometry().width() : 0;
    const int settingsLeft = frmSettings ? frmSettings->frameGeometry().x() : 0;
    const QSize area = MdiArea->viewport()->size();
    // The Layers window, at the area's right, keeps its width free.
    const int layersWidth =
        LayersWindow && LayersWindow->isVisible() ? LayersWindow->frameGeometry().width() : 0;
    const int width = std::max(area.width() - settingsWidth - layersWidth - 50, 100);
    const int height = std::max(area.height() - 50, 100);
    const int screenWidth = screen() ? screen()->geometry().width() : 0;
    const int top = 25;
    const int left = settingsLeft < screenWidth / 2 ? settingsWidth + 25 : 25;

    // The program's own windows; Qt's pop-ups, tool tips and dialogs do not count.
    QList<const QWidget*> forms = {this,     frmSettings, LayersWindow, frmPaint, frmResizeCanvas,
                                   frmPrint, frmSplash};
    for (QMdiSubWindow* sub : MdiArea->subWindowList())
        forms << sub;
    auto near = [&](int x, int y) {
        return std::any_of(forms.begin(), forms.end(), [&](const QWidget* w) {
            return w && w != window && w != doc && std::abs(w->x() - x) < 10 && std::abs(w->y() - y) < 10;
        });
    };
    // Down the diagonal, 20 pixels a step, to the first spot no window of the program holds. A
    // window that would reach past the area's right or bottom edge there shrinks to fit, down to
    // MinDocSize, so the walk goes on as far as the area allows (ten windows and more on any usual
    // screen), each with its title bar in sight; past the last spot it starts again.
    const auto fits = [&](int k) {
        return area.width() - (left + 20 * k) >= MinDocSize.width() &&
               area.height() - (top + 20 * k) >= MinDocSize.height();
    };
    int last = 0;
    while (fits(last + 1))
        ++last;
    int k = 0;
    while (k <= last && near(left + 20 * k, top + 20 * k))
        ++k;
    if (k > last)
        k = 0;
    const int x = left + 20 * k, y = top + 20 * k;
    window->setGeometry(x, y, std::min(width, std::max(area.width() - x, MinDocSize.width())),
                        std::min(height, std::max(area.height() - y, MinDocSize.height())));
}

QColorDialog* TfrmMain::MakeColorDialog() {
    auto* dialog = new QColorDialog(Qt::black, this);
    dialog->setOption(QColorDialog::DontUseNativeDialog);
    return dialog;
}

TPreviewFileDialog* TfrmMain::MakeOpenDialog() {
    auto* dialog = new TPreviewFileDialog(this);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilters(OpenFilters);
    return dialog;
}

int TfrmMain::OpenKind(int filterIndex, const QString& fileName) {
    if (filterIndex == 3)
        return ikBmp;
    if (filterIndex == 4)
        return ikJpeg;
    if (filterIndex == 5)
        return ikPng;
    return ImageKindOfName(fileName);
}

// The kind the dialog's entry or the name gives is only a guess: the document reads the kind from
// the file's first bytes (LoadImage), and a file of a known kind opens under any name.
void TfrmMain::OpenFile(const QString& fileName, int filterIndex) {
    // One window for one file: a second could later overwrite the first's changes.
    if (TfrmDoc* open = DocumentOf(fileName)) {
        open->BringToFront();
        return;
    }
    // A name that is there but is no regular file (a FIFO would keep the program waiting for a
    // writer) is refused as it stands; the kind comes from the same open file's first bytes.
    const TFileReader file(fileName);
    if (file.NotRegular())
        ReadError(fileName, file.Reason());
    const int sniffed = SniffImageKind(file);
    const int kind = sniffed != 0 ? sniffed : OpenKind(filterIndex, fileName);
    if (kind == 0) {
        ShowMessage(this, QStringLiteral("Unknown image format."));
        return;
    }
    TfrmDoc* doc = NewDocWindow([&](TfrmDoc& made) {
        made.SetFileName(fileName);
        made.FFileKind = TImageKind(kind);
        made.LoadImage();
    });
    RememberPictureFolder(fileName);
    RecentPictures().Add(fileName);
    doc->pb->update();
}

// ---- File -------------------------------------------------------------------------------------

void TfrmMain::miNewClick() {
    frmResizeCanvas->setWindowTitle(QStringLiteral("New Painting"));
    if (frmResizeCanvas->exec() != QDialog::Accepted)
        return;
    // The canvas first: one that cannot be made raises before any window opens.
    TBitmap canvas(NearestInt(frmResizeCanvas->neWidth->GetValue()),
                   NearestInt(frmResizeCanvas->neHeight->GetValue()));
    FillBitmap(canvas, 0xFFFFFF);
    NewDocWindow(canvas);
}

void TfrmMain::Open1Click() {
    // In the folder of the last picture opened or saved, with no name filled in.
    opd->setDirectory(PictureFolder());
    if (auto* name = opd->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        name->clear();
    if (opd->exec() != QDialog::Accepted || opd->selectedFiles().isEmpty())
        return;
    OpenFile(opd->selectedFiles().first(), int(OpenFilters.indexOf(opd->selectedNameFilter())) + 1);
}

void TfrmMain::miSaveClick() {
    if (TfrmDoc* doc = ActiveDoc())
        doc->SaveImage(false);
}

void TfrmMain::miSaveAsClick() {
    if (TfrmDoc* doc = ActiveDoc())
        doc->SaveImage(true);
}

void TfrmMain::miSaveAllClick() {
    const QList<TfrmDoc*> docs = Documents(); // the count is taken once
    for (TfrmDoc* doc : docs)
        doc->EndStroke();
    for (TfrmDoc* doc : docs)
        if (!doc->SaveImage(false))
            return;
}

// Like a fresh load, the reverted canvas is the file's: no unsaved changes.
void TfrmMain::miRevertClick() {
    if (!CanRevert())
        return;
    TfrmDoc* doc = ActiveDoc();
    // The revert itself can be undone.
    bool read = false;
    const bool reverted = doc->ChangeWholeCanvas(
        {},
        [&](const TBitmap& canvas, TBitmap& changed) {
            read = doc->ReadImageFile(changed);
            if (!read)
                changed.Assign(canvas); // a kind that cannot be read: the canvas stays
        },
        // The file holds the picture as it was shown: the layers go with the rest of the changes
        // (their ids stay taken, for the steps that name them).
        [&](TLayerStack& layers) {
            if (!read)
                return;
            layers.Nodes().clear();
            layers.SetActive(BackgroundId);
            layers.BackgroundVisible = true;
        },
        false);
    if (reverted)
        doc->pb->update();
}

void TfrmMain::miCloseClick() {
    if (TfrmDoc* doc = ActiveDoc())
        (doc->parentWidget() ? doc->parentWidget() : doc)->close();
}

// A grey footer field is the placeholder: no footer.
void TfrmMain::miPrintClick() {
    TfrmDoc* doc = ActiveDoc();
    if (!doc)
        return;
    if (!doc->PrepareCommand([] { return frmPrint->exec() == QDialog::Accepted; }))
        return;
    doc->PrintImage(frmPrint->Footer(), frmPrint->neDpi->GetValue());
}

void TfrmMain::Exit1Click() {
    close();
}

void TfrmMain::closeEvent(QCloseEvent* event) {
    const QList<TfrmDoc*> docs = Documents();
    for (TfrmDoc* doc : docs)
        if (!doc->FormCloseQuery()) {
            event->ignore();
            return;
        }
    // Every document agreed: a normal exit, which leaves no recovery copies behind. None is asked
    // again.
    if (Recovery)
        Recovery->EndOfRun();
    for (TfrmDoc* doc : docs) {
        doc->FModified = false;
        if (QWidget* window = doc->parentWidget())
            window->close();
    }
    event->accept();
    if (OnClosed)
        OnClosed();
}

// ---- Edit -------------------------------------------------------------------------------------

// Every command that reads or changes a canvas first lets the document paint the dabs still
// queued (FinishDabs), so that it acts on the whole stroke; a command with a dialog ends the
// stroke, runs the dialog and waits once it is confirmed (PrepareCommand). Every change to the canvas marks
// the document modified, Undo and Redo included: the picture on screen is then no longer the one saved.

void TfrmMain::miUndoClick() {
    // A drag of the layer's opacity becomes its step first, so that this one takes it back.
    if (LayersWindow)
        LayersWindow->EndOpacityDrag();
    TfrmDoc* doc = ActiveDoc();
    if (!doc || !doc->FinishDabs() || !CanUndo())
        return;
    doc->Undo();
    doc->SetModified(true);
    // The Layers window shows the settings Undo brought back at once, before the next key.
    if (LayersWindow)
        LayersWindow->Refresh();
}

void TfrmMain::miRedoClick() {
    // A drag of the layer's opacity becomes its step first (and the list to redo is emptied).
    if (LayersWindow)
        LayersWindow->EndOpacityDrag();
    TfrmDoc* doc = ActiveDoc();
    if (!doc || !doc->FinishDabs() || !CanRedo())
        return;
    doc->Redo();
    doc->SetModified(true);
    if (LayersWindow)
        LayersWindow->Refresh();
}

void TfrmMain::miCopyClick() {
    TfrmDoc* doc = ActiveDoc();
    TBitmap flat;
    if (doc && doc->FinishDabs())
        QGuiApplication::clipboard()->setImage(BitmapToImage(doc->PictureAsShown(flat)));
}

// On a layer, Erase fills the canvas's part of it with the colour, opaque; the fill colour, which
// new canvas and the eraser take, stays the background's.
void TfrmMain::miEraseClick() {
    TfrmDoc* doc = ActiveDoc();
    if (!doc)
        return;
    if (doc->FPicture.Layers().Active() != BackgroundId) {
        doc->ChangeActiveLayer(
            [&] { return cd->exec() == QDialog::Accepted; },
            [&](const TLayerNode&) {
                const TColor c = QColorToTColor(cd->selectedColor());
                const TRgba pixel{std::uint8_t(c >> 16), std::uint8_t(c >> 8), std::uint8_t(c), 255};
                return FilledLayer(doc->FImage.Width(), doc->FImage.Height(), pixel);
            });
        return;
    }
    if (const QString refusal = doc->RefusalOfActive(); !refusal.isEmpty()) {
        ShowMessage(doc, refusal);
        return;
    }
    TColor colour = 0;
    const bool erased = doc->ChangeWholeCanvas([&] { return cd->exec() == QDialog::Accepted; },
                                               [&](const TBitmap& canvas, TBitmap& changed) {
                                                   colour = QColorToTColor(cd->selectedColor());
                                                   changed.SetPixelFormat(pf24bit);
                                                   changed.SetSize(canvas.Width(), canvas.Height());
                                                   FillBitmap(changed, colour);
                                               });
    if (erased)
        doc->FFillColor = colour;
}

void TfrmMain::miResizeClick() {
    TfrmDoc* doc = ActiveDoc();
    if (!doc)
        return;
    frmResizeCanvas->setWindowTitle(QStringLiteral("Resize canvas"));
    doc->ChangeWholeCanvas([] { return frmResizeCanvas->exec() == QDialog::Accepted; },
                           [&](const TBitmap& canvas, TBitmap& resized) {
                               resized.Assign(canvas);
                               ResizeBitmap(resized, NearestInt(frmResizeCanvas->neWidth->GetValue()),
                                            NearestInt(frmResizeCanvas->neHeight->GetValue()),
                                            doc->FFillColor);
                           },
                           // The canvas keeps its top-left corner: every layer keeps its pixels and offset,
                           // and is transparent over the new area wherever it holds nothing there.
                           TPicture::TLayersChange([](TLayerStack&) {}));
}

// The filter works on a copy: one that fails part-way leaves the canvas as it was. With a layer
// active it works on that layer's pixels.
void TfrmMain::miFilterClick(int tag) {
    TfrmDoc* doc = ActiveDoc();
    if (!doc || tag < 0 || tag > 3)
        return;
    if (doc->FPicture.Layers().Active() != BackgroundId) {
        doc->ChangeActiveLayer({}, [&](const TLayerNode& layer) {
            TBusyCursor busy;
            return FilterLayer(*layer.Pixels, tag == 0   ? lfInvert
                                              : tag == 1 ? lfGrayscale
                                              : tag == 2 ? lfSharpen
                                                         : lfSoften);
        });
        return;
    }
    if (const QString refusal = doc->RefusalOfActive(); !refusal.isEmpty()) {
        ShowMessage(doc, refusal);
        return;
    }
    doc->ChangeWholeCanvas({}, [&](const TBitmap& canvas, TBitmap& filtered) {
        TBusyCursor busy;
        filtered.Assign(canvas);
        switch (tag) {
        case 0:
            InvertImage(filtered);
            break;
        case 1:
            GrayscaleImage(filtered);
            break;
        case 2:
            NeighbourhoodFilter(filtered, 0);
            break;
        default:
            NeighbourhoodFilter(filtered, 1);
            break;
        }
    });
}

// ---- View -------------------------------------------------------------------------------------

void TfrmMain::miZoomClick(int tag) {
    if (TfrmDoc* doc = ActiveDoc())
        doc->SetZoom(tag / 100.0);
}

void TfrmMain::miZoomInClick() {
    if (TfrmDoc* doc = ActiveDoc())
        doc->SetZoom(doc->GetZoom() * 1.8);
}

void TfrmMain::miZoomOutClick() {
    if (TfrmDoc* doc = ActiveDoc())
        doc->SetZoom(doc->GetZoom() / 1.8);
}

namespace {

// The largest whole percent at which size canvas pixels fit in room view pixels: the nearest
// percent could be up to half a percent too large, and the canvas's edges would then lie under
// the view's margin, out of sight.
double FitZoom(int room, int size) {
    return std::max<long long>(1, std::max(room, 0) * 100LL / std::max(size, 1)) / 100.0;
}

} // namespace

void TfrmMain::miFitWindowClick() {
    TfrmDoc* doc = ActiveDoc();
    if (!doc)
        return;
    doc->SetScrollX(0);
    doc->SetScrollY(0);
    // The canvas fills the view but for the margin on each side (ViewMargin).
    doc->SetZoom(std::min(FitZoom(doc->pb->width() - 2 * ViewMargin, doc->FImage.Width()),
                          FitZoom(doc->pb->height() - 2 * ViewMargin, doc->FImage.Height())));
}

void TfrmMain::miFitWidthClick() {
    TfrmDoc* doc = ActiveDoc();
    if (!doc)
        return;
    doc->SetScrollX(0);
    doc->SetZoom(FitZoom(doc->pb->width() - 2 * ViewMargin, doc->FImage.Width()));
}

void TfrmMain::miMirrorClick() {
    TfrmDoc* doc = ActiveDoc();
    if (doc)
        doc->SetMirrored(!doc->Mirrored());
    miMirror->setChecked(doc && doc->Mirrored());
}

// ---- Window -----------------------------------------------------------------------------------

// The part of the area that the settings window leaves clear: where that window sits over the
// frame's left edge, the area right of it; and, where the Layers window stands over the area's
// right half, the area left of it.
QRect TfrmMain::ClearArea() const {
    QRect area = MdiArea->viewport()->rect();
    const QRect onScreen(MdiArea->viewport()->mapToGlobal(QPoint(0, 0)), area.size());
    if (LayersWindow && LayersWindow->isVisible() && !LayersWindow->isMinimized()) {
        const QRect layers = LayersWindow->frameGeometry();
        if (layers.intersects(onScreen) && layers.left() > onScreen.center().x())
            area.setRight(std::max(layers.left() - 1 - onScreen.left(), area.left()));
    }
    if (!frmSettings || !frmSettings->isVisible() || frmSettings->isMinimized())
        return area;
    const QRect settings = frmSettings->frameGeometry();
    const int edge = frameGeometry().left();
    if (settings.left() <= edge && settings.right() >= edge && settings.intersects(onScreen))
        area.setLeft(std::min(settings.right() + 1 - onScreen.left(), area.right()));
    return area;
}

// Each window a step down and right of the one before, two thirds of the clear area in size; the
// steps start again at its top left before a window would reach past its right or bottom edge.
void TfrmMain::miCascadeClick() {
    const QRect area = ClearArea();
    const QSize size(std::max(area.width() * 2 / 3, MinDocSize.width()),
                     std::max(area.height() * 2 / 3, MinDocSize.height()));
    const int step = 24;
    const int steps =
        1 + std::max(0, std::min(area.width() - size.width(), area.height() - size.height()) / step);
    int k = 0;
    for (QMdiSubWindow* sub : MdiArea->subWindowList()) {
        if (sub->isMinimized())
            continue;
        sub->showNormal();
        sub->setGeometry(QRect(area.topLeft() + QPoint(step, step) * (k % steps), size));
        sub->raise();
        ++k;
    }
}

// Horizontal strips across the clear area, one above the other; when the strips would be lower than
// a window can be, they overlap evenly instead.
void TfrmMain::miTileClick() {
    QList<QMdiSubWindow*> subs;
    for (QMdiSubWindow* sub : MdiArea->subWindowList())
        if (!sub->isMinimized())
            subs << sub;
    if (subs.isEmpty())
        return;
    const QRect area = ClearArea();
    const int count = int(subs.size());
    int lowest = 0;
    for (QMdiSubWindow* sub : subs)
        lowest = std::max(lowest, sub->minimumSizeHint().height());
    const int height = std::max(area.height() / count, std::min(lowest, area.height()));
    for (int i = 0; i < count; ++i) {
        const int top = height * count <= area.height() || count == 1
                            ? i * height
                            : i * (area.height() - height) / (count - 1);
        subs[i]->showNormal();
        subs[i]->setGeometry(area.left(), area.top() + top, area.width(), height);
    }
}

// The minimised windows in a row along the bottom.
void TfrmMain::miArrangeIconsClick() {
    const QSize area = MdiArea->viewport()->size();
    int x = 0;
    for (QMdiSubWindow* sub : MdiArea->subWindowList()) {
        if (!sub->isMinimized())
            continue;
        sub->move(x, area.height() - sub->height());
        x += sub->width();
    }
}

void TfrmMain::miBrushSettingsClick() {
    if (frmSettings)
        frmSettings->BringBack();
}

void TfrmMain::miLargerBrushClick() {
    StepBrushSize(true);
}

void TfrmMain::miSmallerBrushClick() {
    StepBrushSize(false);
}

void TfrmMain::miEraserClick() {
    if (frmSettings)
        frmSettings->cbEraser->toggle();
    miEraser->setChecked(frmSettings && frmSettings->cbEraser->isChecked());
    for (TfrmDoc* doc : Documents())
        doc->TipChanged(); // the outline under the pointer shows at once what a stroke would do
}

void TfrmMain::StepBrushSize(bool larger) {
    if (!frmSettings)
        return;
    frmSettings->StepTipSize(larger);
    for (TfrmDoc* doc : Documents())
        doc->TipChanged();
}

void TfrmMain::BuildWindowList() {
    const QList<QAction*> items = miWindow->actions();
    miEraser->setChecked(frmSettings && frmSettings->cbEraser->isChecked());
    const int fixed = int(items.indexOf(miEraser)) + 1; // the list follows the menu's own items
    for (QAction* action : items.mid(fixed)) {
        miWindow->removeAction(action);
        action->deleteLater();
    }
    const QList<QMdiSubWindow*> subs = MdiArea->subWindowList();
    if (subs.isEmpty())
        return;
    miWindow->addSeparator();
    int number = 1;
    for (QMdiSubWindow* sub : subs) {
        const auto* doc = dynamic_cast<const TfrmDoc*>(sub->widget());
        // An ampersand in a name is shown, not taken for a key.
        QString caption = doc ? doc->Caption() : sub->windowTitle();
        QAction* action = miWindow->addAction(QStringLiteral("&%1 %2").arg(number++).arg(
            caption.replace(QLatin1Char('&'), QStringLiteral("&&"))));
        action->setCheckable(true);
        action->setChecked(sub == MdiArea->currentSubWindow());
        connect(action, &QAction::triggered, this, [this, sub] { MdiArea->setActiveSubWindow(sub); });
    }
}

// ---- Help -------------------------------------------------------------------------------------

void TfrmMain::Contents1Click() {
    OpenHelpPage(AppDir() + QStringLiteral("Help/help.html"), this);
}

void TfrmMain::About1Click() {
    OpenHelpPage(AppDir() + QStringLiteral("Help/about.html"), this);
}

// ---- Menu items, keys under a pop-up, the pointer on the empty area and on a zoom field -------

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ActionAdded &&
        (qobject_cast<QMenuBar*>(watched) || qobject_cast<QMenu*>(watched)))
        ShareShortcuts(static_cast<QActionEvent*>(event)->action());
    // While a pop-up menu is open its keys are its own: no command runs underneath it.
    if (event->type() == QEvent::Shortcut && qobject_cast<QAction*>(watched) &&
        QApplication::activePopupWidget())
        return true;
    const bool press = event->type() == QEvent::MouseButtonPress;
    const bool doubleClick = event->type() == QEvent::MouseButtonDblClick;
    if (press || doubleClick) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (watched == MdiArea->viewport()) {
            if (press && mouse->button() == Qt::RightButton) {
                miFile->popup(mouse->globalPosition().toPoint());
                return true;
            }
            if (doubleClick && mouse->button() == Qt::LeftButton) {
                Guarded([this] { miNewClick(); });
                return true;
            }
        } else if (press && mouse->button() == Qt::RightButton && dynamic_cast<TNumberEdit*>(watched)) {
            // The zoom field's View menu, for the document the field belongs to.
            for (QMdiSubWindow* sub : MdiArea->subWindowList())
                if (sub->isAncestorOf(static_cast<QWidget*>(watched)))
                    MdiArea->setActiveSubWindow(sub);
            miView->popup(mouse->globalPosition().toPoint());
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

} // namespace ptv
