/*
 * Pins down how a program path becomes the Exec line of a desktop entry. A path passes two layers,
 * the quoting of one argument and then the string escapes of the entry file, and the free
 * execValue() joins them in that order. Tables give the expected text, while readBack() undoes the
 * layers in reverse to show that the path comes back whole. The last tests cover the value escapes
 * alone and a complete entry.
 */
#include "DesktopEntry.h"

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
    void wholeEntry();
};

namespace {

// A test slot has the same name and hides this one inside the class, so the slots call it as
// ::execValue().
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
        // A backslash at the very end has nothing to escape and is kept, which also keeps the read
        // of value[++i] in range.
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
    // A path that needs no quoting would end here, so the rows of execValueReadsBackWhole() hold
    // characters that force quotes.
    if (unescaped.size() < 2 || !unescaped.startsWith(u'"') || !unescaped.endsWith(u'"'))
        return QStringLiteral("<not quoted>");
    QString argument;
    for (qsizetype i = 1; i + 1 < unescaped.size(); ++i) {
        // Backslashes come first, so the quote in \" counts as text while a bare one ends the
        // argument early. Reading i + 1 stays in range because the loop stops before the closing
        // quote.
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
    // One backslash becomes two by quoting and four by the string escapes; readBack() goes from
    // four to two to one.
    QTest::newRow("backslash") << R"(/opt/a\b/p)"
                               << R"("/opt/a\\\\b/p")";
    QTest::newRow("backtick") << "/opt/`id`/p"
                              << R"("/opt/\\`id\\`/p")";
    // Quoting leaves line break and tab as they are; the second layer turns them into the
    // two-character escapes \n and \t.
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
    // The backslash sits right before the closing quote and would swallow it if left unescaped.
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
    // This is the text before the second layer, so the inner quotes have one backslash, not two.
    // exec then replaces the shell with the program.
    QTest::newRow("percent goes through sh")
        << "/opt/100% CD/zeltrix-cdplayer"
        << R"(sh -c "exec \"\$0\" \"\$@\"" "/opt/100%% CD/zeltrix-cdplayer" %U)";
}

void TestDesktopEntry::execLine()
{
    QFETCH(QString, path);
    QFETCH(QString, line);
    QCOMPARE(DesktopEntry::execLine(path), line);
}

void TestDesktopEntry::leadingBlankKept()
{
    // Readers drop blanks after the equals sign, so the leading one is written as \s; the inner
    // one needs no escape.
    QCOMPARE(DesktopEntry::escapeValue(QStringLiteral(" a b")), QStringLiteral("\\sa b"));
}

void TestDesktopEntry::wholeEntry()
{
    // The blank forces quotes but no backslash, so the second layer leaves the Exec line
    // unchanged.
    QCOMPARE(DesktopEntry::audioCdPlayerEntry(QStringLiteral("/opt/My Apps/zeltrix")),
             QByteArray("[Desktop Entry]\n"
                        "Type=Application\n"
                        "Name=Zeltrix CD Player\n"
                        "Exec=\"/opt/My Apps/zeltrix\" %U\n"
                        "Icon=zeltrix-cdplayer\n"
                        "Categories=AudioVideo;Audio;Player;\n"
                        "MimeType=x-content/audio-cdda;\n"
                        "NoDisplay=false\n"
                        "Terminal=false\n"));
}

QTEST_GUILESS_MAIN(TestDesktopEntry)
#include "tst_desktopentry.moc"
