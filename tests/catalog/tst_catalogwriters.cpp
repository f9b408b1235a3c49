// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalog/Catalog.h"
#include "catalog/CatalogLock.h"
#include "tests/catalog/CatalogFiles.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

// Writers at once and writers killed: other processes are this test run as a writer (see main).
namespace {

TDiscRecord exampleDisc()
{
    TDiscRecord disc;
    disc.TrackCount = 1;
    disc.Title.assign("\xD6rnek Alb\xFCm");
    return disc;
}

// Writes discs firstId .. firstId + count - 1, each titled with its identifier; a refusal
// because another writer holds the lock is counted, not thrown.
struct WriterReport
{
    QStringList written;
    int refused = 0;
};

WriterReport writeDiscs(int firstId, int count, bool announce = false)
{
    WriterReport report;
    for (int i = 0; i < count; ++i) {
        const QString id = QString::number(firstId + i);
        TDiscRecord disc;
        disc.TrackCount = 2;
        disc.Title.assign(id.toLatin1());
        disc.trackRef(2).Name.assign("Track of " + id.toLatin1());
        try {
            WriteCatalog(id, disc);
            report.written += id;
            if (announce)
                std::printf("wrote %s\n", qPrintable(id));
        } catch (const EIniFileException&) {
            ++report.refused;
            if (announce)
                std::printf("refused %s\n", qPrintable(id));
        }
        if (announce)
            std::fflush(stdout); // a kill -9 must not lose what was told
    }
    return report;
}

WriterReport reportOf(const QByteArray& told)
{
    WriterReport report;
    const QList<QByteArray> lines = told.split('\n');
    for (const QByteArray& line : lines) {
        if (line.startsWith("wrote "))
            report.written += QString::fromLatin1(line.mid(6));
        else if (line.startsWith("refused "))
            ++report.refused;
    }
    return report;
}

// Our temporary files beside the catalog: what a save cut short leaves.
QStringList temporariesBeside(const QString& folder)
{
    QStringList found;
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        const QFileInfo info(QDir(folder).filePath(name));
        if (name.startsWith(QLatin1String("zeltrix.ini.zeltrix-save-")) && !info.isSymLink() &&
            name.size() == int(sizeof "zeltrix.ini.zeltrix-save-") - 1 + 6)
            found += name;
    }
    return found;
}

qsizetype entriesOf(const char* folder)
{
    return QDir(QString::fromLatin1(folder))
        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
        .size();
}

} // namespace

class TestCatalogWriters : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void concurrentWritersLoseNothing_data();
    void concurrentWritersLoseNothing();
    void killedWritersLeaveNothingBehind_data();
    void killedWritersLeaveNothingBehind();
    void refusedWriteLeavesNothingBehind_data();
    void refusedWriteLeavesNothingBehind();

private:
    std::unique_ptr<QProcess> startWriter(int firstId, int count);
    std::unique_ptr<QProcess> startHolder();
    QStringList missingFrom(const QStringList& ids);

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
};

void TestCatalogWriters::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_path = m_dir->filePath(QStringLiteral("zeltrix.ini"));
    qputenv("ZELTRIX_CATALOG", m_path.toLocal8Bit());
}

// Each writer re-reads the file under the lock, so no writer's section is lost; a waiting writer
// tries again as each holder lets go, so none waits its whole second while others write.
void TestCatalogWriters::concurrentWritersLoseNothing_data()
{
    QTest::addColumn<bool>("processes");
    QTest::addColumn<int>("writers");
    QTest::addColumn<int>("writes");
    QTest::newRow("two threads, 15 writes each") << false << 2 << 15;
    QTest::newRow("six processes, 100 writes each") << true << 6 << 100;
}

void TestCatalogWriters::concurrentWritersLoseNothing()
{
    QFETCH(bool, processes);
    QFETCH(int, writers);
    QFETCH(int, writes);
    QStringList written;
    int refused = 0;
    if (processes) {
        std::vector<std::unique_ptr<QProcess>> children;
        for (int w = 0; w < writers; ++w) {
            children.push_back(startWriter((w + 1) * 1000, writes));
            QVERIFY(children.back()->waitForStarted());
        }
        for (const auto& child : children) { // all at once
            child->write("go\n");
            QVERIFY(child->waitForBytesWritten());
        }
        for (const auto& child : children) {
            QVERIFY(child->waitForFinished(300000));
            QCOMPARE(child->exitCode(), 0);
            const WriterReport report = reportOf(child->readAllStandardOutput());
            written += report.written;
            refused += report.refused;
        }
    } else {
        std::vector<std::thread> threads;
        std::vector<WriterReport> reports(static_cast<size_t>(writers));
        for (int w = 0; w < writers; ++w)
            threads.emplace_back(
                [&reports, w, writes] { reports[size_t(w)] = writeDiscs((w + 1) * 1000, writes); });
        for (std::thread& thread : threads)
            thread.join();
        for (const WriterReport& report : reports) {
            written += report.written;
            refused += report.refused;
        }
    }
    qInfo("%d writers, %d writes each: %lld written, %d refused", writers, writes,
          qlonglong(written.size()), refused);
    QCOMPARE(refused, 0);
    QCOMPARE(written.size(), qsizetype(writers) * writes);
    QCOMPARE(missingFrom(written), QStringList());
}

// A writer killed at any moment (kill -9) costs nothing: the next write is not held up by the
// lock it had, finds every name that was written before, and removes the temporary file of a save
// it cut short; the files of other programs beside the catalog stay.
void TestCatalogWriters::killedWritersLeaveNothingBehind_data()
{
    QTest::addColumn<QString>("moment");
    QTest::addColumn<int>("rounds");
    QTest::newRow("holding the lock, its lock file empty") << "lock" << 1;
    QTest::newRow("mid-save, its temporary file left") << "leftover" << 1;
    QTest::newRow("mid-save, kill -9 rounds") << "save" << 30;
}

void TestCatalogWriters::killedWritersLeaveNothingBehind()
{
    QFETCH(QString, moment);
    QFETCH(int, rounds);
    // A catalog of the size people have, so a save takes a while; its sections (9000000 on) are
    // none that a killed writer (100000 to 3000000 and a few) writes.
    QByteArray large;
    for (int id = 0; large.size() < 1300000; ++id)
        large += "[9" + QByteArray::number(id).rightJustified(6, '0') + "]\r\nCDADI=Album " +
                 QByteArray::number(id) + "\r\nSANATCI=Artist\r\nTrack1=Bir\r\nTrack2=Iki\r\n";
    writeFile(m_path, large);
    // What other programs keep beside the catalog, names like ours included.
    const QMap<QString, QByteArray> foreign{
        {QStringLiteral("notes.txt"), "mine"},
        {QStringLiteral("zeltrix.ini.Ab12Cd"), "a save of another program"},
        {QStringLiteral("zeltrix.ini.zeltrix-save-abc"), "not our pattern"},
        {QStringLiteral("other.ini.zeltrix-save-Ab12Cd"), "another catalog's save"},
        {QStringLiteral("zeltrix.ini~"), "a backup"},
    };
    for (auto it = foreign.cbegin(); it != foreign.cend(); ++it)
        writeFile(m_dir->filePath(it.key()), it.value());
    QVERIFY(QFile::link(m_dir->filePath(QStringLiteral("notes.txt")),
                        m_dir->filePath(QStringLiteral("zeltrix.ini.zeltrix-save-Link01"))));

    QStringList written;
    int leftovers = 0;
    int ownWrites = 0;
    for (int round = 0; round < rounds; ++round) {
        if (moment == QLatin1String("lock")) {
            const auto holder = startHolder();
            QVERIFY(holder);
            // the lock is real to this process too ...
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("held by another writer"));
            QVERIFY_THROWS_EXCEPTION(EIniFileException,
                                     WriteCatalog(QStringLiteral("1"), exampleDisc()));
            holder->kill();
            QVERIFY(holder->waitForFinished(60000));
            QCOMPARE(QFileInfo(m_path + QStringLiteral(".lock")).size(), 0);
        } else if (moment == QLatin1String("leftover")) {
            writeFile(m_path + QStringLiteral(".zeltrix-save-Xy7Q0z"), large.left(700000));
            ++leftovers;
        } else {
            auto writer = startWriter(100000 * (round + 1), 1000000);
            QVERIFY(writer->waitForStarted());
            writer->write("go\n");
            // after 0 to 3 whole writes, kill it the moment a save of it has begun
            const int before = round % 4;
            QByteArray told;
            QDeadlineTimer limit(60000);
            while (!limit.hasExpired() && writer->state() == QProcess::Running &&
                   (told.count("wrote ") < before || temporariesBeside(m_dir->path()).isEmpty())) {
                writer->waitForReadyRead(0);
                told += writer->readAllStandardOutput();
            }
            QVERIFY(!limit.hasExpired());
            writer->kill();
            QVERIFY(writer->waitForFinished(60000));
            told += writer->readAllStandardOutput();
            written += reportOf(told).written;
            leftovers += int(temporariesBeside(m_dir->path()).size());
        }
        // ... and gone with its holder: the next write goes through at once.
        const WriterReport own = writeDiscs(round + 1, 1);
        QCOMPARE(own.refused, 0);
        written += own.written;
        ownWrites += int(own.written.size());
        QCOMPARE(temporariesBeside(m_dir->path()), QStringList());
    }
    qInfo("kill -9 %s: %d rounds, %lld writes found whole, %d temporary files left and removed, "
          "0 refused",
          qPrintable(moment), rounds, qlonglong(written.size()), leftovers);
    QCOMPARE(missingFrom(written), QStringList());
    QVERIFY(readFile(m_path).startsWith(large)); // the discs that were there
    for (auto it = foreign.cbegin(); it != foreign.cend(); ++it)
        QCOMPARE(readFile(m_dir->filePath(it.key())), it.value());
    QVERIFY(
        QFileInfo(m_dir->filePath(QStringLiteral("zeltrix.ini.zeltrix-save-Link01"))).isSymLink());
    QCOMPARE(ownWrites, rounds);
}

// A write refused after its second of waiting took no longer, and left no thread and no
// descriptor behind that could go on waiting, or take the lock once the writer had given up.
void TestCatalogWriters::refusedWriteLeavesNothingBehind_data()
{
    QTest::addColumn<bool>("otherProcess");
    QTest::newRow("held by another process") << true;
    QTest::newRow("held by another open in this process") << false;
}

void TestCatalogWriters::refusedWriteLeavesNothingBehind()
{
    QFETCH(bool, otherProcess);
    std::unique_ptr<QProcess> holder;
    CatalogLock held;
    if (otherProcess)
        QVERIFY(holder = startHolder());
    else
        QCOMPARE(held.lock(m_path + QStringLiteral(".lock"), std::chrono::milliseconds(0)),
                 CatalogLock::Status::Locked);
    const qsizetype threads = entriesOf("/proc/self/task");
    const qsizetype descriptors = entriesOf("/proc/self/fd");

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("waited 1000 ms for its lock"));
    QElapsedTimer waited;
    waited.start();
    QVERIFY_THROWS_EXCEPTION(EIniFileException, WriteCatalog(QStringLiteral("1"), exampleDisc()));
    const qint64 ms = waited.elapsed();
    QCOMPARE(entriesOf("/proc/self/task"), threads);
    QCOMPARE(entriesOf("/proc/self/fd"), descriptors);
    QVERIFY2(ms >= 1000 && ms < 1500, qPrintable(QString::number(ms)));
    if (holder) {
        holder->kill();
        QVERIFY(holder->waitForFinished(60000));
    }
}

// Another process that holds the catalog's lock until it is killed; null when it could not take
// it.
std::unique_ptr<QProcess> TestCatalogWriters::startHolder()
{
    auto holder = std::make_unique<QProcess>();
    holder->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    holder->start(QCoreApplication::applicationFilePath(), {QStringLiteral("--hold-lock")});
    if (!holder->waitForReadyRead(60000) || holder->readLine() != "locked\n")
        return nullptr;
    return holder;
}

std::unique_ptr<QProcess> TestCatalogWriters::startWriter(int firstId, int count)
{
    auto writer = std::make_unique<QProcess>();
    writer->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    writer->start(
        QCoreApplication::applicationFilePath(),
        {QStringLiteral("--write-discs"), QString::number(firstId), QString::number(count)});
    return writer;
}

// The identifiers whose disc the catalog does not hold with its names.
QStringList TestCatalogWriters::missingFrom(const QStringList& ids)
{
    QStringList missing;
    for (const QString& id : ids) {
        TDiscRecord disc;
        disc.TrackCount = 2;
        if (!ReadCatalog(id, disc) || disc.Title.bytes() != id.toLatin1() ||
            disc.track(2).Name.bytes() != "Track of " + id.toLatin1())
            missing += id;
    }
    return missing;
}

// The test runs itself as the other writers: "--write-discs <first id> <count>" writes once "go"
// is read, telling each disc written; "--hold-lock" takes the catalog's lock and keeps it.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.value(1) == QLatin1String("--write-discs")) {
        std::string go;
        std::getline(std::cin, go);
        writeDiscs(args.value(2).toInt(), args.value(3).toInt(), true);
        return 0;
    }
    if (args.value(1) == QLatin1String("--hold-lock")) {
        CatalogLock lock;
        if (lock.lock(CatalogPath() + QStringLiteral(".lock"), std::chrono::milliseconds(0)) !=
            CatalogLock::Status::Locked)
            return 1;
        std::printf("locked\n");
        std::fflush(stdout);
        std::string never;
        std::getline(std::cin, never);
        return 0;
    }
    TestCatalogWriters test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_catalogwriters.moc"
