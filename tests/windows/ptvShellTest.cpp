// The file dialogs every window shares: no pop-up left behind, the typed name kept, the folder the
// picture dialogs start in, and the Open dialog's preview.
#include "ptvShell.h"
#include "ptvImageFiles.h"
#include "ptvPreviewDialog.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "../controls/QtTestSupport.h"

using namespace ptv;

namespace {

struct TFileDialogFixture : testing::Test {
    QTemporaryDir Folder;

    QString Path(const char* name) const { return Folder.filePath(QString::fromLatin1(name)); }
    void Touch(const char* name) const {
        QFile file(Path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    static QLineEdit* NameField(QFileDialog& dialog) {
        return dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    }
    // The dialog reads its folder in the background: the list shows the files once it has.
    static bool Listed(QFileDialog& dialog, int files) {
        auto* list = dialog.findChild<QAbstractItemView*>(QStringLiteral("listView"));
        return list && list->model() && list->model()->rowCount(list->rootIndex()) >= files;
    }
    static bool PopupShown(QFileDialog& dialog) {
        for (QCompleter* completer : dialog.findChildren<QCompleter*>())
            if (completer->popup() && completer->popup()->isVisible())
                return true;
        return false;
    }
};

} // namespace

// Typing a name lets the completion pop-up come up; Enter takes the name, and neither the pop-up
// nor its grab of the pointer stays behind, whatever kind of dialog it was.
TEST_F(TFileDialogFixture, NoCompletionPopupOutlivesTheDialog) {
    Touch("alpha.bps");
    Touch("alps.bps");
    std::unique_ptr<QFileDialog> dialogs[] = {
        std::unique_ptr<QFileDialog>(
            MakeFileDialog(nullptr, QStringLiteral("Brush Presets (*.bps)"), fdOpenExisting)),
        std::unique_ptr<QFileDialog>(
            MakeFileDialog(nullptr, QStringLiteral("Paint files (*.bps)"), fdOpenAny)),
        std::make_unique<TPreviewFileDialog>(),
    };
    for (auto& dialog : dialogs) {
        dialog->setDirectory(Folder.path());
        bool popupCame = false;
        const int result = RunModal(*dialog, [&] {
            QLineEdit* name = NameField(*dialog);
            ASSERT_NE(name, nullptr);
            ASSERT_TRUE(QTest::qWaitFor([&] { return Listed(*dialog, 2); }, 5000));
            name->setFocus();
            QTest::keyClicks(name, QStringLiteral("alpha.bps"));
            // The pop-up as typing brings it up, then Enter on the name.
            if (!PopupShown(*dialog) && name->completer())
                name->completer()->complete();
            popupCame = QTest::qWaitFor([&] { return PopupShown(*dialog); }, 5000);
            static_cast<QDialog*>(dialog.get())->accept();
        });
        EXPECT_TRUE(popupCame) << "the test needs the pop-up to come up";
        EXPECT_EQ(result, int(QDialog::Accepted));
        EXPECT_EQ(dialog->selectedFiles().value(0), Path("alpha.bps"));
        EXPECT_FALSE(PopupShown(*dialog));
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "a pop-up still holds the pointer";
    }
}

// Changing the filter of a save dialog leaves the typed name as it is: the format follows the
// entry, the name is the painter's.
TEST_F(TFileDialogFixture, ASaveDialogKeepsTheTypedName) {
    QFileDialog dialog;
    PrepareFileDialog(&dialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(
        {QStringLiteral("Bitmaps (*.bmp)"), QStringLiteral("JPEG Files (*.jpg *.jpeg *.jpe)")});
    dialog.selectNameFilter(dialog.nameFilters().at(1));
    dialog.setDirectory(Folder.path());
    const int result = RunModal(dialog, [&] {
        QLineEdit* name = NameField(dialog);
        name->setFocus();
        QTest::keyClicks(name, QStringLiteral("photo.jpg"));
        auto* filters = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        filters->setFocus();
        QTest::keyClick(filters, Qt::Key_Up); // to "Bitmaps (*.bmp)"
        EXPECT_EQ(dialog.selectedNameFilter(), dialog.nameFilters().at(0));
        EXPECT_EQ(name->text(), "photo.jpg");
        static_cast<QDialog&>(dialog).accept();
    });
    EXPECT_EQ(result, int(QDialog::Accepted));
    EXPECT_EQ(dialog.selectedFiles().value(0), Path("photo.jpg"));
}

TEST(PictureFolder, TheLastPictureOpenedOrSavedElsePicturesElseHome) {
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    const QString first = QDir(pictures).exists() ? pictures : QDir::homePath();
    RememberPictureFolder(QStringLiteral("/no/such/folder/at/all/x.bmp"));
    EXPECT_EQ(PictureFolder(), first) << "a folder that has gone is not offered";
    QTemporaryDir folder;
    RememberPictureFolder(folder.filePath(QStringLiteral("sea.jpg")));
    EXPECT_EQ(PictureFolder(), folder.path());
}

// The Open dialog shows a thumbnail of the selected picture with its size in the file and its
// kind as its first bytes tell (a JPEG read at a reduced scale included), and nothing for a file
// that is none. It opens large enough for the list and the preview, as far as the screen allows.
TEST_F(TFileDialogFixture, TheOpenDialogPreviewsTheSelectedPicture) {
    TBitmap picture(400, 300);
    FillBitmap(picture, 0x0000FF);
    SaveBmp(Path("red.bmp"), picture);
    SaveJpeg(Path("red.jpg"), picture);
    SavePng(Path("png named.bmp"), picture);
    TBitmap big(1600, 1200);
    FillBitmap(big, 0x00FF00);
    SaveJpeg(Path("big.jpg"), big);
    Touch("broken.bmp");
    TPreviewFileDialog dialog;
    dialog.setDirectory(Folder.path());
    dialog.show();
    const QSize room = QGuiApplication::primaryScreen()->availableGeometry().size() * 9 / 10;
    EXPECT_GE(dialog.width(), std::min(960, room.width()));
    EXPECT_GE(dialog.height(), std::min(600, room.height()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Listed(dialog, 5); }, 5000));
    struct Case {
        const char* name;
        QSize shown;
        const char* info;
    } cases[] = {{"red.bmp", {200, 150}, "400 \u00D7 300 pixels, BMP"},
                 {"broken.bmp", {}, ""},
                 {"red.jpg", {200, 150}, "400 \u00D7 300 pixels, JPEG"},
                 {"big.jpg", {200, 150}, "1600 \u00D7 1200 pixels, JPEG"},
                 {"png named.bmp", {200, 150}, "400 \u00D7 300 pixels, PNG"}};
    auto* list = dialog.findChild<QAbstractItemView*>(QStringLiteral("listView"));
    for (const Case& c : cases) {
        // Pointed at in the list, as a click does.
        const QModelIndex root = list->rootIndex();
        QModelIndex item;
        for (int row = 0; row < list->model()->rowCount(root); ++row)
            if (list->model()->index(row, 0, root).data().toString() == QLatin1String(c.name))
                item = list->model()->index(row, 0, root);
        ASSERT_TRUE(item.isValid()) << c.name;
        list->setCurrentIndex(item);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return c.shown.isEmpty() ? dialog.Preview->pixmap().isNull()
                                         : !dialog.Preview->pixmap().isNull();
            },
            5000))
            << c.name;
        if (!c.shown.isEmpty()) {
            EXPECT_EQ(dialog.Preview->pixmap().size(), c.shown) << c.name;
        }
        EXPECT_EQ(dialog.PreviewInfo->text(), QString::fromUtf8(c.info)) << c.name;
    }
    EXPECT_TRUE(dialog.Preview->isVisible());
    // A name typed in the field shows its picture too.
    QLineEdit* name = NameField(dialog);
    name->setFocus();
    name->selectAll();
    QTest::keyClicks(name, QStringLiteral("broken.bmp"));
    EXPECT_TRUE(dialog.Preview->pixmap().isNull());
    name->selectAll();
    QTest::keyClicks(name, QStringLiteral("red.bmp"));
    EXPECT_EQ(dialog.Preview->pixmap().size(), QSize(200, 150));
}

// A presets dialog opened again shows the name chosen last selected: a name typed then replaces it
// ("dry-bristle.bpsfading-ink.bps" was what typing made of it).
TEST(Shell, APresetsDialogOffersTheLastNameSelected) {
    QTemporaryDir folder;
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("Presets")));
    for (const char* name : {"dry-bristle.bps", "fading-ink.bps"}) {
        QFile file(folder.filePath(QStringLiteral("Presets/") + QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QString before = QDir::currentPath();
    QDir::setCurrent(folder.path());
    QFileDialog* dialog = MakeFileDialog(nullptr, QStringLiteral("Brush presets (*.bps)"), fdOpenExisting);
    QString typedAs;
    const auto choose = [&](const char* typed, QString* shown) {
        // Twice later: after the dialog's own first steps, which come once it shows.
        QTimer::singleShot(0, [&, typed, shown] {
            QTimer::singleShot(0, [&, typed, shown, typedAs = &typedAs] {
                auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                ASSERT_NE(name, nullptr);
                *shown = name->selectedText();
                name->insert(QString::fromLatin1(typed)); // as typing does: over the selection
                *typedAs = name->text();
                name->setText(QString::fromLatin1(typed)); // no "file not found" box to wait on
                static_cast<QDialog*>(dialog)->accept();
            });
        });
        return RunPresetsDialog(dialog, folder.filePath(QStringLiteral("Presets")));
    };
    QString selected;
    EXPECT_EQ(QFileInfo(choose("dry-bristle.bps", &selected)).fileName(), "dry-bristle.bps");
    EXPECT_EQ(QFileInfo(choose("fading-ink.bps", &selected)).fileName(), "fading-ink.bps");
    EXPECT_EQ(selected, "dry-bristle.bps") << "the last name, selected";
    EXPECT_EQ(typedAs, "fading-ink.bps") << "typing replaced it";
    delete dialog;
    QDir::setCurrent(before);
}
