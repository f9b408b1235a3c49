// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalog/Catalog.h"
#include "catalog/CatalogLock.h"
#include "catalog/CatalogSave.h"
#include "record/Cp1254.h"
#include "record/LocalPath.h"
#include "tests/catalog/CatalogFiles.h"
#include "tests/support/AlphabetNames.h"
#include "tests/support/CodePageFolder.h"
#include "tests/support/Utf16Text.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace {

// The three-track disc of the identifier example, as the catalog stores it (CP1254).
TDiscRecord exampleDisc()
{
    TDiscRecord disc;
    disc.TrackCount = 3;
    disc.Title.assign("\xD6rnek Alb\xFCm");             // Örnek Albüm
    disc.Artist.assign("\xD6rnek Sanat\xE7\xFD");       // Örnek Sanatçı
    disc.trackRef(1).Name.assign("A\xE7\xFDl\xFD\xFE"); // Açılış
    disc.trackRef(3).Name.assign("Kapan\xFD\xFE");      // Kapanış
    return disc;
}

TDiscRecord discNamed(const QStringList& names)
{
    TDiscRecord disc;
    disc.TrackCount = int(names.size()) - 2;
    disc.Title.assign(Cp1254::encode(names.value(0)));
    disc.Artist.assign(Cp1254::encode(names.value(1)));
    for (int k = 1; k <= disc.TrackCount; ++k)
        disc.trackRef(k).Name.assign(Cp1254::encode(names.value(k + 1)));
    return disc;
}

const QByteArray kExampleSection = "[040501016000]\r\n"
                                   "CDADI=\xD6rnek Alb\xFCm\r\n"
                                   "SANATCI=\xD6rnek Sanat\xE7\xFD\r\n"
                                   "Track1=A\xE7\xFDl\xFD\xFE\r\n"
                                   "Track2=\r\n"
                                   "Track3=Kapan\xFD\xFE\r\n";

} // namespace

class TestCatalog : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void pathFollowsTheEnvironment();
    void catalogInACodePageFolder_data();
    void catalogInACodePageFolder();
    void writesTheSampleSection();
    void readsAWindowsCatalog();
    void writeChangesOnlyItsLines();
    void unknownDiscReadsEmpty();
    void fewerAndSurplusTrackKeys();
    void everyByteSurvives();
    void garbageReadsEmpty_data();
    void garbageReadsEmpty();
    void failedWriteChangesNothing_data();
    void failedWriteChangesNothing();
    void reasonsInTheBoxWords_data();
    void reasonsInTheBoxWords();
    void writesKeepPermissionsAndLinks();
    void namesReadBackAsWritten_data();
    void namesReadBackAsWritten();
    void onlyRegularFilesAreRead_data();
    void onlyRegularFilesAreRead();
    void utf16ReadsInTheCodePage_data();
    void utf16ReadsInTheCodePage();
    void utf16WritesStayUtf16_data();
    void utf16WritesStayUtf16();
    void utf16KeepsNamesInEveryAlphabet_data();
    void utf16KeepsNamesInEveryAlphabet();
    void utf8MarkHidesTheFirstSection();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
};

void TestCatalog::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_path = m_dir->filePath(QStringLiteral("zeltrix.ini"));
    qputenv("ZELTRIX_CATALOG", m_path.toLocal8Bit());
}

void TestCatalog::pathFollowsTheEnvironment()
{
    QCOMPARE(CatalogPath(), m_path);
    qunsetenv("ZELTRIX_CATALOG");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", m_dir->path().toLocal8Bit());
    QStandardPaths::setTestModeEnabled(false);
    QCOMPARE(CatalogPath(), m_dir->filePath(QStringLiteral("zeltrix.ini")));
    qputenv("XDG_CONFIG_HOME", oldConfig);
    QStandardPaths::setTestModeEnabled(true);
}

void TestCatalog::catalogInACodePageFolder_data()
{
    QTest::addColumn<QByteArray>("variable");
    QTest::addColumn<QByteArray>("folder"); // inside the test's, made by the write
    QTest::newRow("ZELTRIX_CATALOG") << QByteArray("ZELTRIX_CATALOG") << CodePageFolder::kMusic;
    QTest::newRow("configuration folder")
        << QByteArray("XDG_CONFIG_HOME") << CodePageFolder::kMusic + "/ayarlar";
}

// A catalog kept in a folder named in code page 1254 ("Müzik" with the byte 0xFC), given by
// ZELTRIX_CATALOG or as the configuration folder, is written there and read back.
void TestCatalog::catalogInACodePageFolder()
{
    QFETCH(QByteArray, variable);
    QFETCH(QByteArray, folder);
    const QByteArray native = QFile::encodeName(m_dir->path()) + '/' + folder;
    const auto restore = qScopeGuard([oldConfig = qgetenv("XDG_CONFIG_HOME")] {
        qputenv("XDG_CONFIG_HOME", oldConfig);
        QStandardPaths::setTestModeEnabled(true);
    });
    if (variable == "ZELTRIX_CATALOG") {
        qputenv("ZELTRIX_CATALOG", native + "/zeltrix.ini");
    } else {
        qunsetenv("ZELTRIX_CATALOG");
        qputenv("XDG_CONFIG_HOME", native);
        QStandardPaths::setTestModeEnabled(false);
    }
    const QString path = CatalogPath();
    WriteCatalog(QStringLiteral("040501016000"), exampleDisc());
    TDiscRecord back;
    back.TrackCount = 3;
    const bool known = ReadCatalog(QStringLiteral("040501016000"), back);

    QCOMPARE(LocalPath::toNative(path), native + "/zeltrix.ini");
    QCOMPARE(CodePageFolder::read(path), kExampleSection);
    QVERIFY(known);
    QCOMPARE(back, exampleDisc());
}

void TestCatalog::writesTheSampleSection()
{
    WriteCatalog(QStringLiteral("040501016000"), exampleDisc());
    QCOMPARE(readFile(m_path), kExampleSection);

    TDiscRecord back;
    back.TrackCount = 3;
    ReadCatalog(QStringLiteral("040501016000"), back);
    QCOMPARE(back, exampleDisc());
    QCOMPARE(back.Title.toString(), QStringLiteral("Örnek Albüm"));
}

// A catalog as the Windows profile functions leave it, touched by hand: CRLF, CP1254, quotes
// and blanks.
static const QByteArray kWindowsFile = "; d\xFCzenlendi\r\n"
                                       "[1111]\r\n"
                                       "CDADI=Ba\xFEka\r\n"
                                       "\r\n"
                                       "[040501016000]\r\n"
                                       "cdadi = \"  \xD6rnek Alb\xFCm  \"\r\n"
                                       "Sanatci='\xC7\xE7'\r\n"
                                       "TRACK1=   A\xE7\xFDl\xFD\xFE   \r\n"
                                       "Note=kept\r\n"
                                       "Track3=Kapan\xFD\xFE\r\n"
                                       "Track4=surplus\r\n"
                                       "\r\n"
                                       "[9999]\r\n"
                                       "CDADI=Son\r\n";

void TestCatalog::readsAWindowsCatalog()
{
    writeFile(m_path, kWindowsFile);
    TDiscRecord disc;
    disc.TrackCount = 3;
    ReadCatalog(QStringLiteral("040501016000"), disc);
    QCOMPARE(disc.Title.bytes(), QByteArray("  \xD6rnek Alb\xFCm  "));
    QCOMPARE(disc.Artist.toString(), QStringLiteral("Çç"));
    QCOMPARE(disc.track(1).Name.toString(), QStringLiteral("Açılış"));
    QVERIFY(disc.track(2).Name.isEmpty());
    QCOMPARE(disc.track(3).Name.toString(), QStringLiteral("Kapanış"));
    QCOMPARE(readFile(m_path), kWindowsFile); // reading writes nothing
}

void TestCatalog::writeChangesOnlyItsLines()
{
    writeFile(m_path, kWindowsFile);
    TDiscRecord disc;
    disc.TrackCount = 3;
    ReadCatalog(QStringLiteral("040501016000"), disc);
    disc.trackRef(3).Name.assign("Yeni");
    WriteCatalog(QStringLiteral("040501016000"), disc);

    QByteArray expected = kWindowsFile;
    // names that read as before keep their lines, quotes and blanks too; Track2 is new
    expected.replace("Track3=Kapan\xFD\xFE", "Track3=Yeni");
    expected.replace("Track4=surplus\r\n", "Track4=surplus\r\nTrack2=\r\n");
    QCOMPARE(readFile(m_path), expected);
}

void TestCatalog::unknownDiscReadsEmpty()
{
    TDiscRecord disc = exampleDisc();
    QVERIFY(!ReadCatalog(QStringLiteral("040501016000"), disc));
    QVERIFY(disc.Title.isEmpty() && disc.Artist.isEmpty() && disc.track(1).Name.isEmpty());
    QVERIFY(!QFile::exists(m_path)); // reading creates nothing

    writeFile(m_path, "[1111]\r\nCDADI=x\r\n");
    QVERIFY(!ReadCatalog(QStringLiteral("040501016000"), disc));
    QVERIFY(disc.Title.isEmpty());
    QCOMPARE(readFile(m_path), QByteArray("[1111]\r\nCDADI=x\r\n"));

    // A section that names nothing still says the user has been here.
    writeFile(m_path, "[040501016000]\r\nTrack2=\r\n");
    QVERIFY(ReadCatalog(QStringLiteral("040501016000"), disc));
    QVERIFY(disc.Title.isEmpty() && disc.track(2).Name.isEmpty());
}

void TestCatalog::fewerAndSurplusTrackKeys()
{
    writeFile(m_path, "[0005]\r\nTrack1=One\r\nTrack3=Three\r\n");
    TDiscRecord disc;
    disc.TrackCount = 2;
    disc.trackRef(2).Name.assign("stale");
    disc.trackRef(3).Name.assign("untouched");
    ReadCatalog(QStringLiteral("0005"), disc);
    QCOMPARE(disc.track(1).Name.bytes(), QByteArray("One"));
    QVERIFY(disc.track(2).Name.isEmpty());
    QCOMPARE(disc.track(3).Name.bytes(), QByteArray("untouched")); // above TrackCount

    writeFile(m_path, "[0005]\r\nCDADI=" + QByteArray(100, 'k') + "\r\n");
    ReadCatalog(QStringLiteral("0005"), disc);
    QCOMPARE(disc.Title.bytes(), QByteArray(80, 'k'));
}

void TestCatalog::everyByteSurvives()
{
    // Every byte a Windows name can hold, the undefined ones of the code page included (DEL, a
    // control character, is written as a blank).
    TDiscRecord disc;
    disc.TrackCount = 2;
    QByteArray low;
    QByteArray high;
    for (int b = 0x21; b < 0x7F; ++b)
        low.append(char(b));
    for (int b = 0x80; b < 0x100; ++b)
        high.append(char(b));
    disc.Title.assign(low.left(80));
    disc.Artist.assign(low.mid(80));
    disc.trackRef(1).Name.assign(high.left(80));
    disc.trackRef(2).Name.assign(high.mid(80));
    WriteCatalog(QStringLiteral("0001"), disc);

    TDiscRecord back;
    back.TrackCount = 2;
    ReadCatalog(QStringLiteral("0001"), back);
    QCOMPARE(back, disc);
    QVERIFY(readFile(m_path).contains(high.left(80)));
}

void TestCatalog::garbageReadsEmpty_data()
{
    QTest::addColumn<QByteArray>("content");
    QByteArray binary(4096, '\0');
    for (int i = 0; i < binary.size(); ++i)
        binary[i] = char((i * 7919) & 0xFF);
    QTest::newRow("binary") << binary;
    QTest::newRow("NULs") << QByteArray(1000, '\0');
    QTest::newRow("no ]") << QByteArray("[0005\r\nCDADI=x\r\n");
    QTest::newRow("megabyte line") << "[0005" + QByteArray(1 << 20, 'x');
    QTest::newRow("NUL in the header") << QByteArray("[00\0"
                                                     "05]\r\nCDADI=x\r\n",
                                                     18);
}

void TestCatalog::garbageReadsEmpty()
{
    QFETCH(QByteArray, content);
    writeFile(m_path, content);
    TDiscRecord disc;
    disc.TrackCount = 1;
    ReadCatalog(QStringLiteral("0005"), disc);
    QVERIFY(disc.Title.isEmpty() && disc.track(1).Name.isEmpty());

    // and a write into such a file keeps what was there
    WriteCatalog(QStringLiteral("0005"), exampleDisc());
    QVERIFY(readFile(m_path).startsWith(content));
}

void TestCatalog::failedWriteChangesNothing_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("message");
    QTest::newRow("catalog is a folder") << "folder"
                                         << "Unable to write to %1: it is a folder, not a file";
    QTest::newRow("folder is a file") << "parent-file"
                                      << "Unable to write to %1: its folder cannot be made";
    QTest::newRow("catalog is read-only") << "read-only"
                                          << "Unable to write to %1: the file is read-only";
    QTest::newRow("folder is read-only") << "read-only-folder"
                                         << "Unable to write to %1: its folder is read-only";
    QTest::newRow("lock file is a folder")
        << "lock-folder"
        << "Unable to write to %1: its lock file %1.lock is not a regular file";
    QTest::newRow("lock held by a frozen writer")
        << "locked"
        << "Unable to write to %1: the catalog is in use by another program";
}

void TestCatalog::failedWriteChangesNothing()
{
    QFETCH(QString, setup);
    QFETCH(QString, message);
    QString path = m_path;
    CatalogLock frozen;
    if (setup == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(path));
    } else if (setup == QLatin1String("parent-file")) {
        writeFile(m_dir->filePath(QStringLiteral("plain")), "x");
        path = m_dir->filePath(QStringLiteral("plain/zeltrix.ini"));
        qputenv("ZELTRIX_CATALOG", path.toLocal8Bit());
    } else if (setup == QLatin1String("read-only")) {
        writeFile(path, kExampleSection);
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup));
    } else if (setup == QLatin1String("read-only-folder")) {
        if (::geteuid() == 0)
            QSKIP("root writes into any folder");
        writeFile(path, kExampleSection);
        QVERIFY(QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::ExeOwner));
    } else if (setup == QLatin1String("lock-folder")) {
        writeFile(path, kExampleSection);
        QVERIFY(QDir().mkpath(path + QStringLiteral(".lock")));
    } else {
        writeFile(path, kExampleSection);
        // a writer that has the lock and never lets go (another open of the lock file)
        QCOMPARE(frozen.lock(path + QStringLiteral(".lock"), std::chrono::milliseconds(0)),
                 CatalogLock::Status::Locked);
    }
    const QByteArray before = readFile(path);

    TDiscRecord disc = exampleDisc();
    try {
        WriteCatalog(QStringLiteral("0005"), disc);
        QFAIL("the write should have failed");
    } catch (const EIniFileException& e) {
        QCOMPARE(e.message(), message.arg(path));
    }
    QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(readFile(path), before);
    const QStringList left = QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden);
    for (const QString& name : left) // no temporary left
        QVERIFY2(!name.contains(QLatin1String("tmp")) && !name.contains(QLatin1String("-save-")),
                 qPrintable(name));
}

// The box names the reason of failures a test cannot bring about, in its words.
void TestCatalog::reasonsInTheBoxWords_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("reason");
    QTest::newRow("disk full") << int(ENOSPC) << "the disk is full";
    QTest::newRow("quota used up") << int(EDQUOT) << "the disk is full";
    QTest::newRow("read-only mount") << int(EROFS) << "the disk is read-only";
    QTest::newRow("folder not writable") << int(EACCES) << "its folder is read-only";
    QTest::newRow("not permitted") << int(EPERM) << "its folder is read-only";
}

void TestCatalog::reasonsInTheBoxWords()
{
    QFETCH(int, error);
    QFETCH(QString, reason);
    QCOMPARE(CatalogSave::reasonFor(error), reason);
}

void TestCatalog::writesKeepPermissionsAndLinks()
{
    const QString real = m_dir->filePath(QStringLiteral("real.ini"));
    writeFile(real, "[1111]\r\nCDADI=x\r\n");
    QVERIFY(QFile::setPermissions(real, QFile::ReadOwner | QFile::WriteOwner));
    QVERIFY(QFile::link(real, m_path));

    WriteCatalog(QStringLiteral("0005"), exampleDisc());
    QVERIFY(QFileInfo(m_path).isSymLink());
    QVERIFY(readFile(real).startsWith("[1111]\r\nCDADI=x\r\n[0005]\r\n"));
    const auto others = QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
    QCOMPARE(QFile::permissions(real) & others, QFileDevice::Permissions());
}

// Anything but a regular file of a catalog's size reads as an empty catalog at once (a FIFO
// without a writer blocked the window for ever, /dev/zero ate memory without end), and a write
// to it is refused and changes nothing.
void TestCatalog::onlyRegularFilesAreRead_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("link to a FIFO") << "fifo-link";
    QTest::newRow("/dev/zero") << "zero";
    QTest::newRow("link to /dev/zero") << "zero-link";
    QTest::newRow("folder") << "folder";
    QTest::newRow("larger than any catalog") << "huge";
}

void TestCatalog::onlyRegularFilesAreRead()
{
    QFETCH(QString, kind);
    const QString fifo = m_dir->filePath(QStringLiteral("fifo"));
    QString path = m_path;
    if (kind.startsWith(QLatin1String("fifo")))
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    if (kind == QLatin1String("fifo"))
        path = fifo;
    else if (kind == QLatin1String("fifo-link"))
        QVERIFY(QFile::link(fifo, m_path));
    else if (kind == QLatin1String("zero"))
        path = QStringLiteral("/dev/zero");
    else if (kind == QLatin1String("zero-link"))
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), m_path));
    else if (kind == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(m_path));
    qputenv("ZELTRIX_CATALOG", QFile::encodeName(path));
    QByteArray hugeStart;
    if (kind == QLatin1String("huge")) {
        // A real section at the start, then a hole that reads as NULs (no disc space used).
        hugeStart = kExampleSection;
        writeFile(m_path, hugeStart);
        QVERIFY(QFile::resize(m_path, 65 << 20));
    }

    // each refusal says why in the log
    const QRegularExpression why(
        QStringLiteral("\\((not a regular file|larger than \\d+ bytes)\\)"));
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("Cannot read the catalog .* " + why.pattern()));
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("Cannot write the catalog .* " + why.pattern()));
    TDiscRecord disc = exampleDisc();
    ReadCatalog(QStringLiteral("040501016000"), disc);
    QVERIFY(disc.Title.isEmpty() && disc.Artist.isEmpty() && disc.track(1).Name.isEmpty());

    QVERIFY_THROWS_EXCEPTION(EIniFileException,
                             WriteCatalog(QStringLiteral("040501016000"), exampleDisc()));
    if (kind == QLatin1String("huge")) {
        QCOMPARE(QFileInfo(m_path).size(), qint64(65 << 20));
        QFile file(m_path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.read(hugeStart.size()), hugeStart);
    }
    if (kind.endsWith(QLatin1String("-link")))
        QVERIFY(QFileInfo(m_path).isSymLink());
}

// The sample disc with a name in the file that the code page cannot hold, and a comment that
// only UTF-16 can.
const QString kUnicodeCatalog = QStringLiteral("; \u7DE8\u96C6\r\n"
                                               "[040501016000]\r\n"
                                               "CDADI=\u00D6rnek Alb\u00FCm\r\n"
                                               "SANATCI=\u00D6rnek Sanat\u00E7\u0131\r\n"
                                               "Track1=A\u00E7\u0131l\u0131\u015F\r\n"
                                               "Track2=\u65E5\u672C \U0001F3B5\r\n"
                                               "Track3=Kapan\u0131\u015F\r\n");
// ... and as the ANSI functions give it, unit by unit: Track2 "?? ??".
const QStringList kUnicodeNames{QStringLiteral("Örnek Albüm"), QStringLiteral("Örnek Sanatçı"),
                                QStringLiteral("Açılış"), QStringLiteral("?? ??"),
                                QStringLiteral("Kapanış")};

// Names that Windows reads by its best fit for the code page: "Dvořák" reads "Dvorák" there.
const QString kBestFitCatalog = QStringLiteral("[0007]\r\n"
                                               "CDADI=Dvo\u0159\u00E1k\r\n"
                                               "SANATCI=\u0141\u00F3d\u017A\u3000Quartet\r\n"
                                               "Track1=\"\u2003\u03B1\u03B2\"\r\n");
// Greek α has no best fit in code page 1254; β has.
const QStringList kBestFitNames{QStringLiteral("Dvorák"), QStringLiteral("Lódz Quartet"),
                                QStringLiteral(" ?ß")};

void TestCatalog::utf16ReadsInTheCodePage_data()
{
    QTest::addColumn<bool>("bigEndian");
    QTest::newRow("FF FE, little-endian") << false;
    QTest::newRow("FE FF, big-endian") << true;
}

void TestCatalog::utf16ReadsInTheCodePage()
{
    QFETCH(bool, bigEndian);
    const QByteArray file = utf16(kUnicodeCatalog, bigEndian);
    writeFile(m_path, file);
    TDiscRecord disc;
    disc.TrackCount = 3;
    ReadCatalog(QStringLiteral("040501016000"), disc);
    QCOMPARE(disc, discNamed(kUnicodeNames));
    QCOMPARE(readFile(m_path), file);
}

// Each write is checked byte for byte against the file Windows would leave: the same byte order
// mark, the same line ends, every character another program put there.
void TestCatalog::utf16WritesStayUtf16_data()
{
    QTest::addColumn<bool>("bigEndian");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("after");

    QStringList renamed = kUnicodeNames;
    renamed[4] = QStringLiteral("Yeni Şarkı");
    QString renamedText = kUnicodeCatalog;
    renamedText.replace(QStringLiteral("Kapan\u0131\u015F"), QStringLiteral("Yeni Şarkı"));
    const QString newSection = QStringLiteral("[0005]\r\nCDADI=Şarkı\r\nSANATCI=\r\nTrack1=\r\n");
    QString lfText = kUnicodeCatalog;
    lfText.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QString lfRenamed = renamedText;
    lfRenamed.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList bestFitRenamed = kBestFitNames;
    bestFitRenamed[0] = QStringLiteral("Dvorak");
    QString bestFitRenamedText = kBestFitCatalog;
    bestFitRenamedText.replace(QStringLiteral("Dvo\u0159\u00E1k"), QStringLiteral("Dvorak"));

    for (const bool bigEndian : {false, true}) {
        const char* order = bigEndian ? "big-endian" : "little-endian";
        QTest::addRow("names unchanged, file unchanged, %s", order)
            << bigEndian << kUnicodeCatalog << "040501016000" << kUnicodeNames << kUnicodeCatalog;
        QTest::addRow("a name changed in place, %s", order)
            << bigEndian << kUnicodeCatalog << "040501016000" << renamed << renamedText;
        QTest::addRow("a new disc at the end, %s", order)
            << bigEndian << kUnicodeCatalog << "0005" << QStringList{"Şarkı", "", ""}
            << kUnicodeCatalog + newSection;
        QTest::addRow("LF line ends, %s", order)
            << bigEndian << lfText << "040501016000" << renamed << lfRenamed;
        QTest::addRow("best-fit names unchanged, file unchanged, %s", order)
            << bigEndian << kBestFitCatalog << "0007" << kBestFitNames << kBestFitCatalog;
        QTest::addRow("a best-fit name changed, %s", order)
            << bigEndian << kBestFitCatalog << "0007" << bestFitRenamed << bestFitRenamedText;
    }
}

void TestCatalog::utf16WritesStayUtf16()
{
    QFETCH(bool, bigEndian);
    QFETCH(QString, before);
    QFETCH(QString, id);
    QFETCH(QStringList, names);
    QFETCH(QString, after);

    writeFile(m_path, utf16(before, bigEndian));
    WriteCatalog(id, discNamed(names));
    QCOMPARE(readFile(m_path), utf16(after, bigEndian));

    TDiscRecord back;
    back.TrackCount = int(names.size()) - 2;
    ReadCatalog(id, back);
    QCOMPARE(back, discNamed(names));
}

void TestCatalog::utf16KeepsNamesInEveryAlphabet_data()
{
    addAlphabetRows();
}

// The record gets a UTF-16 file's name in the code page, as the ANSI reader gives it; the file
// keeps the name itself, every unit of it, when the disc is stored again unchanged.
void TestCatalog::utf16KeepsNamesInEveryAlphabet()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    const QByteArray file =
        utf16(QStringLiteral("[0007]\r\nCDADI=") + name +
                  QStringLiteral("\r\nSANATCI=\r\nTrack1=") + name + QStringLiteral("\r\n"),
              false);
    writeFile(m_path, file);
    TDiscRecord disc;
    disc.TrackCount = 1;
    QVERIFY(ReadCatalog(QStringLiteral("0007"), disc));
    QCOMPARE(disc.Title.bytes(), bytes);
    QCOMPARE(disc.track(1).Name.bytes(), bytes);

    WriteCatalog(QStringLiteral("0007"), disc);
    QCOMPARE(readFile(m_path), file);

    // A name the user changes is written as the record holds it, UTF-16 still.
    disc.Title = TShortText::fromString(name + QStringLiteral("!"));
    WriteCatalog(QStringLiteral("0007"), disc);
    QCOMPARE(readFile(m_path),
             utf16(QStringLiteral("[0007]\r\nCDADI=") + Cp1254::decode(bytes) +
                       QStringLiteral("!\r\nSANATCI=\r\nTrack1=") + name + QStringLiteral("\r\n"),
                   false));
}

// Windows takes a UTF-8 byte order mark for part of the first line: the first section's header
// is no header, so its names are not found, and a write adds the disc again at the end.
void TestCatalog::utf8MarkHidesTheFirstSection()
{
    const QByteArray file = "\xEF\xBB\xBF[0005]\r\nCDADI=Gizli\r\n[1111]\r\nCDADI=A\xE7\xFDk\r\n";
    writeFile(m_path, file);
    TDiscRecord hidden;
    hidden.TrackCount = 1;
    ReadCatalog(QStringLiteral("0005"), hidden);
    QVERIFY(hidden.Title.isEmpty());
    TDiscRecord seen;
    seen.TrackCount = 1;
    ReadCatalog(QStringLiteral("1111"), seen);
    QCOMPARE(seen.Title.toString(), QStringLiteral("Açık"));

    hidden.Title.assign("Yeni");
    WriteCatalog(QStringLiteral("0005"), hidden);
    QCOMPARE(readFile(m_path), file + "[0005]\r\nCDADI=Yeni\r\nSANATCI=\r\nTrack1=\r\n");
}

// A name is read back as it was written, after a restart and on Windows: blanks and quotes at
// its ends included. Control characters are written as blanks.
void TestCatalog::namesReadBackAsWritten_data()
{
    QTest::addColumn<bool>("utf16File");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("back");

    const QList<QPair<const char*, QByteArray>> same{
        {"blank first", " a"},    {"blank last", "a "},       {"double quotes", "\"a\""},
        {"single quotes", "'a'"}, {"one quote", "\""},        {"two quotes", "\"\""},
        {"blanks only", "   "},   {"Turkish", " \xDE\xFDk "}, {"quote inside", "a\"b"},
    };
    const QList<std::tuple<const char*, QByteArray, QByteArray>> cleaned{
        {"ESC inside", "a\x1b[31mb", "a [31mb"},
        {"DEL inside",
         "a\x7f"
         "b",
         "a b"},
        {"BS inside",
         "a\x08"
         "b",
         "a b"},
        {"TAB at the ends", "\tab\t", " ab "},
        {"line break", "a\r\nb", "a  b"},
    };
    for (const bool utf16File : {false, true}) {
        const char* kind = utf16File ? "UTF-16" : "code page";
        for (const auto& [row, name] : same)
            QTest::addRow("%s, %s", row, kind) << utf16File << name << name;
        for (const auto& [row, name, back] : cleaned)
            QTest::addRow("%s, %s", row, kind) << utf16File << name << back;
    }
}

void TestCatalog::namesReadBackAsWritten()
{
    QFETCH(bool, utf16File);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, back);
    if (utf16File)
        writeFile(m_path, utf16(QStringLiteral("; \u7DE8\u96C6\r\n"), false));
    TDiscRecord disc;
    disc.TrackCount = 1;
    disc.Title.assign(name);
    disc.Artist.assign(name);
    disc.trackRef(1).Name.assign(name);
    WriteCatalog(QStringLiteral("0005"), disc);

    TDiscRecord read;
    read.TrackCount = 1;
    ReadCatalog(QStringLiteral("0005"), read);
    QCOMPARE(read.Title.bytes(), back);
    QCOMPARE(read.Artist.bytes(), back);
    QCOMPARE(read.track(1).Name.bytes(), back);

    // written again unchanged, the file keeps its bytes
    const QByteArray file = readFile(m_path);
    WriteCatalog(QStringLiteral("0005"), read);
    QCOMPARE(readFile(m_path), file);
}

QTEST_GUILESS_MAIN(TestCatalog)
#include "tst_catalog.moc"
