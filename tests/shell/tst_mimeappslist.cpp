/*
 * Runs whole texts of a default-applications file through MimeAppsList::setDefaultApplication and
 * compares the result byte for byte. The data method fills a table of texts before and after, and
 * Qt Test calls the test method once for each row, which fetches both by column name. The
 * arguments naming type and application stay the same, so rows differ only in the text they start
 * from.
 */
#include "MimeAppsList.h"

#include <QTest>

class TestMimeAppsList : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void setDefaultApplication_data();
    void setDefaultApplication();
};

void TestMimeAppsList::setDefaultApplication_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");

    // Has no line end, so that each row can add its own, "\r\n" in the CRLF row. The closing
    // semicolon is expected from the function: the name passed in has none.
    const QByteArray ours = "x-content/audio-cdda=zeltrix-cdplayer.desktop;";

    QTest::newRow("empty file") << QByteArray() << "[Default Applications]\n" + ours + "\n";
    QTest::newRow("section added after the others")
        << QByteArray("[Added Associations]\ntext/plain=gedit.desktop;\n")
        << "[Added Associations]\ntext/plain=gedit.desktop;\n\n[Default Applications]\n" + ours +
               "\n";
    // The unfinished last line must get its line end first, or the blank line before the new
    // section would be lost.
    QTest::newRow("last line without line end")
        << QByteArray("[Added Associations]\ntext/plain=a.desktop;")
        << "[Added Associations]\ntext/plain=a.desktop;\n\n[Default Applications]\n" + ours + "\n";
    QTest::newRow("replaced in place")
        << QByteArray("[Default Applications]\ntext/plain=a.desktop\n"
                      "x-content/audio-cdda=rhythmbox.desktop;\nimage/png=b.desktop\n")
        << "[Default Applications]\ntext/plain=a.desktop\n" + ours + "\nimage/png=b.desktop\n";
    // The new line goes straight after the last entry, before the blank line that parts the
    // sections. The same key under another section must not count as a match.
    QTest::newRow("added at the section's end, other sections kept")
        << QByteArray("# my defaults\n[Default Applications]\ntext/plain=a.desktop\n\n"
                      "[Added Associations]\nx-content/audio-cdda=other.desktop;\n")
        << "# my defaults\n[Default Applications]\ntext/plain=a.desktop\n" + ours +
               "\n\n[Added Associations]\nx-content/audio-cdda=other.desktop;\n";
    QTest::newRow("CRLF lines kept")
        << QByteArray("[Default Applications]\r\ntext/plain=a.desktop\r\n")
        << "[Default Applications]\r\ntext/plain=a.desktop\r\n" + ours + "\r\n";
    QTest::newRow("blanks around the key")
        << QByteArray("[Default Applications]\n  x-content/audio-cdda = old.desktop\n")
        << "[Default Applications]\n" + ours + "\n";
    // The key must match whole and in the same case. None of these three lines does, so a fourth
    // is added.
    QTest::newRow("similar keys and comments untouched")
        << QByteArray("[Default Applications]\nx-content/audio-cdda-x=a;\n"
                      "#x-content/audio-cdda=b;\nX-Content/Audio-Cdda=c;\n")
        << "[Default Applications]\nx-content/audio-cdda-x=a;\n#x-content/audio-cdda=b;\n"
           "X-Content/Audio-Cdda=c;\n" +
               ours + "\n";
    QTest::newRow("every copy of the section replaced")
        << QByteArray("[Default Applications]\nx-content/audio-cdda=a;\n"
                      "[Default Applications]\nx-content/audio-cdda=b;\n")
        << "[Default Applications]\n" + ours + "\n[Default Applications]\n" + ours + "\n";
    QTest::newRow("section at the end without line end")
        << QByteArray("[Default Applications]\ntext/plain=a.desktop")
        << "[Default Applications]\ntext/plain=a.desktop\n" + ours + "\n";
    QTest::newRow("empty section") << QByteArray("[Default Applications]\n[Other]\n")
                                   << "[Default Applications]\n" + ours + "\n[Other]\n";
}

void TestMimeAppsList::setDefaultApplication()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    // The two literals must stay in step with the line built in the data method.
    QCOMPARE(MimeAppsList::setDefaultApplication(before, "x-content/audio-cdda",
                                                 "zeltrix-cdplayer.desktop"),
             after);
}

QTEST_GUILESS_MAIN(TestMimeAppsList)
#include "tst_mimeappslist.moc"
