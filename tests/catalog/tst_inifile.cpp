// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalog/IniFile.h"

#include <QTest>

class TestIniFile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void read_data();
    void read();
    void write_data();
    void write();
    void writtenValuesReadBack_data();
    void writtenValuesReadBack();
    void severalKeysInOnePass();
};

void TestIniFile::read_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("plain") << QByteArray("[0405]\r\nCDADI=Album\r\n") << QByteArray("CDADI")
                           << QByteArray("Album");
    QTest::newRow("names ignore case")
        << QByteArray("[0405]\r\ncdAdi=Album\r\n") << QByteArray("CDADI") << QByteArray("Album");
    QTest::newRow("blanks around") << QByteArray("[0405]\r\n  CDADI \t=  Album  \t\r\n")
                                   << QByteArray("CDADI") << QByteArray("Album");
    QTest::newRow("double quotes") << QByteArray("[0405]\r\nCDADI=\" Album \"\r\n")
                                   << QByteArray("CDADI") << QByteArray(" Album ");
    QTest::newRow("single quotes")
        << QByteArray("[0405]\r\nCDADI='Album'\r\n") << QByteArray("CDADI") << QByteArray("Album");
    QTest::newRow("one pair only") << QByteArray("[0405]\r\nCDADI=\"\"Album\"\"\r\n")
                                   << QByteArray("CDADI") << QByteArray("\"Album\"");
    QTest::newRow("unmatched quotes kept") << QByteArray("[0405]\r\nCDADI=\"Album'\r\n")
                                           << QByteArray("CDADI") << QByteArray("\"Album'");
    QTest::newRow("lone quote kept")
        << QByteArray("[0405]\r\nCDADI=\"\r\n") << QByteArray("CDADI") << QByteArray("\"");
    QTest::newRow("LF lines") << QByteArray("[x]\nA=1\n[0405]\nCDADI=Album\n")
                              << QByteArray("CDADI") << QByteArray("Album");
    QTest::newRow("CR lines") << QByteArray("[x]\rA=1\r[0405]\rCDADI=Album\r")
                              << QByteArray("CDADI") << QByteArray("Album");
    QTest::newRow("header with blanks")
        << QByteArray("  [ 0405 ]  \r\nCDADI=Album") << QByteArray("CDADI") << QByteArray("Album");
    QTest::newRow("no ] is no header") << QByteArray("[0405]\r\n[1111\r\nCDADI=Album\r\n")
                                       << QByteArray("CDADI") << QByteArray("Album");
    QTest::newRow("first section counts")
        << QByteArray("[0405]\r\nCDADI=First\r\n[0405]\r\nCDADI=Second\r\n") << QByteArray("CDADI")
        << QByteArray("First");
    QTest::newRow("first key counts")
        << QByteArray("[0405]\r\nCDADI=A\r\nCDADI=B\r\n") << QByteArray("CDADI") << QByteArray("A");
    QTest::newRow("other section's key")
        << QByteArray("[0405]\r\nSANATCI=X\r\n[9999]\r\nCDADI=Album\r\n") << QByteArray("CDADI")
        << QByteArray();
    QTest::newRow("key before any section")
        << QByteArray("CDADI=Album\r\n[0405]\r\n") << QByteArray("CDADI") << QByteArray();
    QTest::newRow("key without =")
        << QByteArray("[0405]\r\nCDADI\r\n") << QByteArray("CDADI") << QByteArray();
    QTest::newRow("prefix is not the key")
        << QByteArray("[0405]\r\nTrack10=Ten\r\n") << QByteArray("Track1") << QByteArray();
    QTest::newRow("leading zero is another key")
        << QByteArray("[0405]\r\nTrack09=Nine\r\n") << QByteArray("Track9") << QByteArray();
    QTest::newRow("= in the value")
        << QByteArray("[0405]\r\nCDADI=a=b\r\n") << QByteArray("CDADI") << QByteArray("a=b");
    QTest::newRow("NUL ends the value")
        << QByteArray("[0405]\r\nCDADI=ab\0cd\r\n", 19) << QByteArray("CDADI") << QByteArray("ab");
    QTest::newRow("cut at 2047") << "[0405]\r\nCDADI=" + QByteArray(3000, 'z') + "\r\n"
                                 << QByteArray("CDADI") << QByteArray(2047, 'z');
    QTest::newRow("empty file") << QByteArray() << QByteArray("CDADI") << QByteArray();
}

void TestIniFile::read()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, expected);
    QCOMPARE(IniFile(content).readString("0405", key), expected);
}

void TestIniFile::write_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("after");

    QTest::newRow("new file") << QByteArray() << QByteArray("CDADI") << QByteArray("A")
                              << QByteArray("[0405]\r\nCDADI=A\r\n");
    QTest::newRow("new section at the end")
        << QByteArray("[1111]\r\nCDADI=X\r\n") << QByteArray("CDADI") << QByteArray("A")
        << QByteArray("[1111]\r\nCDADI=X\r\n[0405]\r\nCDADI=A\r\n");
    QTest::newRow("file without last line end")
        << QByteArray("[1111]\nCDADI=X") << QByteArray("CDADI") << QByteArray("A")
        << QByteArray("[1111]\nCDADI=X\r\n[0405]\r\nCDADI=A\r\n");
    QTest::newRow("replaced in place, other lines kept")
        << QByteArray("; mine\n[0405]\nCdAdi = Old\nOther=1\n\n[1111]\nCDADI=X\n")
        << QByteArray("CDADI") << QByteArray("New")
        << QByteArray("; mine\n[0405]\nCdAdi =New\nOther=1\n\n[1111]\nCDADI=X\n");
    QTest::newRow("new key after the last key of its section")
        << QByteArray("[0405]\r\nCDADI=A\r\n\r\n[1111]\r\nCDADI=X\r\n") << QByteArray("SANATCI")
        << QByteArray("B")
        << QByteArray("[0405]\r\nCDADI=A\r\nSANATCI=B\r\n\r\n[1111]\r\nCDADI=X\r\n");
    QTest::newRow("header is the last line")
        << QByteArray("[0405]") << QByteArray("CDADI") << QByteArray("A")
        << QByteArray("[0405]\r\nCDADI=A\r\n");
    QTest::newRow("last key has no line end")
        << QByteArray("[0405]\r\nCDADI=A") << QByteArray("SANATCI") << QByteArray("B")
        << QByteArray("[0405]\r\nCDADI=A\r\nSANATCI=B\r\n");
    QTest::newRow("empty value") << QByteArray("[0405]\r\nTrack2=Old\r\n") << QByteArray("Track2")
                                 << QByteArray() << QByteArray("[0405]\r\nTrack2=\r\n");
    QTest::newRow("key without =") << QByteArray("[0405]\r\nCDADI\r\n") << QByteArray("CDADI")
                                   << QByteArray("A") << QByteArray("[0405]\r\nCDADI=A\r\n");
    QTest::newRow("same value leaves the line")
        << QByteArray("[0405]\r\nCDADI=\"  A\"\r\n") << QByteArray("CDADI") << QByteArray("  A")
        << QByteArray("[0405]\r\nCDADI=\"  A\"\r\n");
    QTest::newRow("a line that reads as the value stays")
        << QByteArray("[0405]\r\nCDADI = 'A'  \r\n") << QByteArray("CDADI") << QByteArray("A")
        << QByteArray("[0405]\r\nCDADI = 'A'  \r\n");
    QTest::newRow("a line that reads otherwise is replaced")
        << QByteArray("[0405]\r\nCDADI=  A\r\n") << QByteArray("CDADI") << QByteArray("  A")
        << QByteArray("[0405]\r\nCDADI=\"  A\"\r\n");
    QTest::newRow("a NUL ends what is read, not the line")
        << QByteArray("[0405]\r\nCDADI=A\0B\r\n", 19) << QByteArray("CDADI") << QByteArray("A")
        << QByteArray("[0405]\r\nCDADI=A\r\n");
    QTest::newRow("line breaks become blanks")
        << QByteArray() << QByteArray("CDADI") << QByteArray("a\r\n[9999]\nb=c")
        << QByteArray("[0405]\r\nCDADI=a  [9999] b=c\r\n");
    QTest::newRow("control characters become blanks")
        << QByteArray() << QByteArray("CDADI") << QByteArray("a\x1b[31mb\x7f\x08\tc\x01\x1a")
        << QByteArray("[0405]\r\nCDADI=\"a [31mb   c  \"\r\n");
}

// What is written reads back as it was given: blanks and quotes at the ends would be dropped by
// the reader, so such a value goes inside one more pair of quotes; any other value as it is.
void TestIniFile::writtenValuesReadBack_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("line");

    QTest::newRow("plain") << QByteArray("a b") << QByteArray("CDADI=a b");
    QTest::newRow("empty") << QByteArray("") << QByteArray("CDADI=");
    QTest::newRow("blank first") << QByteArray(" a") << QByteArray("CDADI=\" a\"");
    QTest::newRow("blank last") << QByteArray("a ") << QByteArray("CDADI=\"a \"");
    QTest::newRow("blanks only") << QByteArray("  ") << QByteArray("CDADI=\"  \"");
    QTest::newRow("double quotes") << QByteArray("\"a\"") << QByteArray("CDADI=\"\"a\"\"");
    QTest::newRow("single quotes") << QByteArray("'a'") << QByteArray("CDADI=\"'a'\"");
    QTest::newRow("one quote") << QByteArray("\"") << QByteArray("CDADI=\"");
    QTest::newRow("two quotes") << QByteArray("\"\"") << QByteArray("CDADI=\"\"\"\"");
    QTest::newRow("unmatched quotes") << QByteArray("\"a'") << QByteArray("CDADI=\"a'");
    QTest::newRow("quote and blank") << QByteArray("'a' ") << QByteArray("CDADI=\"'a' \"");
    QTest::newRow("code page letters")
        << QByteArray(" \xD6rnek\xFD ") << QByteArray("CDADI=\" \xD6rnek\xFD \"");
}

void TestIniFile::writtenValuesReadBack()
{
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, line);
    IniFile ini;
    ini.writeString("0405", "CDADI", value);
    QCOMPARE(ini.content(), "[0405]\r\n" + line + "\r\n");
    QCOMPARE(ini.readString("0405", "CDADI"), value);
    const QByteArray before = ini.content();
    ini.writeString("0405", "CDADI", value);
    QCOMPARE(ini.content(), before); // written again, nothing changes
}

void TestIniFile::write()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, after);
    IniFile ini(before);
    ini.writeString("0405", key, value);
    QCOMPARE(ini.content(), after);
}

void TestIniFile::severalKeysInOnePass()
{
    IniFile ini(QByteArray("[0405]\r\nTrack2=b\r\nTRACK5=surplus\r\n[x]\r\n"));
    ini.writeStrings("0405", {{"CDADI", "T"}, {"Track1", "a"}, {"Track2", "B"}});
    QCOMPARE(ini.content(),
             QByteArray("[0405]\r\nTrack2=B\r\nTRACK5=surplus\r\nCDADI=T\r\nTrack1=a\r\n[x]\r\n"));
    QCOMPARE(ini.readString("0405", "track5"), QByteArray("surplus"));
}

QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
