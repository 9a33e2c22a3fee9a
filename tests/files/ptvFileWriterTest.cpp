#include "ptvFileWriter.h"

#include "FileTestSupport.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>

#include <cstring>
#include <functional>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ptv;

namespace {

// The user that stands for "somebody else" in the cases that need two users.
constexpr uid_t Nobody = 65534;

struct TFileFacts {
    ino_t Inode = 0;
    mode_t Mode = 0;
    uid_t Owner = 0;
    gid_t Group = 0;
    nlink_t Links = 0;
};

TFileFacts Facts(const QString& path) {
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return {st.st_ino, mode_t(st.st_mode & 07777), st.st_uid, st.st_gid, st.st_nlink};
}

void Save(const QString& path, const QByteArray& bytes) {
    TFileWriter file(path);
    file.Reserve(bytes.size());
    file.Write(bytes.constData(), std::size_t(bytes.size()));
    file.Commit();
}

// Runs a save in a child process as a user without privileges: as root, the child becomes
// nobody, so that permissions hold for it; as anyone else, it stays who it is. The message the
// save raised, or "saved".
std::string SaveAsPlainUser(const QString& path, const QByteArray& bytes) {
    int pipe[2];
    if (::pipe(pipe) != 0)
        return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        std::string message = "saved";
        if (::geteuid() == 0 && (::setgid(Nobody) != 0 || ::setuid(Nobody) != 0)) {
            message = "could not become nobody";
        } else {
            try {
                Save(path, bytes);
            } catch (const Exception& e) {
                message = e.what();
            }
        }
        const ssize_t written = ::write(pipe[1], message.data(), message.size());
        ::_exit(written == ssize_t(message.size()) ? 0 : 1);
    }
    ::close(pipe[1]);
    std::string message;
    char buffer[512];
    ssize_t read;
    while ((read = ::read(pipe[0], buffer, sizeof buffer)) > 0)
        message.append(buffer, std::size_t(read));
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return message;
}

class TFileWriterTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(FDir.isValid());
        // Open to everybody, so that a plain user can reach what the cases put in it.
        ASSERT_EQ(::chmod(QFile::encodeName(FDir.path()).constData(), 0777), 0);
    }
    QString Path(const QString& name) const { return FDir.path() + "/" + name; }
    // Every entry, hidden ones included: a temporary file left behind shows here.
    QStringList Entries(const QString& folder = QString()) const {
        return QDir(folder.isEmpty() ? FDir.path() : folder)
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }

    // As root some cases run as nobody, who must be able to reach the folder: /tmp is open to
    // everybody, a TMPDIR inside a home folder may not be.
    QTemporaryDir FDir{::geteuid() == 0 && QDir(QStringLiteral("/tmp")).exists()
                           ? QStringLiteral("/tmp/ptv-writer-XXXXXX")
                           : QDir::tempPath() + QStringLiteral("/ptv-writer-XXXXXX")};
};

TEST_F(TFileWriterTest, ANewFileGetsTheUsualPermissionsAndAReplacedOneKeepsItsOwn) {
    const mode_t oldMask = ::umask(027);
    Save(Path("new.bmp"), "first");
    ::umask(oldMask);
    EXPECT_EQ(ReadFileBytes(Path("new.bmp")), "first");
    EXPECT_EQ(Facts(Path("new.bmp")).Mode, mode_t(0640));

    for (mode_t mode : {mode_t(0600), mode_t(0664), mode_t(0755), mode_t(0604)}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(::chmod(QFile::encodeName(Path("new.bmp")).constData(), mode), 0);
        const TFileFacts before = Facts(Path("new.bmp"));
        Save(Path("new.bmp"), QByteArray::number(mode));
        EXPECT_EQ(ReadFileBytes(Path("new.bmp")), QByteArray::number(mode));
        const TFileFacts after = Facts(Path("new.bmp"));
        EXPECT_EQ(after.Mode, mode);
        EXPECT_NE(after.Inode, before.Inode) << "replaced through a temporary file";
    }
    EXPECT_EQ(Entries(), QStringList{"new.bmp"});
}

// A file with other names: all of them see the new picture, and a shorter file leaves nothing of
// the old one behind.
TEST_F(TFileWriterTest, AHardLinkedFileIsWrittenInPlace) {
    WriteFileBytes(Path("picture.bmp"), QByteArray(5000, 'o'));
    ASSERT_EQ(::link(QFile::encodeName(Path("picture.bmp")).constData(),
                     QFile::encodeName(Path("other name.bmp")).constData()),
              0);
    const TFileFacts before = Facts(Path("picture.bmp"));
    Save(Path("picture.bmp"), "new and short");
    EXPECT_EQ(ReadFileBytes(Path("picture.bmp")), "new and short");
    EXPECT_EQ(ReadFileBytes(Path("other name.bmp")), "new and short");
    const TFileFacts after = Facts(Path("picture.bmp"));
    EXPECT_EQ(after.Inode, before.Inode);
    EXPECT_EQ(after.Links, nlink_t(2));
    EXPECT_EQ(Entries(), QStringList({"other name.bmp", "picture.bmp"}));
}

TEST_F(TFileWriterTest, ALinkStaysALinkAndItsFileIsWritten) {
    ASSERT_TRUE(QDir().mkdir(Path("real")));
    WriteFileBytes(Path("real/picture.bmp"), "old");
    ASSERT_TRUE(QFile::link(Path("real/picture.bmp"), Path("link.bmp")));
    ASSERT_TRUE(QFile::link(Path("real/not yet.bmp"), Path("dangling.bmp")));
    Save(Path("link.bmp"), "through the link");
    Save(Path("dangling.bmp"), "makes the file");
    EXPECT_TRUE(QFileInfo(Path("link.bmp")).isSymLink());
    EXPECT_TRUE(QFileInfo(Path("dangling.bmp")).isSymLink());
    EXPECT_EQ(ReadFileBytes(Path("real/picture.bmp")), "through the link");
    EXPECT_EQ(ReadFileBytes(Path("real/not yet.bmp")), "makes the file");
    EXPECT_EQ(Entries(Path("real")), QStringList({"not yet.bmp", "picture.bmp"}));
}

// Where only the file may be written, it is: a read-only folder, or a file of another owner that
// the temporary file could not be given. As root the cases run as nobody; root's own save of
// somebody else's file keeps the owner through the temporary file.
TEST_F(TFileWriterTest, WhereOnlyTheFileIsWritableItIsWrittenInPlaceWithItsOwner) {
    const bool root = ::geteuid() == 0;
    const uid_t plainUser = root ? Nobody : ::geteuid();

    ASSERT_TRUE(QDir().mkdir(Path("read-only")));
    const QString inReadOnly = Path("read-only/picture.bmp");
    WriteFileBytes(inReadOnly, "old picture, longer than the new one");
    if (root) {
        ASSERT_EQ(::chown(QFile::encodeName(inReadOnly).constData(), plainUser, gid_t(-1)), 0);
    }
    ASSERT_EQ(::chmod(QFile::encodeName(Path("read-only")).constData(), 0555), 0);
    EXPECT_EQ(SaveAsPlainUser(inReadOnly, "new picture"), "saved");
    EXPECT_EQ(ReadFileBytes(inReadOnly), "new picture");
    EXPECT_EQ(Entries(Path("read-only")), QStringList{"picture.bmp"});
    // Nobody may not make a new file there.
    const std::string refused = SaveAsPlainUser(Path("read-only/new.bmp"), "x");
    EXPECT_EQ(refused, "Cannot save \"" + Path("read-only/new.bmp").toStdString() + "\": permission denied.")
        << refused;
    ::chmod(QFile::encodeName(Path("read-only")).constData(), 0755);

    if (!root) {
        GTEST_SKIP() << "a file of another owner needs root to be made";
    }
    // Root's file, writable by everybody, in a folder everybody may write to: nobody's temporary
    // file could not be given to root, so the file is written in place and stays root's.
    const QString foreign = Path("root's.bmp");
    WriteFileBytes(foreign, "old");
    ASSERT_EQ(::chmod(QFile::encodeName(foreign).constData(), 0666), 0);
    const TFileFacts before = Facts(foreign);
    EXPECT_EQ(SaveAsPlainUser(foreign, "written by nobody"), "saved");
    EXPECT_EQ(ReadFileBytes(foreign), "written by nobody");
    TFileFacts after = Facts(foreign);
    EXPECT_EQ(after.Inode, before.Inode);
    EXPECT_EQ(after.Owner, uid_t(0));
    EXPECT_EQ(after.Mode, mode_t(0666));

    // Root saving nobody's file: replaced, and given back to nobody with its permissions.
    ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), Nobody, Nobody), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(foreign).constData(), 0640), 0);
    Save(foreign, "written by root");
    after = Facts(foreign);
    EXPECT_EQ(after.Owner, Nobody);
    EXPECT_EQ(after.Group, gid_t(Nobody));
    EXPECT_EQ(after.Mode, mode_t(0640));
    EXPECT_EQ(ReadFileBytes(foreign), "written by root");
    EXPECT_EQ(Entries(), QStringList({"read-only", "root's.bmp"}));
}

// In place there is no old file to fall back on: the room for the new size is taken first, so a
// disk that cannot hold it stops the save before a byte is overwritten.
TEST_F(TFileWriterTest, AFullDiskStopsAnInPlaceSaveBeforeItOverwritesAnything) {
    const QByteArray old(3000, 'o');
    WriteFileBytes(Path("picture.bmp"), old);
    ASSERT_EQ(::link(QFile::encodeName(Path("picture.bmp")).constData(),
                     QFile::encodeName(Path("second.bmp")).constData()),
              0);
    const std::string message =
        SaveUnderSizeLimit([&] { Save(Path("picture.bmp"), QByteArray(8000, 'n')); }, 4096);
    EXPECT_EQ(message, "Cannot save \"" + Path("picture.bmp").toStdString() + "\": file too large.");
    EXPECT_EQ(ReadFileBytes(Path("picture.bmp")), old);
}

TEST_F(TFileWriterTest, WhatCannotBeWrittenIsReportedAndLeavesNothing) {
    WriteFileBytes(Path("plain"), "a file where a folder should be");
    ASSERT_TRUE(QDir().mkdir(Path("folder")));
    struct Case {
        QString Target;
        const char* Reason;
    } cases[] = {
        {Path("plain/picture.bmp"), "not a directory"},
        {Path("no such folder/picture.bmp"), "no such file or directory"},
        {Path("folder"), "it is a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Target.toStdString());
        try {
            Save(c.Target, "x");
            ADD_FAILURE() << "saved";
        } catch (const TWriteFailure& e) {
            EXPECT_TRUE(e.Creating);
            EXPECT_EQ(std::string(e.what()),
                      "Cannot save \"" + c.Target.toStdString() + "\": " + c.Reason + ".");
        }
    }
    EXPECT_EQ(Entries(), QStringList({"folder", "plain"}));
    EXPECT_TRUE(Entries(Path("folder")).isEmpty());
}

// A writer dropped before its commit (the encoder failed half-way) leaves the old file and no
// temporary file.
TEST_F(TFileWriterTest, AWriterDroppedBeforeItsCommitChangesNothing) {
    WriteFileBytes(Path("picture.bmp"), "old");
    {
        TFileWriter file(Path("picture.bmp"));
        file.Write("half a picture", 14);
    }
    EXPECT_EQ(ReadFileBytes(Path("picture.bmp")), "old");
    EXPECT_EQ(Entries(), QStringList{"picture.bmp"});
}

} // namespace
