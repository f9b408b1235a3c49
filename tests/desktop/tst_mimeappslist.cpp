// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/MimeAppsList.h"

#include <QTest>

class TestMimeAppsList : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void setDefaultApplication_data();
    void setDefaultApplication();
    void addAssociation_data();
    void addAssociation();
    void applications_data();
    void applications();
    void removeApplication_data();
    void removeApplication();
};

void TestMimeAppsList::setDefaultApplication_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");

    const QByteArray ours = "x-content/audio-cdda=zeltrix-cdplayer.desktop;";

    QTest::newRow("empty file") << QByteArray() << "[Default Applications]\n" + ours + "\n";
    QTest::newRow("section added after the others")
        << QByteArray("[Added Associations]\ntext/plain=gedit.desktop;\n")
        << "[Added Associations]\ntext/plain=gedit.desktop;\n\n[Default Applications]\n" + ours +
               "\n";
    QTest::newRow("last line without line end")
        << QByteArray("[Added Associations]\ntext/plain=a.desktop;")
        << "[Added Associations]\ntext/plain=a.desktop;\n\n[Default Applications]\n" + ours + "\n";
    QTest::newRow("replaced in place")
        << QByteArray("[Default Applications]\ntext/plain=a.desktop\n"
                      "x-content/audio-cdda=rhythmbox.desktop;\nimage/png=b.desktop\n")
        << "[Default Applications]\ntext/plain=a.desktop\n" + ours + "\nimage/png=b.desktop\n";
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
    QCOMPARE(MimeAppsList::setDefaultApplication(before, "x-content/audio-cdda",
                                                 "zeltrix-cdplayer.desktop"),
             after);
}

void TestMimeAppsList::addAssociation_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");

    const QByteArray ours = "x-content/audio-cdda=zeltrix-cdplayer.desktop;";

    QTest::newRow("empty file") << QByteArray() << "[Added Associations]\n" + ours + "\n";
    QTest::newRow("section added after the defaults")
        << QByteArray("[Default Applications]\nx-content/audio-cdda=audacious.desktop;\n")
        << "[Default Applications]\nx-content/audio-cdda=audacious.desktop;\n\n"
           "[Added Associations]\n" +
               ours + "\n";
    QTest::newRow("after the others, which keep their preference")
        << QByteArray("[Added Associations]\nx-content/audio-cdda=audacious.desktop;vlc.desktop;\n")
        << QByteArray("[Added Associations]\nx-content/audio-cdda=audacious.desktop;vlc.desktop;"
                      "zeltrix-cdplayer.desktop;\n");
    QTest::newRow("list without its last semicolon")
        << QByteArray("[Added Associations]\r\nx-content/audio-cdda=vlc.desktop\r\n")
        << QByteArray("[Added Associations]\r\n"
                      "x-content/audio-cdda=vlc.desktop;zeltrix-cdplayer.desktop;\r\n");
    const QByteArray listed = "# mine\n[Added Associations]\n x-content/audio-cdda = "
                              "vlc.desktop ; zeltrix-cdplayer.desktop\ntext/plain=a.desktop;\n";
    QTest::newRow("listed already: untouched, spelling and all") << listed << listed;
    QTest::newRow("line added at the section's end")
        << QByteArray("[Added Associations]\ntext/plain=a.desktop;\n\n[Default Applications]\n")
        << "[Added Associations]\ntext/plain=a.desktop;\n" + ours + "\n\n[Default Applications]\n";
    QTest::newRow("a removed association is another section")
        << QByteArray("[Removed Associations]\n" + ours + "\n")
        << "[Removed Associations]\n" + ours + "\n\n[Added Associations]\n" + ours + "\n";
}

void TestMimeAppsList::addAssociation()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QCOMPARE(
        MimeAppsList::addAssociation(before, "x-content/audio-cdda", "zeltrix-cdplayer.desktop"),
        after);
}

void TestMimeAppsList::applications_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QByteArrayList>("ids");

    const QByteArray list = "[Default Applications]\n"
                            "x-content/audio-cdda = audacious.desktop ;; vlc.desktop\n"
                            "#x-content/audio-cdda=commented.desktop;\n"
                            "x-content/audio-cdda-x=other-type.desktop;\n"
                            "[Added Associations]\r\n"
                            "x-content/audio-cdda=a.desktop;\r\n"
                            "[Default Applications]\n"
                            "x-content/audio-cdda=second-copy.desktop;\n";
    QTest::newRow("defaults, every copy of the section")
        << list << QByteArray("Default Applications")
        << QByteArrayList{"audacious.desktop", "vlc.desktop", "second-copy.desktop"};
    QTest::newRow("added") << list << QByteArray("Added Associations")
                           << QByteArrayList{"a.desktop"};
    QTest::newRow("no such section")
        << list << QByteArray("Removed Associations") << QByteArrayList{};
    QTest::newRow("empty file") << QByteArray() << QByteArray("Default Applications")
                                << QByteArrayList{};
}

void TestMimeAppsList::applications()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, section);
    QFETCH(QByteArrayList, ids);
    QCOMPARE(MimeAppsList::applications(content, section, "x-content/audio-cdda"), ids);
}

void TestMimeAppsList::removeApplication_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");

    QTest::newRow("the only one: line goes")
        << QByteArray("[Default Applications]\r\ntext/plain=a.desktop\r\n"
                      "x-content/audio-cdda=zeltrix-cdplayer.desktop;\r\nimage/png=b\r\n")
        << QByteArray("[Default Applications]\r\ntext/plain=a.desktop\r\nimage/png=b\r\n");
    QTest::newRow("among others: they stay in order")
        << QByteArray("[Default Applications]\nx-content/audio-cdda=a;zeltrix-cdplayer.desktop;b\n")
        << QByteArray("[Default Applications]\nx-content/audio-cdda=a;b;\n");
    QTest::newRow("every copy of the section")
        << QByteArray("[Default Applications]\nx-content/audio-cdda=zeltrix-cdplayer.desktop\n"
                      "[Default Applications]\nx-content/audio-cdda=zeltrix-cdplayer.desktop;")
        << QByteArray("[Default Applications]\n[Default Applications]\n");
    QTest::newRow("other sections, types and comments untouched")
        << QByteArray("[Added Associations]\nx-content/audio-cdda=zeltrix-cdplayer.desktop;\n"
                      "[Default Applications]\n#x-content/audio-cdda=zeltrix-cdplayer.desktop;\n"
                      "application/x-cue=zeltrix-cdplayer.desktop;\n")
        << QByteArray("[Added Associations]\nx-content/audio-cdda=zeltrix-cdplayer.desktop;\n"
                      "[Default Applications]\n#x-content/audio-cdda=zeltrix-cdplayer.desktop;\n"
                      "application/x-cue=zeltrix-cdplayer.desktop;\n");
    QTest::newRow("a line without it keeps its spelling")
        << QByteArray("[Default Applications]\n x-content/audio-cdda = a ;b\n")
        << QByteArray("[Default Applications]\n x-content/audio-cdda = a ;b\n");
}

void TestMimeAppsList::removeApplication()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QCOMPARE(MimeAppsList::removeApplication(before, MimeAppsList::kDefaultApplications,
                                             "x-content/audio-cdda", "zeltrix-cdplayer.desktop"),
             after);
}

QTEST_GUILESS_MAIN(TestMimeAppsList)
#include "tst_mimeappslist.moc"
