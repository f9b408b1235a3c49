// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/DesktopEntry.h"
#include "record/LocalPath.h"

#include <QFile>
#include <QTest>

class TestDesktopEntry : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void execValue_data();
    void execValue();
    void execValueReadsBackWhole_data();
    void execValueReadsBackWhole();
    void execLine_data();
    void execLine();
    void leadingBlankKept();
    void wholeEntry_data();
    void wholeEntry();
    void readValue_data();
    void readValue();
    void execProgram_data();
    void execProgram();
};

namespace {

QString execValue(const QString& path)
{
    return DesktopEntry::escapeValue(DesktopEntry::quoteExecArgument(path));
}

// How a reader takes the value apart again: string escapes first, then the quoting of one
// argument, then the field codes.
QString readBack(const QString& value)
{
    QString unescaped;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] != u'\\' || i + 1 == value.size()) {
            unescaped += value[i];
            continue;
        }
        const QChar next = value[++i];
        unescaped += next == u's'   ? QChar(u' ')
                     : next == u'n' ? QChar(u'\n')
                     : next == u't' ? QChar(u'\t')
                     : next == u'r' ? QChar(u'\r')
                                    : next;
    }
    if (unescaped.size() < 2 || !unescaped.startsWith(u'"') || !unescaped.endsWith(u'"'))
        return QStringLiteral("<not quoted>");
    QString argument;
    for (qsizetype i = 1; i + 1 < unescaped.size(); ++i) {
        if (unescaped[i] == u'\\')
            ++i;
        else if (unescaped[i] == u'"')
            return QStringLiteral("<quote ends early>");
        else if (unescaped[i] == u'%' && unescaped[i + 1] == u'%')
            ++i;
        else if (unescaped[i] == u'%')
            return QStringLiteral("<field code>");
        argument += unescaped[i];
    }
    return argument;
}

} // namespace

void TestDesktopEntry::execValue_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected"); // as it stands in the file

    QTest::newRow("plain goes unquoted") << "/usr/bin/zeltrix-cdplayer"
                                         << "/usr/bin/zeltrix-cdplayer";
    QTest::newRow("blanks and percent") << "/opt/My Apps/100% CD/zeltrix-cdplayer"
                                        << R"("/opt/My Apps/100%% CD/zeltrix-cdplayer")";
    QTest::newRow("double quote") << R"(/opt/a"b/p)"
                                  << R"("/opt/a\\"b/p")";
    QTest::newRow("dollar") << "/opt/$HOME/p"
                            << R"("/opt/\\$HOME/p")";
    QTest::newRow("backslash") << R"(/opt/a\b/p)"
                               << R"("/opt/a\\\\b/p")";
    QTest::newRow("backtick") << "/opt/`id`/p"
                              << R"("/opt/\\`id\\`/p")";
    QTest::newRow("line break and tab") << "/opt/a\nb\tc/p"
                                        << R"("/opt/a\nb\tc/p")";
    QTest::newRow("shell characters need no escape") << "/opt/it's;a&b|c<d>e*f?g#h(i)~/p"
                                                     << R"("/opt/it's;a&b|c<d>e*f?g#h(i)~/p")";
}

void TestDesktopEntry::execValue()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QCOMPARE(::execValue(path), expected);
}

void TestDesktopEntry::execValueReadsBackWhole_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("blanks") << "/opt/My Apps/zeltrix-cdplayer";
    QTest::newRow("everything at once") << "/opt/a \"b\" $c `d` \\e %f %% \\\\\" $(rm -rf ~)\n\t/p";
    QTest::newRow("ends in backslash") << "/opt/p\\";
}

void TestDesktopEntry::execValueReadsBackWhole()
{
    QFETCH(QString, path);
    QCOMPARE(readBack(::execValue(path)), path);
}

void TestDesktopEntry::execLine_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("line"); // before the value's own escapes
    QTest::newRow("plain") << "/usr/bin/zeltrix-cdplayer"
                           << "/usr/bin/zeltrix-cdplayer %U";
    QTest::newRow("blanks") << "/opt/My Apps/zeltrix-cdplayer"
                            << R"("/opt/My Apps/zeltrix-cdplayer" %U)";
    QTest::newRow("percent goes through sh")
        << "/opt/100% CD/zeltrix-cdplayer"
        << R"(sh -c "exec \"\$0\" \"\$@\"" "/opt/100%% CD/zeltrix-cdplayer" %U)";
    // An entry is UTF-8: the byte 0xFC of a folder named in code page 1254 goes as \0374, and
    // sh's printf turns it back.
    QTest::newRow("folder named in a code page")
        << LocalPath::fromNative("/opt/M\xfczik\\/zeltrix-cdplayer")
        << R"(sh -c "exec \"\$(printf %%b \"\$0\")\" \"\$@\"" "/opt/M\\0374zik\\0134/zeltrix-cdplayer" %U)";
}

void TestDesktopEntry::execLine()
{
    QFETCH(QString, path);
    QFETCH(QString, line);
    QCOMPARE(DesktopEntry::execLine(path), line);
}

void TestDesktopEntry::leadingBlankKept()
{
    QCOMPARE(DesktopEntry::escapeValue(QStringLiteral(" a b")), QStringLiteral("\\sa b"));
}

void TestDesktopEntry::wholeEntry_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("exec");
    QTest::addColumn<QByteArray>("tryExec");
    QTest::newRow("plain") << "/usr/bin/zeltrix-cdplayer"
                           << QByteArray("/usr/bin/zeltrix-cdplayer %U")
                           << QByteArray("/usr/bin/zeltrix-cdplayer");
    QTest::newRow("blanks") << "/opt/My Apps/zeltrix" << QByteArray(R"("/opt/My Apps/zeltrix" %U)")
                            << QByteArray("/opt/My Apps/zeltrix");
    QTest::newRow("backslash and percent")
        << R"(/opt/a\b/100%/z)"
        << QByteArray(R"(sh -c "exec \\"\\$0\\" \\"\\$@\\"" "/opt/a\\\\b/100%%/z" %U)")
        << QByteArray(R"(/opt/a\\b/100%/z)");
}

// The per-user copy is the installed entry with the program's path in Exec and TryExec, so a
// desktop shows the same names, comments and keywords whichever of the two it finds.
void TestDesktopEntry::wholeEntry()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, exec);
    QFETCH(QByteArray, tryExec);
    QFile installed(QStringLiteral(INSTALLED_ENTRY));
    QVERIFY(installed.open(QIODevice::ReadOnly));
    QByteArray expected = installed.readAll();
    QVERIFY(expected.contains("\nExec=zeltrix-cdplayer %U\n"));
    QVERIFY(expected.contains("\nTryExec=zeltrix-cdplayer\n"));
    expected.replace("\nExec=zeltrix-cdplayer %U\n", "\nExec=" + exec + '\n');
    expected.replace("\nTryExec=zeltrix-cdplayer\n", "\nTryExec=" + tryExec + '\n');
    QCOMPARE(DesktopEntry::audioCdPlayerEntry(path), expected);
}

void TestDesktopEntry::readValue_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QString>("value");
    QTest::newRow("escapes undone") << QByteArray("Exec") << R"("/opt/a\"b/p" %U)";
    QTest::newRow("blanks around =, leading \\s") << QByteArray("TryExec") << " /opt/x y";
    QTest::newRow("localized key is another key") << QByteArray("Name") << "Player";
    QTest::newRow("other groups do not count") << QByteArray("Hidden") << QString();
    QTest::newRow("comment") << QByteArray("Icon") << QString();
    QTest::newRow("empty value") << QByteArray("Comment") << "";
}

void TestDesktopEntry::readValue()
{
    QFETCH(QByteArray, key);
    QFETCH(QString, value);
    const QByteArray entry = "# Hidden=true\n"
                             "[Desktop Entry]\r\n"
                             "Name[tr]=Çalar\n"
                             "Name=Player\n"
                             "Exec=\"/opt/a\\\\\"b/p\" %U\n"
                             "TryExec = \\s/opt/x y\n"
                             "#Icon=commented\n"
                             "Comment=\n"
                             "[Desktop Action quit]\n"
                             "Hidden=true\n";
    const QString read = DesktopEntry::value(entry, key);
    QCOMPARE(read, value);
    QCOMPARE(read.isNull(), value.isNull());
}

void TestDesktopEntry::execProgram_data()
{
    QTest::addColumn<QString>("exec"); // escapes of the file undone
    QTest::addColumn<QString>("program");
    QTest::newRow("name") << "zeltrix-cdplayer %U"
                          << "zeltrix-cdplayer";
    QTest::newRow("path alone") << "/usr/bin/zeltrix-cdplayer"
                                << "/usr/bin/zeltrix-cdplayer";
    QTest::newRow("quoted") << R"(  "/opt/My \"Apps\"/100%% \$x\\y/p" %U)"
                            << R"(/opt/My "Apps"/100% $x\y/p)";
    QTest::newRow("empty") << ""
                           << "";
}

void TestDesktopEntry::execProgram()
{
    QFETCH(QString, exec);
    QFETCH(QString, program);
    QCOMPARE(DesktopEntry::execProgram(exec), program);
}

QTEST_GUILESS_MAIN(TestDesktopEntry)
#include "tst_desktopentry.moc"
