// SPDX-License-Identifier: GPL-3.0-or-later
#include "record/LocalPath.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

class TestLocalPath : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void everyNameComesBack_data();
    void everyNameComesBack();
    void utf8ReadsAsQtReadsIt();
    void fileUrlKeepsItsBytes_data();
    void fileUrlKeepsItsBytes();
    void readableShowsTheCodePage();
    void codePageFolderIsFound();
};

void TestLocalPath::everyNameComesBack_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("ascii") << QByteArray("/tmp/a.cue");
    QTest::newRow("utf-8") << QByteArray("/tmp/M\xc3\xbczik/\xc5\x9e"
                                         "ark\xc4\xb1.cue");
    QTest::newRow("code page 1254") << QByteArray("/tmp/M\xfczik/\xde\x61rk\xfd.cue");
    QTest::newRow("mixed") << QByteArray("/\xc3\xbc\xfc/\xf0\x9f\x8e\xb5\xf0\x9f");
    QTest::newRow("encoded surrogate") << QByteArray("/a\xed\xb3\xbc");
    QTest::newRow("overlong slash") << QByteArray("/a\xc0\xaf");
    QTest::newRow("every high byte") << [] {
        QByteArray all;
        for (int b = 0x80; b <= 0xff; ++b)
            all += char(b);
        return all;
    }();
}

void TestLocalPath::everyNameComesBack()
{
    QFETCH(QByteArray, bytes);
    const QString path = LocalPath::fromNative(bytes);
    QCOMPARE(LocalPath::toNative(path), bytes);
    // The overlong slash must not become a folder separator.
    QCOMPARE(path.count(u'/'), bytes.count('/'));
}

void TestLocalPath::utf8ReadsAsQtReadsIt()
{
    const QByteArray bytes("/tmp/M\xc3\xbczik/\xf0\x9f\x8e\xb5.cue");
    QCOMPARE(LocalPath::fromNative(bytes), QFile::decodeName(bytes));
    QCOMPARE(LocalPath::toNative(QFile::decodeName(bytes)), bytes);
}

void TestLocalPath::fileUrlKeepsItsBytes_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("code page") << "file:///tmp/M%FCzik/a%20b.cue"
                               << QByteArray("/tmp/M\xfczik/a b.cue");
    QTest::newRow("utf-8") << "file:///tmp/M%C3%BCzik/a.cue"
                           << QByteArray("/tmp/M\xc3\xbczik/a.cue");
    QTest::newRow("not a file") << "https://example.org/a.cue" << QByteArray();
}

void TestLocalPath::fileUrlKeepsItsBytes()
{
    QFETCH(QString, url);
    QFETCH(QByteArray, bytes);
    QCOMPARE(LocalPath::toNative(LocalPath::fromFileUrl(QUrl(url))), bytes);
}

void TestLocalPath::readableShowsTheCodePage()
{
    QCOMPARE(LocalPath::readable(LocalPath::fromNative("/M\xfczik/\xde\x61rk\xfd\x81")),
             QStringLiteral("/Müzik/Şarkı\uFFFD"));
    const QString music = QStringLiteral("/M\u00fczik/\U0001F3B5");
    QCOMPARE(LocalPath::readable(music), music);
}

void TestLocalPath::codePageFolderIsFound()
{
    QTemporaryDir top;
    QVERIFY(top.isValid());
    const QByteArray folder = QFile::encodeName(top.path()) + "/M\xfczik";
    QCOMPARE(::mkdir(folder.constData(), 0700), 0);
    QFile file(QFile::decodeName(folder + "/a.cue"));
    // Qt's own name for it is not the folder's.
    QVERIFY(!file.open(QIODevice::WriteOnly));
    const QString path = LocalPath::fromNative(folder + "/a.cue");
    QVERIFY(!LocalPath::exists(path));
    QVERIFY(QFile(QStringLiteral("unused"))
                .open(::open(LocalPath::toNative(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC,
                             0600),
                      QIODevice::WriteOnly, QFileDevice::AutoCloseHandle));
    QVERIFY(LocalPath::isFile(path));
    QVERIFY(LocalPath::exists(LocalPath::fromNative(folder)));
    QVERIFY(!LocalPath::isFile(LocalPath::fromNative(folder)));

    const QByteArray here = QDir::currentPath().toUtf8();
    QCOMPARE(::chdir(folder.constData()), 0);
    const QString absolute = LocalPath::absolute(QStringLiteral("./x/../a.cue"));
    QCOMPARE(::chdir(here.constData()), 0);
    QCOMPARE(LocalPath::toNative(absolute), folder + "/a.cue");
}

QTEST_GUILESS_MAIN(TestLocalPath)
#include "tst_localpath.moc"
