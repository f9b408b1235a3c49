// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/RuntimeFolder.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

class TestRuntimeFolder : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void folder_data();
    void folder();
    void takenTemporaryNameGivesAFolderOfOurOwn_data();
    void takenTemporaryNameGivesAFolderOfOurOwn();
    void namesComeOldestFirst();
    void unreadableFolderGivesNoNames_data();
    void unreadableFolderGivesNoNames();
};

namespace {

enum class Before
{
    Nothing,
    WideFolder,
    Link,
    File,
    OtherOwner
};

int modeOf(const QString& path)
{
    struct stat st = {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

} // namespace

Q_DECLARE_METATYPE(Before)

static QByteArray s_savedRuntime;
static QByteArray s_savedTmp;

void TestRuntimeFolder::init()
{
    s_savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    s_savedTmp = qgetenv("TMPDIR");
}

void TestRuntimeFolder::cleanup()
{
    qputenv("XDG_RUNTIME_DIR", s_savedRuntime);
    qputenv("TMPDIR", s_savedTmp);
}

void TestRuntimeFolder::folder_data()
{
    QTest::addColumn<QString>("runtimeDir"); // "<base>" stands for the test's folder
    QTest::addColumn<Before>("before");
    QTest::addColumn<QString>("expected"); // empty: no folder to be had

    const QString uid = QString::number(::geteuid());
    QTest::newRow("made in the runtime folder")
        << "<base>" << Before::Nothing << "<base>/zeltrix-cdplayer";
    QTest::newRow("temporary folder without a runtime folder")
        << "" << Before::Nothing << "<base>/zeltrix-cdplayer-" + uid;
    QTest::newRow("relative runtime folder ignored")
        << "run" << Before::Nothing << "<base>/zeltrix-cdplayer-" + uid;
    QTest::newRow("existing folder narrowed to the owner")
        << "<base>" << Before::WideFolder << "<base>/zeltrix-cdplayer";
    QTest::newRow("link refused") << "<base>" << Before::Link << "";
    QTest::newRow("file refused") << "<base>" << Before::File << "";
}

void TestRuntimeFolder::folder()
{
    QFETCH(QString, runtimeDir);
    QFETCH(Before, before);
    QFETCH(QString, expected);

    QTemporaryDir base;
    QVERIFY(base.isValid());
    QVERIFY(::chmod(QFile::encodeName(base.path()).constData(), 0755) == 0);
    runtimeDir.replace("<base>", base.path());
    expected.replace("<base>", base.path());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir));
    qputenv("TMPDIR", QFile::encodeName(base.path()));

    const QString target = runtimeDir.startsWith('/')
                               ? runtimeDir + "/zeltrix-cdplayer"
                               : base.path() + "/zeltrix-cdplayer-" + QString::number(::geteuid());
    const QByteArray name = QFile::encodeName(target);
    switch (before) {
    case Before::Nothing:
        break;
    case Before::WideFolder:
        QVERIFY(::mkdir(name.constData(), 0777) == 0 && ::chmod(name.constData(), 0777) == 0);
        break;
    case Before::Link:
        QVERIFY(QDir(base.path()).mkdir("elsewhere"));
        QVERIFY(QFile::link(base.path() + "/elsewhere", target));
        break;
    case Before::File: {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        break;
    }
    case Before::OtherOwner:
        QVERIFY(::mkdir(name.constData(), 0700) == 0 &&
                ::chown(name.constData(), 65534, 65534) == 0);
        break;
    }

    QCOMPARE(instanceSocketFolder(), expected);
    if (!expected.isEmpty())
        QCOMPARE(modeOf(expected), 0700);
    else if (before == Before::Link)
        QCOMPARE(modeOf(base.path() + "/elsewhere") & 0777, 0755);
}

void TestRuntimeFolder::takenTemporaryNameGivesAFolderOfOurOwn_data()
{
    QTest::addColumn<Before>("before");
    QTest::addColumn<bool>("othersFallbackFirst"); // another user's folder of a fallback's name
    QTest::newRow("a link") << Before::Link << false;
    QTest::newRow("a file") << Before::File << false;
    if (::geteuid() == 0) {
        QTest::newRow("another user's folder") << Before::OtherOwner << false;
        QTest::newRow("another user's folders, a fallback's name too")
            << Before::OtherOwner << true;
    }
}

// Without a runtime folder, another local user who makes zeltrix-cdplayer-<uid> in the shared
// temporary folder first must not turn the guard off: every copy finds the same private folder
// of ours instead, which no other user can have made.
void TestRuntimeFolder::takenTemporaryNameGivesAFolderOfOurOwn()
{
    QFETCH(Before, before);
    QFETCH(bool, othersFallbackFirst);
    QTemporaryDir base;
    QVERIFY(base.isValid());
    QVERIFY(::chmod(QFile::encodeName(base.path()).constData(), 01777) == 0);
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", QFile::encodeName(base.path()));
    const QString usual = base.path() + "/zeltrix-cdplayer-" + QString::number(::geteuid());
    const QByteArray name = QFile::encodeName(usual);
    switch (before) {
    case Before::Link:
        QVERIFY(QDir(base.path()).mkdir("elsewhere"));
        QVERIFY(QFile::link(base.path() + "/elsewhere", usual));
        break;
    case Before::File: {
        QFile file(usual);
        QVERIFY(file.open(QIODevice::WriteOnly));
        break;
    }
    case Before::OtherOwner:
        QVERIFY(::mkdir(name.constData(), 0700) == 0 &&
                ::chown(name.constData(), 65534, 65534) == 0);
        break;
    default:
        QFAIL("not a taken name");
    }
    if (othersFallbackFirst) {
        const QByteArray early = name + ".000000000000000000000-planted";
        QVERIFY(::mkdir(early.constData(), 0700) == 0 &&
                ::chown(early.constData(), 65534, 65534) == 0);
    }

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("is not a private folder of ours"));
    int error = -1;
    const QString folder = instanceSocketFolder(&error);
    QCOMPARE(error, 0);
    QVERIFY2(folder.startsWith(usual + '.') && !folder.endsWith("-planted"), qPrintable(folder));
    QCOMPARE(modeOf(folder), 0700);
    struct stat st = {};
    QCOMPARE(::lstat(QFile::encodeName(folder).constData(), &st), 0);
    QVERIFY(S_ISDIR(st.st_mode));
    QCOMPARE(st.st_uid, ::geteuid());
    // The next copy finds the same one.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("is not a private folder of ours"));
    QCOMPARE(instanceSocketFolder(), folder);
}

// The copy that started last is the one a new copy hands over to.
void TestRuntimeFolder::namesComeOldestFirst()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QList<std::pair<QString, time_t>> made{{"300", 3000}, {"100", 1000}, {"200", 2000}};
    for (const auto& [name, seconds] : made) {
        QFile file(folder.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        const timespec times[2] = {{seconds, 0}, {seconds, 0}};
        QCOMPARE(::futimens(file.handle(), times), 0);
    }
    int error = -1;
    QCOMPARE(namesOldestFirst(folder.path(), &error), QStringList({"100", "200", "300"}));
    QCOMPARE(error, 0);
}

// A folder that cannot be read is told apart from an empty one.
void TestRuntimeFolder::unreadableFolderGivesNoNames_data()
{
    QTest::addColumn<Before>("before");
    QTest::addColumn<int>("expectedError");
    QTest::newRow("missing") << Before::Nothing << ENOENT;
    QTest::newRow("link") << Before::Link << ENOTDIR; // not followed, so no folder
    QTest::newRow("file") << Before::File << ENOTDIR;
}

void TestRuntimeFolder::unreadableFolderGivesNoNames()
{
    QFETCH(Before, before);
    QFETCH(int, expectedError);
    QTemporaryDir base;
    QVERIFY(base.isValid());
    const QString target = base.filePath("zeltrix-cdplayer");
    if (before == Before::Link) {
        QVERIFY(QDir(base.path()).mkdir("elsewhere"));
        QVERIFY(QFile::link(base.filePath("elsewhere"), target));
    } else if (before == Before::File) {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    int error = 0;
    QCOMPARE(namesOldestFirst(target, &error), std::nullopt);
    QCOMPARE(error, expectedError);
}

QTEST_GUILESS_MAIN(TestRuntimeFolder)
#include "tst_runtimefolder.moc"
