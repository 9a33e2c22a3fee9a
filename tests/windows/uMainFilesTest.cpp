// The frame's picture file commands: Open reads a picture's kind from its first bytes, Save as
// takes the kind of a typed extension, and a failed Save as changes nothing.
#include "FrameFixture.h"

#include "FileTestSupport.h"
#include "ptvImageFiles.h"
#include "ptvImageKind.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace ptv;
using namespace ptv::test;

namespace {

// The kind a file's first bytes say.
int KindOnDisk(const QByteArray& bytes) {
    if (bytes.startsWith("BM"))
        return ikBmp;
    if (bytes.startsWith(QByteArray("\xFF\xD8\xFF", 3)))
        return ikJpeg;
    if (bytes.startsWith(QByteArray("\x89PNG\r\n\x1A\n", 8)))
        return ikPng;
    return 0;
}

} // namespace

// A picture opens as what it is, whatever its name and whatever entry the dialog had: BMP, JPEG
// and PNG files each under the three extensions and under none, through Open and Revert. The
// document keeps the kind it read, so Save writes that kind back. A damaged file under its right
// name is still refused with its message.
TEST_F(TFrameFixture, OpenReadsTheKindFromTheFile) {
    TBitmap picture(30, 20);
    FillBitmap(picture, 0x204060);
    const int kinds[] = {ikBmp, ikJpeg, ikPng};
    const char* names[] = {"picture.bmp", "picture.jpg", "picture.png", "picture"};
    for (const int kind : kinds)
        for (const char* name : names)
            for (const int entry : {1, 2, 3}) { // all image files, all files, bitmaps
                SCOPED_TRACE(testing::Message() << "kind " << kind << " as " << name << ", entry " << entry);
                const QString path = Path(name);
                SaveImageFile(path, kind, picture);
                Frame.OpenFile(path, entry);
                ASSERT_TRUE(Errors.empty()) << Errors.front().toStdString();
                TfrmDoc* doc = Frame.ActiveDoc();
                ASSERT_NE(doc, nullptr);
                EXPECT_EQ(doc->FFileKind, kind);
                EXPECT_EQ(doc->FImage.Width(), 30);
                EXPECT_NEAR(doc->FImage.ScanLine(5)[3 * 5], 0x20, 2);
                FillBitmap(doc->FImage, 0);
                Frame.miRevertClick();
                EXPECT_NEAR(doc->FImage.ScanLine(5)[3 * 5], 0x20, 2) << "Revert reads it the same way";
                doc->SetModified(true);
                Frame.miSaveClick();
                EXPECT_EQ(KindOnDisk(ReadFileBytes(path)), kind) << "saved back as what it was";
                doc->parentWidget()->close();
                QFile::remove(path);
            }
    // Damaged, under its right name: refused, and no window stays.
    SaveImageFile(Path("cut.png"), ikPng, picture);
    const QByteArray whole = ReadFileBytes(Path("cut.png"));
    QFile cut(Path("cut.png"));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly | QIODevice::Truncate));
    cut.write(whole.left(whole.size() / 2));
    cut.close();
    Guarded([&] { Frame.OpenFile(Path("cut.png"), 1); });
    EXPECT_EQ(Errors.size(), 1u);
    EXPECT_TRUE(Frame.Documents().isEmpty());
}

// Revert reads the file as its first bytes say now, not as the document last knew it or as its
// name says: the file was saved over by another program as another kind under the same name, or
// the document's kind is wrong. The document then keeps the kind it read.
TEST_F(TFrameFixture, RevertReadsTheKindFromTheFile) {
    TBitmap picture(30, 20);
    const struct {
        const char* Name;
        int Opened; // the kind the document was opened as (its FFileKind)
        int OnDisk; // the kind the file is when Revert reads it
    } cases[] = {
        {"photo.bmp", ikBmp, ikPng},  {"photo.bmp", ikBmp, ikJpeg}, {"photo.png", ikPng, ikBmp},
        {"photo.jpg", ikJpeg, ikPng}, {"photo", ikPng, ikBmp},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Name << " opened as " << c.Opened << ", now " << c.OnDisk);
        const QString path = Path(c.Name);
        FillBitmap(picture, 0x102030);
        SaveImageFile(path, c.Opened, picture);
        Frame.OpenFile(path, 2);
        TfrmDoc* doc = Frame.ActiveDoc();
        ASSERT_NE(doc, nullptr);
        ASSERT_EQ(doc->FFileKind, c.Opened);
        FillBitmap(picture, 0x60A0E0);
        SaveImageFile(path, c.OnDisk, picture); // another program's save
        Guarded([&] { Frame.miRevertClick(); });
        ASSERT_TRUE(Errors.empty()) << Errors.front().toStdString();
        EXPECT_NEAR(doc->FImage.ScanLine(5)[3 * 5], 0x60, 2) << "the file as it is now";
        EXPECT_EQ(doc->FFileKind, c.OnDisk);
        doc->parentWidget()->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QFile::remove(path);
    }
    // A document whose kind is wrong, its file as it was.
    FillBitmap(picture, 0x60A0E0);
    SaveImageFile(Path("kept.png"), ikPng, picture);
    Frame.OpenFile(Path("kept.png"), 1);
    TfrmDoc* doc = Frame.ActiveDoc();
    ASSERT_NE(doc, nullptr);
    doc->FFileKind = ikBmp;
    FillBitmap(doc->FImage, 0);
    Guarded([&] { Frame.miRevertClick(); });
    ASSERT_TRUE(Errors.empty()) << Errors.front().toStdString();
    EXPECT_NEAR(doc->FImage.ScanLine(5)[3 * 5], 0x60, 2);
    EXPECT_EQ(doc->FFileKind, ikPng);
}

// Save as: a typed extension of one of the kinds chooses the kind, and the dialog's list follows
// it; a name with no such extension takes the chosen entry's kind.
TEST_F(TFrameFixture, SaveAsTakesTheKindOfATypedExtension) {
    const QStringList entries = {QStringLiteral("Bitmaps (*.bmp)"),
                                 QStringLiteral("JPEG Files (*.jpg *.jpeg *.jpe)"),
                                 QStringLiteral("PNG images (*.png)")};
    const struct {
        const char* Name;
        int Named; // the kind the name gives, or 0
    } names[] = {{"a.bmp", ikBmp}, {"a.jpg", ikJpeg}, {"a.JPEG", ikJpeg}, {"a.png", ikPng},
                 {"a", 0},         {"a.tif", 0},      {"a.png.bak", 0}};
    for (const auto& name : names)
        for (int entry = 0; entry < 3; ++entry) {
            SCOPED_TRACE(testing::Message() << name.Name << " with " << entries[entry].toStdString());
            TfrmDoc* doc = NewDoc(20, 10);
            doc->SetModified(true);
            QString shown;
            WhenShown<QDialog>([&](QDialog* dialog) {
                auto* files = static_cast<QFileDialog*>(dialog);
                files->selectNameFilter(entries[entry]);
                files->selectFile(Path(name.Name));
                dialog->accept();
            });
            Frame.miSaveAsClick();
            ASSERT_TRUE(Errors.empty()) << Errors.front().toStdString();
            const int expected = name.Named != 0 ? name.Named : ikBmp + entry;
            EXPECT_EQ(doc->FFileKind, expected);
            EXPECT_EQ(KindOnDisk(ReadFileBytes(Path(name.Name))), expected);
            EXPECT_EQ(doc->spd->selectedNameFilter(), entries[expected - ikBmp]) << "the list follows";
            EXPECT_FALSE(doc->FModified);
            doc->parentWidget()->close();
            QFile::remove(Path(name.Name));
        }
}

// A Save as that cannot write changes nothing: the name, the kind, the caption and the mark stay,
// and the next Save goes where it went before.
TEST_F(TFrameFixture, AFailedSaveAsChangesNothing) {
    TfrmDoc* doc = NewDoc(20, 10);
    doc->FFileName = Path("before.bmp");
    doc->FFileKind = ikBmp;
    doc->SetModified(true);
    const QString caption = doc->windowTitle();
    WhenShown<QDialog>([&](QDialog* dialog) {
        auto* files = static_cast<QFileDialog*>(dialog);
        files->selectNameFilter(QStringLiteral("PNG images (*.png)"));
        // A folder that is not there: nothing can be written in it, root included.
        files->selectFile(Path("missing folder/picture.png"));
        dialog->accept();
    });
    Guarded([&] { Frame.miSaveAsClick(); });
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_EQ(doc->FFileName, Path("before.bmp"));
    EXPECT_EQ(doc->FFileKind, ikBmp);
    EXPECT_EQ(doc->windowTitle(), caption);
    EXPECT_TRUE(doc->FModified);
    Frame.miSaveClick();
    EXPECT_EQ(KindOnDisk(ReadFileBytes(Path("before.bmp"))), ikBmp);
    EXPECT_FALSE(doc->FModified);
}

// A picture its permission bits keep from being written is left as it is, root included for a
// file nobody may write: Save says so and opens Save as on the file's own folder. A
// cancelled dialog saves nothing; a new name takes the picture.
TEST_F(TFrameFixture, AReadOnlyPictureIsLeftAsItIsAndSaveAsOpensBesideIt) {
    TfrmDoc* doc = NewDoc(20, 10);
    const QString path = Path("read-only.png");
    ASSERT_TRUE(SaveAs(doc, path, ikPng));
    const QByteArray before = ReadFileBytes(path);
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    const QFileInfo old(path);
    const auto inode = [](const QString& file) {
        struct stat st {};
        return ::stat(QFile::encodeName(file).constData(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    const ino_t oldInode = inode(path);
    Frame.miFilterClick(0); // the canvas now differs from the file
    doc->FModified = true;

    for (const bool accept : {false, true}) {
        SCOPED_TRACE(accept ? "a new name" : "cancelled");
        QString shownIn;
        WhenShown<QDialog>([&](QDialog* dialog) {
            auto* files = static_cast<QFileDialog*>(dialog);
            shownIn = files->directory().canonicalPath();
            if (accept) {
                // Typed, as the painter would: the list may still have the old file selected.
                auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                name->setText(QStringLiteral("writable.png"));
                dialog->accept();
            } else {
                dialog->reject();
            }
        });
        Frame.miSaveClick();
        ASSERT_EQ(Errors.size(), 1u);
        EXPECT_EQ(Errors[0].toStdString(),
                  "Cannot save \"" + path.toStdString() + "\": the file is read-only.");
        Errors.clear();
        EXPECT_EQ(shownIn, QDir(Folder.path()).canonicalPath());
        EXPECT_EQ(ReadFileBytes(path), before);
        EXPECT_EQ(inode(path), oldInode) << "replaced";
        EXPECT_EQ(QFileInfo(path).permissions(), old.permissions());
        EXPECT_EQ(doc->FModified, !accept);
        EXPECT_EQ(doc->FFileName, accept ? Path("writable.png") : path);
    }
    EXPECT_EQ(KindOnDisk(ReadFileBytes(Path("writable.png"))), ikPng);
}
