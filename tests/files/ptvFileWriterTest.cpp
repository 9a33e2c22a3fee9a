#include "ptvFileWriter.h"

#include "FileTestSupport.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>

#include <csignal>
#include <cstring>
#include <functional>
#include <string>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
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

// Runs `work` in a child process and returns what it said. The child's own failures come back as
// its words too.
std::string InChild(const std::function<std::string()>& work) {
    int pipe[2];
    if (::pipe(pipe) != 0)
        return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        std::string message;
        try {
            message = work();
        } catch (const std::exception& e) {
            message = e.what();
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

// A process id that runs nothing now: a child that has ended and been waited for.
pid_t GonePid() {
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

// A running program for as long as the test needs it: `program` started with `arguments`.
struct TRunning {
    pid_t Pid = -1;
    TRunning(const std::string& program, const std::string& argument) {
        Pid = ::fork();
        if (Pid == 0) {
            ::execl(program.c_str(), program.c_str(), argument.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    // A copy of this very process, waiting to be killed.
    TRunning() {
        Pid = ::fork();
        if (Pid == 0)
            for (;;)
                ::pause();
    }
    ~TRunning() {
        ::kill(Pid, SIGKILL);
        int status = 0;
        ::waitpid(Pid, &status, 0);
    }
};

// Runs a save in a child process as a user without privileges: as root, the child becomes
// nobody, so that permissions hold for it; as anyone else, it stays who it is. The message the
// save raised, or "saved".
std::string SaveAsPlainUser(const QString& path, const QByteArray& bytes) {
    return InChild([&]() -> std::string {
        if (::geteuid() == 0 && (::setgid(Nobody) != 0 || ::setuid(Nobody) != 0))
            return "could not become nobody";
        Save(path, bytes);
        return "saved";
    });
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

// A file its permission bits keep from being written is refused and stays as it was, whoever
// saves it and whether or not the folder would let it be replaced. Root may write anything, but
// not a file nobody may write. As root the plain user's cases run as nobody.
TEST_F(TFileWriterTest, AFileItsBitsKeepFromWritingIsRefusedAsReadOnly) {
    const bool root = ::geteuid() == 0;
    const uid_t plainUser = root ? Nobody : ::geteuid();
    const auto expectRefused = [&](const QString& path, const std::string& message) {
        EXPECT_EQ(message, "Cannot save \"" + path.toStdString() + "\": the file is read-only.");
    };
    const auto make = [&](const QString& path, mode_t mode, uid_t owner) {
        WriteFileBytes(path, "the old picture");
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
        // Its group too, so that a replacement could be given the same and only the bits decide.
        if (owner != ::geteuid()) {
            ASSERT_EQ(::chown(QFile::encodeName(path).constData(), owner, gid_t(owner)), 0);
        }
    };

    // This user, root included.
    for (const mode_t mode : {mode_t(0444), mode_t(0400), mode_t(0555)}) {
        SCOPED_TRACE(mode);
        const QString path = Path("mine.png");
        make(path, mode, ::geteuid());
        const TFileFacts before = Facts(path);
        try {
            Save(path, "new");
            ADD_FAILURE() << "saved";
        } catch (const TWriteFailure& e) {
            EXPECT_TRUE(e.ReadOnly);
            EXPECT_TRUE(e.Creating);
            expectRefused(path, e.what());
        }
        EXPECT_EQ(ReadFileBytes(path), "the old picture");
        EXPECT_EQ(Facts(path).Inode, before.Inode);
        EXPECT_EQ(Facts(path).Mode, mode);
        EXPECT_EQ(Entries(), QStringList{"mine.png"});
        ASSERT_TRUE(QFile::remove(path));
    }

    // A plain user: its own read-only file in a folder it may write, and in one it may not.
    make(Path("plain.png"), 0444, plainUser);
    expectRefused(Path("plain.png"), SaveAsPlainUser(Path("plain.png"), "new"));
    EXPECT_EQ(ReadFileBytes(Path("plain.png")), "the old picture");
    // Others may write it, its owner may not: the kernel goes by the owner's bits, and so do saves.
    make(Path("others'.png"), 0466, plainUser);
    expectRefused(Path("others'.png"), SaveAsPlainUser(Path("others'.png"), "new"));
    EXPECT_EQ(ReadFileBytes(Path("others'.png")), "the old picture");
    ASSERT_TRUE(QFile::remove(Path("others'.png")));
    ASSERT_TRUE(QDir().mkdir(Path("closed")));
    make(Path("closed/plain.png"), 0444, plainUser);
    ASSERT_EQ(::chmod(QFile::encodeName(Path("closed")).constData(), 0555), 0);
    expectRefused(Path("closed/plain.png"), SaveAsPlainUser(Path("closed/plain.png"), "new"));
    EXPECT_EQ(ReadFileBytes(Path("closed/plain.png")), "the old picture");
    ::chmod(QFile::encodeName(Path("closed")).constData(), 0755);

    if (!root) {
        GTEST_SKIP() << "a file of another owner needs root to be made";
    }
    // Root's file that only root may write, in a folder nobody may write to: a rename would
    // replace it, but its bits say no.
    make(Path("root's.png"), 0644, 0);
    expectRefused(Path("root's.png"), SaveAsPlainUser(Path("root's.png"), "new"));
    EXPECT_EQ(ReadFileBytes(Path("root's.png")), "the old picture");
    EXPECT_EQ(Entries(), QStringList({"closed", "plain.png", "root's.png"}));
}

// A save killed half-way leaves its temporary file, hidden and named after its process; the next
// save into that folder removes it, and every other that no live save can be writing. Kept: this
// process's own (the recovery writer may be writing it on its thread), those of live copies of
// this program or of a program named pintavel, other users' files and names not ours.
TEST_F(TFileWriterTest, TheTemporaryFilesOfKilledSavesAreRemovedByTheNextSave) {
    WriteFileBytes(Path("picture.bmp"), "old");
    const std::string killed = InChild([&] {
        rlimit small{4096, 4096};
        std::signal(SIGXFSZ, SIG_DFL); // a full disk that kills, as a crash would
        if (::setrlimit(RLIMIT_FSIZE, &small) != 0)
            return std::string("setrlimit failed");
        Save(Path("picture.bmp"), QByteArray(100000, 'n'));
        return std::string("not killed");
    });
    EXPECT_EQ(killed, "");
    const QStringList afterKill = Entries();
    ASSERT_EQ(afterKill.size(), 2) << afterKill.join(' ').toStdString();
    EXPECT_TRUE(QRegularExpression("^\\.picture\\.bmp\\.pintavel-[0-9]+-[A-Za-z0-9]{6}$")
                    .match(afterKill[0])
                    .hasMatch())
        << afterKill[0].toStdString();
    EXPECT_EQ(ReadFileBytes(Path("picture.bmp")), "old");

    const QString sleep = QStringLiteral("/bin/sleep");
    ASSERT_TRUE(QFile::copy(sleep, Path("pintavel")));
    ASSERT_TRUE(QFile::setPermissions(Path("pintavel"), QFile::ReadOwner | QFile::ExeOwner));
    const TRunning twin, other(sleep.toStdString(), "30"),
        named(QFile::encodeName(Path("pintavel")).toStdString(), "30");
    const auto left = [&](const char* name, pid_t pid) {
        const QString path = Path(".%1.pintavel-%2-Ab3xYz").arg(QLatin1String(name)).arg(pid);
        WriteFileBytes(path, "left");
        return QFileInfo(path).fileName();
    };
    const pid_t gone = GonePid();
    const QStringList removed = {left("gone.bmp", gone), left("sleeping.bmp", other.Pid)};
    QStringList kept = {left("own.bmp", ::getpid()),
                        left("twin.bmp", twin.Pid),
                        left("named.bmp", named.Pid),
                        QStringLiteral(".short.pintavel-%1-Ab3xY").arg(gone),
                        QStringLiteral("nodot.bmp.pintavel-%1-Ab3xYz").arg(gone),
                        QStringLiteral(".folder.bmp.pintavel-%1-Ab3xYz").arg(gone)};
    WriteFileBytes(Path(kept[3].toLatin1().constData()), "not ours");
    WriteFileBytes(Path(kept[4].toLatin1().constData()), "not ours");
    ASSERT_TRUE(QDir().mkdir(Path(kept[5].toLatin1().constData())));
    if (::geteuid() == 0) {
        kept << left("nobody's.bmp", gone);
        ASSERT_EQ(
            ::chown(QFile::encodeName(Path(kept.last().toLatin1().constData())).constData(), Nobody, Nobody),
            0);
    }
    // Until a started program runs, its process is still this one's copy.
    for (const pid_t pid : {other.Pid, named.Pid}) {
        const QString exe = QStringLiteral("/proc/%1/exe").arg(pid);
        for (int i = 0;
             i < 500 && QFileInfo(exe).symLinkTarget() == QFileInfo("/proc/self/exe").symLinkTarget(); ++i)
            ::usleep(10000);
    }

    Save(Path("picture.bmp"), "whole");
    EXPECT_EQ(ReadFileBytes(Path("picture.bmp")), "whole");
    QStringList expected = kept;
    expected << "picture.bmp"
             << "pintavel";
    expected.sort();
    EXPECT_EQ(Entries().join(" | ").toStdString(), expected.join(" | ").toStdString());
    for (const QString& name : removed)
        EXPECT_FALSE(Entries().contains(name)) << name.toStdString();
}

// A long name still gets a temporary file beside it, cut short to fit.
TEST_F(TFileWriterTest, ALongNameStillGoesThroughATemporaryFile) {
    const QString name = QString(250, QChar(u'\u00e9')).left(120) + QStringLiteral(".bmp"); // 244 bytes
    const QString path = Path(name.toUtf8().constData());
    WriteFileBytes(path, "old");
    const ino_t before = Facts(path).Inode;
    Save(path, "new");
    EXPECT_EQ(ReadFileBytes(path), "new");
    EXPECT_NE(Facts(path).Inode, before) << "written in place";
    EXPECT_EQ(Entries(), QStringList{name});
}

// A disk that is full says so, and takes nothing: "no space left on device". Made by a small
// file system of its own in a child, which needs the right to mount one.
TEST_F(TFileWriterTest, AFullDiskIsNamedAsSuch) {
    const QString small = Path("small");
    ASSERT_TRUE(QDir().mkdir(small));
    const std::string message = InChild([&] {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("ptv-small", QFile::encodeName(small).constData(), "tmpfs", 0, "size=64k") != 0)
            return std::string("cannot mount");
        std::string said = "saved";
        try {
            Save(small + "/picture.bmp", QByteArray(400000, 'n'));
        } catch (const TWriteFailure& e) {
            said = e.what();
        }
        if (!QDir(small).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty())
            said += " (and left a file)";
        return said;
    });
    if (message == "cannot mount") {
        GTEST_SKIP() << "no right to mount a file system here";
    }
    EXPECT_EQ(message, "Cannot save \"" + small.toStdString() + "/picture.bmp\": no space left on device.");
}

// A file whose bits allow writing, on a file system mounted read-only: neither replaced nor
// written in place, so it is read-only to this user, root included. Made in a child, which needs
// the right to mount.
TEST_F(TFileWriterTest, AFileThatCannotBeWrittenInPlaceEitherIsReadOnly) {
    const QString closed = Path("read-only mount");
    ASSERT_TRUE(QDir().mkdir(closed));
    WriteFileBytes(closed + "/picture.bmp", "old");
    const std::string message = InChild([&] {
        const QByteArray folder = QFile::encodeName(closed);
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(folder.constData(), folder.constData(), nullptr, MS_BIND, nullptr) != 0 ||
            ::mount(nullptr, folder.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            return std::string("cannot mount");
        try {
            Save(closed + "/picture.bmp", "new");
        } catch (const TWriteFailure& e) {
            return std::string(e.ReadOnly ? "read-only: " : "") + e.what();
        }
        return std::string("saved");
    });
    if (message == "cannot mount") {
        GTEST_SKIP() << "no right to mount a file system here";
    }
    EXPECT_EQ(message,
              "read-only: Cannot save \"" + closed.toStdString() + "/picture.bmp\": the file is read-only.");
    EXPECT_EQ(ReadFileBytes(closed + "/picture.bmp"), "old");
}

} // namespace
