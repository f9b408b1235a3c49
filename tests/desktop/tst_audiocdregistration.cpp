// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/AudioCdRegistration.h"
#include "desktop/DesktopEntry.h"
#include "desktop/MimeAppsList.h"
#include "record/LocalPath.h"
#include "tests/support/CodePageFolder.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// A private home: data, config, the system's data folder (XDG_DATA_DIRS), the administrator's
// configuration folder (XDG_CONFIG_DIRS) and a folder of
// programs put before PATH, as a package installs them to /usr/share and /usr/bin.
class TestAudioCdRegistration : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void writesEntryAndDefault();
    void keepsEveryOtherLine();
    void associationTheUserRemovedStaysRemoved();
    void unwritableLeavesEverything_data();
    void unwritableLeavesEverything();
    void relativePathRefused();
    void desktopStartsTheProgram_data();
    void desktopStartsTheProgram();
    void politeGuestThroughXdgMime_data();
    void politeGuestThroughXdgMime();
    void offeredForCueSheets();

private:
    QString entryPath() const { return m_home->path() + "/data/applications/" + kAudioCdDesktopId; }
    QString listPath() const { return m_home->path() + "/config/mimeapps.list"; }
    QString systemApps() const { return m_home->path() + "/system/applications"; }
    QString systemBin() const { return m_home->path() + "/system-bin"; }

    std::unique_ptr<QTemporaryDir> m_home;
    QByteArray m_path;
};

namespace {

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

void writeProgram(const QString& path)
{
    writeFile(path, "#!/bin/sh\n");
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

// What an earlier version of the player wrote at every exit.
QByteArray earlierCopy(const QString& program)
{
    return "[Desktop Entry]\nType=Application\nName=Zeltrix CD Player\nExec=" + program.toUtf8() +
           " %U\nIcon=zeltrix-cdplayer\nCategories=AudioVideo;Audio;Player;\n"
           "MimeType=x-content/audio-cdda;\nNoDisplay=false\nTerminal=false\n";
}

// A copy the user made of the installed entry, to start the player with an option of their own.
QByteArray usersCopy(const QString& program)
{
    return "[Desktop Entry]\nType=Application\nName=My CD Player\nExec=" + program.toUtf8() +
           " --offline %U\nIcon=zeltrix-cdplayer\nMimeType=x-content/audio-cdda;\n";
}

// Runs xdg-mime in the private home; its output, or "<failed>".
QByteArray xdgMime(const QStringList& arguments)
{
    QProcess process;
    process.start(QStandardPaths::findExecutable(QStringLiteral("xdg-mime")), arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return "<failed>";
    return process.readAllStandardOutput().trimmed();
}

} // namespace

void TestAudioCdRegistration::initTestCase()
{
    m_path = qgetenv("PATH");
    // xdg-mime asks the running desktop instead of the files when it recognises one.
    for (const char* name :
         {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "KDE_SESSION_VERSION",
          "GNOME_DESKTOP_SESSION_ID", "MATE_DESKTOP_SESSION_ID"})
        qunsetenv(name);
}

void TestAudioCdRegistration::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_home->path() + "/data"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home->path() + "/config"));
    qputenv("XDG_DATA_DIRS", QFile::encodeName(m_home->path() + "/system"));
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(m_home->path() + "/etc-xdg"));
    qputenv("PATH", QFile::encodeName(systemBin()) + ':' + m_path);
}

void TestAudioCdRegistration::cleanup()
{
    for (const char* name :
         {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_DIRS"})
        qunsetenv(name);
    qputenv("PATH", m_path);
    m_home.reset();
}

void TestAudioCdRegistration::writesEntryAndDefault()
{
    const QString exe = QStringLiteral("/opt/My \"Apps\"/100% $HOME\\x/zeltrix-cdplayer");
    // Twice: a later exit finds everything in place and changes nothing.
    QVERIFY(registerAsAudioCdPlayer(exe));
    const QByteArray list = contentOf(listPath());
    QVERIFY(registerAsAudioCdPlayer(exe));

    QCOMPARE(contentOf(entryPath()), DesktopEntry::audioCdPlayerEntry(exe));
    QVERIFY(contentOf(entryPath())
                .contains("\nExec="
                          R"(sh -c "exec \\"\\$0\\" \\"\\$@\\"" )"
                          R"("/opt/My \\"Apps\\"/100%% \\$HOME\\\\x/zeltrix-cdplayer" %U)"
                          "\n"));
    QCOMPARE(list, QByteArray("[Default Applications]\n"
                              "x-content/audio-cdda=zeltrix-cdplayer.desktop;\n"
                              "\n"
                              "[Added Associations]\n"
                              "x-content/audio-cdda=zeltrix-cdplayer.desktop;\n"));
    QCOMPARE(contentOf(listPath()), list);
}

// A default whose entry is gone is replaced in place; every other line stays as it was.
void TestAudioCdRegistration::keepsEveryOtherLine()
{
    writeFile(listPath(), "# kept\r\n[Added Associations]\r\nx-content/audio-cdda=a.desktop;\r\n"
                          "\r\n[Default Applications]\r\nx-content/audio-cdda=rhythmbox.desktop\r\n"
                          "text/html=firefox.desktop\r\n");
    QVERIFY(registerAsAudioCdPlayer(QStringLiteral("/usr/bin/zeltrix-cdplayer")));
    QCOMPARE(contentOf(listPath()),
             QByteArray("# kept\r\n[Added Associations]\r\n"
                        "x-content/audio-cdda=a.desktop;zeltrix-cdplayer.desktop;\r\n"
                        "\r\n[Default Applications]\r\n"
                        "x-content/audio-cdda=zeltrix-cdplayer.desktop;\r\n"
                        "text/html=firefox.desktop\r\n"));
}

void TestAudioCdRegistration::associationTheUserRemovedStaysRemoved()
{
    const QByteArray list =
        "[Removed Associations]\nx-content/audio-cdda=zeltrix-cdplayer.desktop;\n";
    writeFile(listPath(), list);
    QVERIFY(registerAsAudioCdPlayer(QStringLiteral("/usr/bin/zeltrix-cdplayer")));
    QCOMPARE(contentOf(listPath()), list);
}

void TestAudioCdRegistration::unwritableLeavesEverything_data()
{
    QTest::addColumn<QString>("blocked"); // made a regular file where a folder belongs
    QTest::addColumn<QString>("untouched");
    QTest::newRow("data folder is a file") << "data"
                                           << "config/mimeapps.list";
    QTest::newRow("applications folder is a file") << "data/applications"
                                                   << "config/mimeapps.list";
    QTest::newRow("config folder is a file") << "config"
                                             << "data/applications/" + QString(kAudioCdDesktopId);
}

void TestAudioCdRegistration::unwritableLeavesEverything()
{
    QFETCH(QString, blocked);
    QFETCH(QString, untouched);
    writeFile(m_home->filePath(blocked), "in the way");
    QCOMPARE(registerAsAudioCdPlayer(QStringLiteral("/usr/bin/zeltrix-cdplayer")), false);
    QVERIFY(!QFileInfo::exists(m_home->filePath(untouched)));
    QCOMPARE(contentOf(m_home->filePath(blocked)), QByteArray("in the way"));
}

void TestAudioCdRegistration::relativePathRefused()
{
    QCOMPARE(registerAsAudioCdPlayer(QStringLiteral("zeltrix-cdplayer")), false);
    QVERIFY(!QFileInfo::exists(entryPath()));
    QVERIFY(!QFileInfo::exists(listPath()));
}

void TestAudioCdRegistration::desktopStartsTheProgram_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QStringList>("uris"); // what the desktop hands over
    QTest::newRow("odd characters") << "bin/My \"CD\" $HOME `id` \\ x" << QStringList{};
    // GLib looks the program up before it turns %% back into %.
    QTest::newRow("percent") << "bin/100% CD %U %%" << QStringList{};
    QTest::newRow("percent, disc handed over") << "bin/100% CD" << QStringList{"cdda://sr0"};
    QTest::newRow("plain, disc handed over") << "bin" << QStringList{"cdda://sr0"};
    // "Müzik" in code page 1254, a byte that is no UTF-8: the entry must still name it.
    QTest::newRow("folder named in a code page")
        << LocalPath::fromNative("bin/" + CodePageFolder::kMusic) << QStringList{"cdda://sr0"};
}

// The desktop's own launcher must run the program from the entry, odd characters and all.
void TestAudioCdRegistration::desktopStartsTheProgram()
{
    QFETCH(QString, folder);
    QFETCH(QStringList, uris);
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    if (gio.isEmpty())
        QSKIP("gio (libglib2.0-bin) is not installed");

    const QString program = m_home->filePath(folder) + "/zeltrix-cdplayer";
    const QString marker = m_home->filePath(QStringLiteral("started"));
    if (LocalPath::keepsBytes(folder)) {
        QVERIFY(QDir().mkpath(m_home->filePath(QStringLiteral("bin"))));
        QVERIFY(!CodePageFolder::make(m_home->filePath(QStringLiteral("bin"))).isEmpty());
    } else {
        QVERIFY(QDir().mkpath(m_home->filePath(folder)));
    }
    QVERIFY(CodePageFolder::write(program,
                                  "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$MARKER.new\" && "
                                  "mv \"$MARKER.new\" \"$MARKER\"\n",
                                  0700));
    QVERIFY(registerAsAudioCdPlayer(program));
    const QString validator =
        QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (!validator.isEmpty()) {
        QProcess validate;
        validate.start(validator, {entryPath()});
        QVERIFY(validate.waitForFinished());
        QVERIFY2(validate.exitCode() == 0, validate.readAllStandardOutput().constData());
    }

    QProcess launcher;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("MARKER"), marker);
    launcher.setProcessEnvironment(env);
    launcher.start(gio, QStringList{QStringLiteral("launch"), entryPath()} + uris);
    QVERIFY(launcher.waitForFinished());
    QVERIFY2(launcher.exitCode() == 0, launcher.readAllStandardError().constData());
    QTRY_COMPARE(contentOf(marker),
                 LocalPath::toNative((QStringList{program} + uris).join(u'\n')) + '\n');
}

void TestAudioCdRegistration::politeGuestThroughXdgMime_data()
{
    QTest::addColumn<QString>("chosen");     // the user's `xdg-mime default` before, if any
    QTest::addColumn<QString>("otherFile");  // where the other player's entry lies
    QTest::addColumn<QString>("known");      // where else the other player is named, if at all
    QTest::addColumn<bool>("chosenGone");    // its entry uninstalled afterwards
    QTest::addColumn<bool>("installed");     // our entry in the system's data folder
    QTest::addColumn<QString>("running");    // the program's folder in the private home
    QTest::addColumn<QString>("copyBefore"); // none, earlier (an earlier version's), user's
    QTest::addColumn<QString>("expectedDefault");
    QTest::addColumn<QString>("copyAfter"); // the per-user entry afterwards: none, ours, user's

    const QString ours = kAudioCdDesktopId;
    const QString audacious = QStringLiteral("audacious.desktop");
    const QString none;
    QTest::newRow("another player chosen stays")
        << audacious << audacious << none << false << false << "bin" << none << audacious << "ours";
    QTest::newRow("no other player: ours")
        << none << audacious << none << false << false << "bin" << none << ours << "ours";
    QTest::newRow("no other player, percent in the path: ours")
        << none << audacious << none << false << false << "bin/100%" << none << ours << "ours";
    QTest::newRow("chosen entry gone: ours")
        << audacious << audacious << none << true << false << "bin" << none << ours << "ours";
    QTest::newRow("already ours stays ours")
        << ours << audacious << "entry" << false << false << "bin"
        << "earlier" << ours << "ours";
    // Chosen for the user by the administrator or the system, not by the user.
    QTest::newRow("administrator's default stays")
        << none << audacious << "admin" << false << false << "bin" << none << audacious << "ours";
    QTest::newRow("system's default stays")
        << none << audacious << "system" << false << false << "bin" << none << audacious << "ours";
    QTest::newRow("system's cache stays")
        << none << audacious << "cache" << false << false << "bin" << none << audacious << "ours";
    QTest::newRow("installed: a player declaring the type stays")
        << none << audacious << "entry" << false << true << "system-bin" << none << audacious
        << "none";
    // The user's list still names our entry after the package went: not a choice to keep.
    QTest::newRow("ours left behind by a removed package")
        << ours << audacious << "cache" << false << false << "bin" << none << audacious << "ours";
    QTest::newRow("installed: no copy, an earlier one removed")
        << none << audacious << none << false << true << "system-bin"
        << "earlier" << ours << "none";
    QTest::newRow("installed: another player chosen stays, no copy")
        << audacious << audacious << none << false << true << "system-bin" << none << audacious
        << "none";
    QTest::newRow("installed: the user's own copy kept")
        << none << audacious << none << false << true << "system-bin"
        << "user's" << ours << "user's";
    QTest::newRow("installed, run from a build folder: copy written")
        << none << audacious << none << false << true << "bin" << none << ours << "ours";
    // Its desktop-file id is "kde4-audacious.desktop".
    QTest::newRow("chosen entry in a vendor folder stays")
        << "kde4-audacious.desktop"
        << "kde4/audacious.desktop" << none << false << false << "bin" << none
        << "kde4-audacious.desktop"
        << "ours";
}

// As a user would try it: choose a player with xdg-mime, run ours and end it, ask xdg-mime.
void TestAudioCdRegistration::politeGuestThroughXdgMime()
{
    QFETCH(QString, chosen);
    QFETCH(QString, otherFile);
    QFETCH(QString, known);
    QFETCH(bool, chosenGone);
    QFETCH(bool, installed);
    QFETCH(QString, running);
    QFETCH(QString, copyBefore);
    QFETCH(QString, expectedDefault);
    QFETCH(QString, copyAfter);
    if (QStandardPaths::findExecutable(QStringLiteral("xdg-mime")).isEmpty())
        QSKIP("xdg-mime (xdg-utils) is not installed");

    const QByteArray otherId = QFileInfo(otherFile).fileName().toUtf8();
    writeFile(systemApps() + u'/' + otherFile,
              "[Desktop Entry]\nType=Application\nName=Audacious\nExec=audacious %U\n" +
                  QByteArray(known == QLatin1String("entry") ? "MimeType=x-content/audio-cdda;\n"
                                                             : "MimeType=audio/mpeg;\n"));
    writeProgram(systemBin() + "/audacious");
    const QByteArray otherDefault =
        "[Default Applications]\nx-content/audio-cdda=" + otherId + ";\n";
    if (known == QLatin1String("admin"))
        writeFile(m_home->path() + "/etc-xdg/mimeapps.list", otherDefault);
    else if (known == QLatin1String("system"))
        writeFile(systemApps() + "/mimeapps.list", otherDefault);
    else if (known == QLatin1String("cache"))
        writeFile(systemApps() + "/mimeinfo.cache", "[MIME Cache]\naudio/mpeg=" + otherId +
                                                        ";\nx-content/audio-cdda=" + otherId +
                                                        ";\n");
    if (installed) {
        QVERIFY(QDir().mkpath(systemApps()));
        QVERIFY(QFile::copy(QStringLiteral(INSTALLED_ENTRY),
                            systemApps() + u'/' + QLatin1String(kAudioCdDesktopId)));
        writeProgram(systemBin() + "/zeltrix-cdplayer");
    }
    const QString program = m_home->filePath(running + QStringLiteral("/zeltrix-cdplayer"));
    writeProgram(program);
    if (copyBefore == QLatin1String("earlier"))
        writeFile(entryPath(), earlierCopy(program));
    else if (copyBefore == QLatin1String("user's"))
        writeFile(entryPath(), usersCopy(program));
    if (!chosen.isEmpty())
        QCOMPARE(xdgMime({"default", chosen, kAudioCdMimeType}), QByteArray());
    if (chosenGone)
        QVERIFY(QFile::remove(systemApps() + u'/' + otherFile));

    QVERIFY(registerAsAudioCdPlayer(program));
    const QByteArray list = contentOf(listPath());
    QVERIFY(registerAsAudioCdPlayer(program)); // the next exit changes nothing
    QCOMPARE(contentOf(listPath()), list);

    QCOMPARE(QString::fromUtf8(xdgMime({"query", "default", kAudioCdMimeType})), expectedDefault);
    // GLib's desktops take the first added association for the default where none is named.
    // Without a mimeinfo.cache GLib finds no application at all, which names none of ours either.
    if (const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio")); !gio.isEmpty()) {
        QProcess query;
        query.start(gio, {QStringLiteral("mime"), kAudioCdMimeType});
        QVERIFY(query.waitForFinished(60000));
        const QString answer =
            QString::fromUtf8(query.readAllStandardOutput()).section(u'\n', 0, 0);
        if (answer.startsWith(QLatin1String("No default")))
            QVERIFY(expectedDefault != QLatin1String(kAudioCdDesktopId));
        else
            QCOMPARE(answer.section(QStringLiteral(": "), 1), expectedDefault);
    }
    // Offered in the list only where it is the default; elsewhere its entry offers it.
    QVERIFY2(!MimeAppsList::applications(list, MimeAppsList::kAddedAssociations, kAudioCdMimeType)
                     .contains(kAudioCdDesktopId) ||
                 expectedDefault == QLatin1String(kAudioCdDesktopId),
             list.constData());
    const QByteArray copy = contentOf(entryPath());
    if (copyAfter == QLatin1String("none"))
        QCOMPARE(copy, QByteArray("<missing>"));
    else if (copyAfter == QLatin1String("ours"))
        QCOMPARE(copy, DesktopEntry::audioCdPlayerEntry(program));
    else
        QCOMPARE(copy, usersCopy(program));
}

// File managers list the installed player under "Open With" for cue sheets.
void TestAudioCdRegistration::offeredForCueSheets()
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdg-mime")).isEmpty())
        QSKIP("xdg-mime (xdg-utils) is not installed");
    QVERIFY(QDir().mkpath(systemApps()));
    QVERIFY(QFile::copy(QStringLiteral(INSTALLED_ENTRY),
                        systemApps() + u'/' + QLatin1String(kAudioCdDesktopId)));
    writeProgram(systemBin() + "/zeltrix-cdplayer");
    QCOMPARE(xdgMime({"query", "default", "application/x-cue"}), QByteArray(kAudioCdDesktopId));
    QVERIFY(contentOf(QStringLiteral(METAINFO_SOURCE))
                .contains("<mediatype>application/x-cue</mediatype>"));
}

QTEST_GUILESS_MAIN(TestAudioCdRegistration)
#include "tst_audiocdregistration.moc"
