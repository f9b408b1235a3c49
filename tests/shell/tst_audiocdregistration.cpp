/*
 * Registers a program as the audio CD player inside a throwaway home and compares the desktop
 * entry and the default-applications list byte for byte, then lets the installed desktop tools
 * read the same entry. init() points XDG_DATA_HOME and XDG_CONFIG_HOME into a fresh temporary
 * folder and cleanup() undoes it, so the user's own settings stay out of play. The path helpers
 * work between these two calls. Tests that depend on gio or xdg-mime skip themselves where the
 * tool is absent.
 */
#include "AudioCdRegistration.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

class TestAudioCdRegistration : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void writesEntryAndDefault();
    void keepsTheUsersOtherDefaults();
    void unwritableLeavesEverything_data();
    void unwritableLeavesEverything();
    void relativePathRefused();
    void desktopStartsTheProgram_data();
    void desktopStartsTheProgram();
    void xdgMimeNamesOurEntry_data();
    void xdgMimeNamesOurEntry();

private:
    QString entryPath() const { return m_home->path() + "/data/applications/" + kAudioCdDesktopId; }
    QString listPath() const { return m_home->path() + "/config/mimeapps.list"; }

    // Null outside init() and cleanup(), and entryPath() and listPath() dereference it unchecked.
    // Resetting it deletes the folder together with what the test wrote.
    std::unique_ptr<QTemporaryDir> m_home;
};

namespace {

// A file that cannot be opened gives "<missing>" rather than empty bytes, so a comparison tells an
// absent file from an empty one, and desktopStartsTheProgram() can poll for a file that is yet to
// appear.
QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// QVERIFY returns from this helper, not from its caller: a failed open is recorded as a failure
// while the calling test runs on. Without the Text flag, \r\n is written as given.
void writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

} // namespace

void TestAudioCdRegistration::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_home->path() + "/data"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home->path() + "/config"));
}

void TestAudioCdRegistration::cleanup()
{
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("XDG_CONFIG_HOME");
    m_home.reset();
}

void TestAudioCdRegistration::writesEntryAndDefault()
{
    const QString exe = QStringLiteral("/opt/My \"Apps\"/100% $HOME\\x/zeltrix-cdplayer");
    // Twice: a later exit overwrites what an earlier one wrote.
    QVERIFY(registerAsAudioCdPlayer(exe));
    QVERIFY(registerAsAudioCdPlayer(exe));

    // The path goes through two layers, argument quoting and then the entry file's string escapes:
    // a double quote becomes \" and then \\", a backslash becomes two and then four, and the
    // percent sign is doubled. That percent sign is also what brings in sh, which gets the path as
    // $0 and the disc's URIs as "$@".
    QCOMPARE(contentOf(entryPath()),
             QByteArray("[Desktop Entry]\n"
                        "Type=Application\n"
                        "Name=Zeltrix CD Player\n"
                        R"(Exec=sh -c "exec \\"\\$0\\" \\"\\$@\\"" )"
                        R"("/opt/My \\"Apps\\"/100%% \\$HOME\\\\x/zeltrix-cdplayer" %U)"
                        "\n"
                        "Icon=zeltrix-cdplayer\n"
                        "Categories=AudioVideo;Audio;Player;\n"
                        "MimeType=x-content/audio-cdda;\n"
                        "NoDisplay=false\n"
                        "Terminal=false\n"));
    QCOMPARE(contentOf(listPath()), QByteArray("[Default Applications]\n"
                                               "x-content/audio-cdda=zeltrix-cdplayer.desktop;\n"));
}

void TestAudioCdRegistration::keepsTheUsersOtherDefaults()
{
    // The same key also stands in another group, and the lines end in \r\n. One value under
    // [Default Applications] may change; the comment, the other group, the other type and the line
    // ends must survive.
    writeFile(listPath(), "# kept\r\n[Added Associations]\r\nx-content/audio-cdda=a.desktop;\r\n"
                          "\r\n[Default Applications]\r\nx-content/audio-cdda=rhythmbox.desktop\r\n"
                          "text/html=firefox.desktop\r\n");
    QVERIFY(registerAsAudioCdPlayer(QStringLiteral("/usr/bin/zeltrix-cdplayer")));
    QCOMPARE(contentOf(listPath()),
             QByteArray("# kept\r\n[Added Associations]\r\nx-content/audio-cdda=a.desktop;\r\n"
                        "\r\n[Default Applications]\r\n"
                        "x-content/audio-cdda=zeltrix-cdplayer.desktop;\r\n"
                        "text/html=firefox.desktop\r\n"));
}

void TestAudioCdRegistration::unwritableLeavesEverything_data()
{
    QTest::addColumn<QString>("blocked"); // made a regular file where a folder belongs
    // The partner of the file that cannot be written. Whichever of the two fails, the other must
    // not appear, so the rows block both sides in turn.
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
    // For "data/applications" this makes the folder data first and then the obstacle as a file
    // inside it.
    writeFile(m_home->filePath(blocked), "in the way");
    QCOMPARE(registerAsAudioCdPlayer(QStringLiteral("/usr/bin/zeltrix-cdplayer")), false);
    QVERIFY(!QFileInfo::exists(m_home->filePath(untouched)));
    // The obstacle itself must survive too, not be cleared away to make room.
    QCOMPARE(contentOf(m_home->filePath(blocked)), QByteArray("in the way"));
}

void TestAudioCdRegistration::relativePathRefused()
{
    QCOMPARE(registerAsAudioCdPlayer(QStringLiteral("zeltrix-cdplayer")), false);
    QVERIFY(!QFileInfo::exists(entryPath()));
}

void TestAudioCdRegistration::desktopStartsTheProgram_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QStringList>("uris"); // what the desktop hands over
    QTest::newRow("odd characters") << "bin/My \"CD\" $HOME `id` \\ x" << QStringList{};
    // GLib looks the program up before it turns %% back into %.
    QTest::newRow("percent") << "bin/100% CD %U %%" << QStringList{};
    // The URI must arrive as an argument both through the sh detour that a percent sign brings
    // and, in the next row, by the direct way.
    QTest::newRow("percent, disc handed over") << "bin/100% CD" << QStringList{"cdda://sr0"};
    QTest::newRow("plain, disc handed over") << "bin" << QStringList{"cdda://sr0"};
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
    // The script notes its own path and its arguments, one to a line, in a side file and then
    // renames it, so the polling below sees a complete marker or none.
    writeFile(program, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$MARKER.new\" && "
                       "mv \"$MARKER.new\" \"$MARKER\"\n");
    QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY(registerAsAudioCdPlayer(program));
    const QString validator =
        QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    // A missing validator drops this check but not the test; the launch below still runs.
    if (!validator.isEmpty()) {
        QProcess validate;
        validate.start(validator, {entryPath()});
        QVERIFY(validate.waitForFinished());
        QVERIFY2(validate.exitCode() == 0, validate.readAllStandardOutput().constData());
    }

    QProcess launcher;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The marker's path travels by environment because the argument list is itself under test.
    env.insert(QStringLiteral("MARKER"), marker);
    launcher.setProcessEnvironment(env);
    launcher.start(gio, QStringList{QStringLiteral("launch"), entryPath()} + uris);
    QVERIFY(launcher.waitForFinished());
    QVERIFY2(launcher.exitCode() == 0, launcher.readAllStandardError().constData());
    QTRY_COMPARE(contentOf(marker), (QStringList{program} + uris).join(u'\n').toUtf8() + '\n');
}

void TestAudioCdRegistration::xdgMimeNamesOurEntry_data()
{
    QTest::addColumn<QString>("folder");
    QTest::newRow("plain") << "bin";
    // Here Exec starts with sh instead of the program's path, and the answer must stay the same.
    QTest::newRow("percent") << "bin/100%";
}

void TestAudioCdRegistration::xdgMimeNamesOurEntry()
{
    QFETCH(QString, folder);
    const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (xdgMime.isEmpty())
        QSKIP("xdg-mime (xdg-utils) is not installed");
    const QString program = m_home->filePath(folder + QStringLiteral("/zeltrix-cdplayer"));
    writeFile(program, "#!/bin/sh\n");
    QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY(registerAsAudioCdPlayer(program));

    QProcess query;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Keeps the system's own entries out of the lookup; XDG_DATA_HOME and XDG_CONFIG_HOME come
    // along from init().
    env.insert(QStringLiteral("XDG_DATA_DIRS"), m_home->filePath(QStringLiteral("data")));
    // This variable selects desktop-specific default lists; without it the plain mimeapps.list
    // decides.
    env.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
    query.setProcessEnvironment(env);
    query.start(xdgMime, {QStringLiteral("query"), QStringLiteral("default"),
                          QStringLiteral("x-content/audio-cdda")});
    QVERIFY(query.waitForFinished());
    QCOMPARE(query.readAllStandardOutput().trimmed(), QByteArray("zeltrix-cdplayer.desktop"));
}

QTEST_GUILESS_MAIN(TestAudioCdRegistration)
#include "tst_audiocdregistration.moc"
