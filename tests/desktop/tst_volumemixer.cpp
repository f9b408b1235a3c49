// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/VolumeMixer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestVolumeMixer : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cleanup();
    void command_data();
    void command();
    void foundOnPath_data();
    void foundOnPath();
    void startsTheConfiguredMixer();
    void startsTheMixerFoundOnPath();
    void missingMixerIsQuiet();

private:
    // A folder for PATH holding stand-ins for the programs named, each noting its arguments in
    // $MIXER_MARKER when run.
    static void install(const QString& folder, const QStringList& programs);
    QByteArray m_path = qgetenv("PATH");
};

void TestVolumeMixer::install(const QString& folder, const QStringList& programs)
{
    for (const QString& name : programs) {
        QFile file(folder + QLatin1Char('/') + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$MIXER_MARKER.new\" && "
                   "/bin/mv \"$MIXER_MARKER.new\" \"$MIXER_MARKER\"\n");
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
}

void TestVolumeMixer::cleanup()
{
    qunsetenv("ZELTRIX_MIXER");
    qunsetenv("MIXER_MARKER");
    qunsetenv("XDG_CURRENT_DESKTOP");
    qputenv("PATH", m_path);
}

void TestVolumeMixer::command_data()
{
    QTest::addColumn<QByteArray>("setting");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("with arguments")
        << QByteArray("pavucontrol --tab=3") << QStringList{"pavucontrol", "--tab=3"};
    QTest::newRow("double quotes group, nothing else is special")
        << QByteArray(R"("/opt/my mixer/run" 'two words' $HOME;ls)")
        << QStringList{"/opt/my mixer/run", "'two", "words'", "$HOME;ls"};
}

void TestVolumeMixer::command()
{
    QFETCH(QByteArray, setting);
    QFETCH(QStringList, expected);
    qputenv("ZELTRIX_MIXER", setting);
    QCOMPARE(volumeMixerCommand(), expected);
}

void TestVolumeMixer::foundOnPath_data()
{
    QTest::addColumn<QStringList>("installed");
    QTest::addColumn<QByteArray>("desktop");   // XDG_CURRENT_DESKTOP
    QTest::addColumn<QByteArray>("setting");   // ZELTRIX_MIXER; null: unset
    QTest::addColumn<QStringList>("expected"); // the program's name, found on PATH, first

    const QStringList all{"pavucontrol", "pavucontrol-qt", "gnome-control-center",
                          "kcmshell6",   "kcmshell5",      "systemsettings"};
    QTest::newRow("none") << QStringList() << QByteArray() << QByteArray() << QStringList();
    QTest::newRow("pavucontrol") << QStringList{"pavucontrol"} << QByteArray() << QByteArray()
                                 << QStringList{"pavucontrol"};
    QTest::newRow("blank setting: on PATH") << QStringList{"pavucontrol"} << QByteArray()
                                            << QByteArray("  ") << QStringList{"pavucontrol"};
    QTest::newRow("all, no desktop named")
        << all << QByteArray() << QByteArray() << QStringList{"pavucontrol"};
    QTest::newRow("pavucontrol-qt")
        << QStringList{"pavucontrol-qt", "systemsettings"} << QByteArray() << QByteArray()
        << QStringList{"pavucontrol-qt"};
    QTest::newRow("GNOME's own first") << all << QByteArray("ubuntu:GNOME") << QByteArray()
                                       << QStringList{"gnome-control-center", "sound"};
    QTest::newRow("GNOME's elsewhere")
        << QStringList{"gnome-control-center"} << QByteArray("XFCE") << QByteArray()
        << QStringList{"gnome-control-center", "sound"};
    QTest::newRow("KDE 6") << all << QByteArray("KDE") << QByteArray()
                           << QStringList{"kcmshell6", "kcm_pulseaudio"};
    QTest::newRow("KDE 5") << QStringList{"pavucontrol", "kcmshell5", "systemsettings"}
                           << QByteArray("KDE") << QByteArray()
                           << QStringList{"kcmshell5", "kcm_pulseaudio"};
    QTest::newRow("KDE's settings") << QStringList{"systemsettings"} << QByteArray() << QByteArray()
                                    << QStringList{"systemsettings", "kcm_pulseaudio"};
    QTest::newRow("LXQt's own first")
        << all << QByteArray("LXQt") << QByteArray() << QStringList{"pavucontrol-qt"};
}

void TestVolumeMixer::foundOnPath()
{
    QFETCH(QStringList, installed);
    QFETCH(QByteArray, desktop);
    QFETCH(QByteArray, setting);
    QFETCH(QStringList, expected);
    QTemporaryDir bin;
    QVERIFY(bin.isValid());
    install(bin.path(), installed);
    // A program that cannot be run is not there.
    QFile unrunnable(bin.filePath("pavucontrol-qt"));
    if (!installed.contains("pavucontrol-qt")) {
        QVERIFY(unrunnable.open(QIODevice::WriteOnly));
        unrunnable.close();
    }
    qputenv("PATH", QFile::encodeName(bin.path()));
    if (!desktop.isNull())
        qputenv("XDG_CURRENT_DESKTOP", desktop);
    if (!setting.isNull())
        qputenv("ZELTRIX_MIXER", setting);
    if (!expected.isEmpty())
        expected.first() = bin.filePath(expected.first());
    QCOMPARE(volumeMixerCommand(), expected);
}

void TestVolumeMixer::startsTheConfiguredMixer()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir("my mixer"));
    const QString script = dir.path() + "/my mixer/mixer.sh";
    const QString marker = dir.path() + "/marker";
    {
        QFile file(script);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$MIXER_MARKER.new\" && "
                   "mv \"$MIXER_MARKER.new\" \"$MIXER_MARKER\"\n");
    }
    QVERIFY(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    qputenv("MIXER_MARKER", QFile::encodeName(marker));
    qputenv("ZELTRIX_MIXER", QFile::encodeName("\"" + script + "\" --tab 3 \"two words\""));

    QVERIFY(startVolumeMixer());
    QFile result(marker);
    QTRY_VERIFY(result.exists());
    QVERIFY(result.open(QIODevice::ReadOnly));
    QCOMPARE(result.readAll(), QByteArray("--tab\n3\ntwo words\n"));
}

void TestVolumeMixer::startsTheMixerFoundOnPath()
{
    QTemporaryDir bin;
    QVERIFY(bin.isValid());
    const QString marker = bin.filePath("marker");
    qputenv("MIXER_MARKER", QFile::encodeName(marker));
    qputenv("PATH", QFile::encodeName(bin.path()));
    QCOMPARE(startVolumeMixer(), false); // nothing installed

    install(bin.path(), {"gnome-control-center"});
    QVERIFY(startVolumeMixer());
    QFile result(marker);
    QTRY_VERIFY(result.exists());
    QVERIFY(result.open(QIODevice::ReadOnly));
    QCOMPARE(result.readAll(),
             QFile::encodeName(bin.filePath("gnome-control-center")) + "\nsound\n");
}

void TestVolumeMixer::missingMixerIsQuiet()
{
    QTemporaryDir dir;
    qputenv("ZELTRIX_MIXER", QFile::encodeName(dir.path() + "/no-such-mixer"));
    QCOMPARE(startVolumeMixer(), false);
}

QTEST_GUILESS_MAIN(TestVolumeMixer)
#include "tst_volumemixer.moc"
