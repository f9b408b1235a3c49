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
    void startsTheConfiguredMixer();
    void missingMixerIsQuiet();
};

void TestVolumeMixer::cleanup()
{
    qunsetenv("ZELTRIX_MIXER");
    qunsetenv("MIXER_MARKER");
}

void TestVolumeMixer::command_data()
{
    QTest::addColumn<QByteArray>("setting"); // null: variable unset
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("unset") << QByteArray() << QStringList{"pavucontrol"};
    QTest::newRow("blank") << QByteArray("  ") << QStringList{"pavucontrol"};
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
    if (setting.isNull())
        qunsetenv("ZELTRIX_MIXER");
    else
        qputenv("ZELTRIX_MIXER", setting);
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

void TestVolumeMixer::missingMixerIsQuiet()
{
    QTemporaryDir dir;
    qputenv("ZELTRIX_MIXER", QFile::encodeName(dir.path() + "/no-such-mixer"));
    QCOMPARE(startVolumeMixer(), false);
}

QTEST_GUILESS_MAIN(TestVolumeMixer)
#include "tst_volumemixer.moc"
