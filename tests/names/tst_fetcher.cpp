// SPDX-License-Identifier: GPL-3.0-or-later
#include "names/FetchReport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QSslKey>
#include <QSslServer>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <optional>

using namespace std::chrono_literals;

namespace {

// Well above the recorded answer, well below what the lookup allows, so the limit is cheap to
// cross.
constexpr qint64 kMaxBytes = 64 * 1024;

QByteArray recorded(const char* name)
{
    QFile file(QStringLiteral(ANSWERS_DIR "/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing recorded answer %s", name);
    return file.readAll();
}

// The answer to a lookup by table of contents that names a three-track disc.
const QByteArray kAnswer = recorded("toc-match.json");
const QString kTitle = QStringLiteral("Üç Şarkı");

QByteArray withLength(const QByteArray& body)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// The body in chunks of `size` bytes; the last, empty chunk is the caller's to add or leave out.
QByteArray chunks(const QByteArray& body, qsizetype size, const QByteArray& extension = {})
{
    QByteArray text = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                      "Transfer-Encoding: chunked\r\n\r\n";
    for (qsizetype at = 0; at < body.size(); at += size) {
        const QByteArray piece = body.mid(at, size);
        text += QByteArray::number(piece.size(), 16) + extension + "\r\n" + piece + "\r\n";
    }
    return text;
}

// A web server on the loopback address that gives every request the same bytes and closes the
// connection, over TLS when it has a certificate. It keeps the request heads it saw.
class OneAnswerServer
{
public:
    explicit OneAnswerServer(QByteArray answer, std::optional<QSslConfiguration> tls = {})
        : m_answer(std::move(answer))
    {
        if (tls) {
            auto server = std::make_unique<QSslServer>();
            server->setSslConfiguration(*tls);
            m_server = std::move(server);
        } else {
            m_server = std::make_unique<QTcpServer>();
        }
        // Over TLS a connection is pending only once its handshake is done.
        QObject::connect(m_server.get(), &QTcpServer::pendingConnectionAvailable,
                         [this] { accept(); });
        m_server->listen(QHostAddress::LocalHost);
    }

    quint16 port() const { return m_server->serverPort(); }
    const QList<QByteArray>& requests() const { return m_requests; }

private:
    void accept()
    {
        while (QTcpSocket* socket = m_server->nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, socket,
                             [this, socket] { readSome(socket); });
            if (socket->bytesAvailable() > 0) // came with the handshake, before we listened
                readSome(socket);
        }
    }

    void readSome(QTcpSocket* socket)
    {
        const QByteArray head = socket->property("head").toByteArray() + socket->readAll();
        const qsizetype end = head.indexOf("\r\n\r\n");
        socket->setProperty("head", end < 0 ? head : QByteArray());
        if (end < 0)
            return;
        m_requests << head.left(end);
        socket->write(m_answer);
        socket->disconnectFromHost();
    }

    QByteArray m_answer;
    QList<QByteArray> m_requests;
    std::unique_ptr<QTcpServer> m_server;
};

struct Fetched
{
    int exitCode = -1;
    std::optional<FetchReport> report;
    // The steady clock before the fetcher started and after it ended.
    std::chrono::milliseconds started{0};
    std::chrono::milliseconds ended{0};

    // The report says the request went out while the fetcher ran.
    bool sentWhileRunning() const
    {
        return report && report->sentAt && *report->sentAt >= started && *report->sentAt <= ended;
    }
};

std::chrono::milliseconds steadyNow()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
}

// Runs the fetcher as the lookup does, for a lookup by table of contents of three tracks, or
// for a cover to be kept in `imageFile`, with none of the caller's proxy or authority variables
// but the `variables` given.
Fetched fetch(const QString& url, const QStringList& variables = {},
              std::chrono::milliseconds timeout = 5s, const QString& imageFile = {})
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                             "no_proxy", "NO_PROXY", "CURL_CA_BUNDLE", "SSL_CERT_FILE"})
        environment.remove(QLatin1String(name));
    for (const QString& variable : variables)
        environment.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
    QProcess fetcher;
    fetcher.setProcessEnvironment(environment);
    fetcher.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QSignalSpy finished(&fetcher, &QProcess::finished);
    const std::chrono::milliseconds started = steadyNow();
    QStringList arguments{url, QStringLiteral("zeltrix-test/1"), QString::number(timeout.count()),
                          QString::number(kMaxBytes)};
    if (imageFile.isEmpty())
        arguments << QString() << QStringLiteral("3");
    else
        arguments = QStringList{QStringLiteral("--image"), imageFile} + arguments;
    fetcher.start(QStringLiteral(FETCHER_PROGRAM), arguments);
    // The servers live on this thread: wait in the event loop, never in waitForFinished().
    if (!finished.wait(15000))
        return {};
    return {fetcher.exitCode(), readFetchReport(fetcher.readAllStandardOutput()), started,
            steadyNow()};
}

QString local(quint16 port, const char* scheme = "http")
{
    return QStringLiteral("%1://127.0.0.1:%2/ws/2/discid/-?toc=1+3+45000+150+15000+30000")
        .arg(QLatin1String(scheme))
        .arg(port);
}

} // namespace

// The fetcher against servers of our own on the loopback address: what it makes of answers as
// they come over the wire, and whom it trusts over TLS.
class TestFetcher : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY2(QSslSocket::supportsSsl(), "Qt has no TLS backend for the test's server");
        // An authority of the test's own, and two server certificates it signs: one for the
        // address asked, one for a host of another name.
        QVERIFY(openssl({"-keyout", "ca.key", "-out", "ca.pem", "-subj", "/CN=Zeltrix test CA"}));
        for (const auto& [name, altName] :
             {std::pair{"local", "IP:127.0.0.1"}, std::pair{"other", "DNS:names.example"}}) {
            QVERIFY(openssl({"-keyout", QString(name) + ".key", "-out", QString(name) + ".pem",
                             "-subj", "/CN=" + QString(altName).section(u':', 1), "-addext",
                             "subjectAltName=" + QString(altName), "-addext",
                             "basicConstraints=critical,CA:FALSE", "-CA", "ca.pem", "-CAkey",
                             "ca.key"}));
        }
    }

    void answers_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("named");
        const QByteArray large(kMaxBytes, ' ');
        QTest::newRow("with its length") << withLength(kAnswer) << 200 << true;
        QTest::newRow("without a length, to the connection's end")
            << QByteArray("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + kAnswer) << 200 << true;
        QTest::newRow("chunked, seven bytes a chunk")
            << QByteArray(chunks(kAnswer, 7) + "0\r\n\r\n") << 200 << true;
        QTest::newRow("chunked, with extensions and a trailer")
            << QByteArray(chunks(kAnswer, 100, ";note=\"x\"") + "0\r\nX-Trailer: 1\r\n\r\n") << 200
            << true;
        QTest::newRow("chunked, cut short") << chunks(kAnswer, 100) << 200 << false;
        QTest::newRow("chunked, larger than the limit")
            << QByteArray(chunks(large + kAnswer, 4096) + "0\r\n\r\n") << 200 << false;
        QTest::newRow("a length larger than the limit")
            << withLength(large + kAnswer) << 200 << false;
        QTest::newRow("a chunk size that is not a number")
            << QByteArray(chunks(kAnswer, 100).replace("\r\n64\r\n", "\r\nzz\r\n")) << 200 << false;
        QTest::newRow("a header larger than 64 KiB")
            << QByteArray("HTTP/1.1 200 OK\r\nX-Padding: " + QByteArray(70000, 'a') +
                          "\r\nContent-Length: 0\r\n\r\n")
            << 0 << false;
        QTest::newRow("not HTTP") << QByteArray("SSH-2.0-OpenSSH_9.2\r\n\r\n") << 0 << false;
        QTest::newRow("a hang-up") << QByteArray() << 0 << false;
    }

    void answers()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, status);
        QFETCH(bool, named);
        OneAnswerServer server(answer);
        const Fetched fetched = fetch(local(server.port()));
        QCOMPARE(fetched.exitCode, 0);
        QVERIFY(fetched.report);
        QCOMPARE(fetched.report->status, status);
        QCOMPARE(fetched.report->names.has_value(), named);
        if (named)
            QCOMPARE(fetched.report->names->title, kTitle);
        // What does not name the disc says why, and whatever came, the request was sent once.
        QCOMPARE(fetched.report->error.isEmpty(), named);
        QCOMPARE(server.requests().size(), 1);
        // When it went out is what the player paces the next request by.
        QVERIFY(fetched.sentWhileRunning());
    }

    void nothingSentNoTimeReported()
    {
        QTcpServer gone;
        QVERIFY(gone.listen(QHostAddress::LocalHost));
        const quint16 port = gone.serverPort();
        gone.close(); // the connection is refused: no request goes out
        const Fetched fetched = fetch(local(port));
        QVERIFY(fetched.report);
        QCOMPARE(fetched.report->status, 0);
        QVERIFY(!fetched.report->sentAt);
    }

    // A cover is kept only when it is a picture, whole, and it replaces what was there only
    // then.
    void coversAreKeptOnlyWhenTheyAreJpegImages_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("kept");
        const QByteArray jpeg =
            QByteArray::fromHex("ffd8ffe00010") + "JFIF" + QByteArray(3000, 'j');
        QTest::newRow("a JPEG image") << withLength(jpeg) << true;
        QTest::newRow("a web page") << withLength("<html><body>Not Found</body></html>") << false;
        QTest::newRow("a PNG image")
            << withLength("\x89PNG\r\n\x1a\n" + QByteArray(100, 'p')) << false;
        QTest::newRow("larger than the limit")
            << withLength(jpeg + QByteArray(kMaxBytes, 'j')) << false;
        QTest::newRow("cut short")
            << QByteArray(withLength(jpeg + jpeg).chopped(jpeg.size())) << false;
        QTest::newRow("not found")
            << QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\n\xff\xd8\xff\xe0")
            << false;
    }

    void coversAreKeptOnlyWhenTheyAreJpegImages()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, kept);
        OneAnswerServer server(answer);
        const QString file = m_dir.filePath(QStringLiteral("covers/release.jpg"));
        QFile::remove(file);
        const QByteArray before = "an earlier cover";
        if (!kept) {
            QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("covers"))));
            QFile old(file);
            QVERIFY(old.open(QIODevice::WriteOnly) && old.write(before) == before.size());
        }
        const Fetched fetched = fetch(local(server.port()), {}, 5s, file);
        QCOMPARE(fetched.exitCode, 0);
        QVERIFY(fetched.report);
        // Kept is what the player hears as a success.
        QCOMPARE(fetched.report->status == 200 && fetched.report->error.isEmpty(), kept);
        QVERIFY(!fetched.report->names);
        QVERIFY2(server.requests().value(0).contains("Accept: image/jpeg"),
                 server.requests().value(0).constData());
        QFile written(file);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), kept ? answer.mid(answer.indexOf("\r\n\r\n") + 4) : before);
        // Nothing half-written is left beside it.
        QCOMPARE(QDir(m_dir.filePath(QStringLiteral("covers"))).entryList(QDir::Files),
                 QStringList{QStringLiteral("release.jpg")});
    }

    void aRedirectIsReportedNotFollowed()
    {
        OneAnswerServer server("HTTP/1.1 302 Found\r\nLocation: /ws/2/elsewhere\r\n"
                               "Retry-After: 5\r\nContent-Length: 0\r\n\r\n");
        const Fetched fetched = fetch(local(server.port()));
        QVERIFY(fetched.report);
        QCOMPARE(fetched.report->status, 302);
        QCOMPARE(fetched.report->location, QStringLiteral("/ws/2/elsewhere"));
        QCOMPARE(fetched.report->retryAfter, QStringLiteral("5"));
        QCOMPARE(server.requests().size(), 1);
    }

    void givesUpOnAServerThatNeverAnswers()
    {
        QTcpServer silent; // connections wait in its backlog, never taken, never answered
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        const Fetched fetched = fetch(local(silent.serverPort()), {}, 300ms);
        QCOMPARE(fetched.exitCode, 0);
        QVERIFY(fetched.report);
        QCOMPARE(fetched.report->status, 0);
        QVERIFY2(fetched.report->error.contains(QLatin1String("timed out")),
                 qPrintable(fetched.report->error));
        QVERIFY(fetched.sentWhileRunning()); // into the connection the server never took
    }

    void sendsTheDiscAndNothingAboutTheUser()
    {
        OneAnswerServer server(withLength(kAnswer));
        const QString url = local(server.port()).replace("127.0.0.1", "user:secret@127.0.0.1");
        QVERIFY(fetch(url + QStringLiteral("#fragment")).report);
        QCOMPARE(server.requests().size(), 1);
        const QByteArray request = server.requests().first();
        QVERIFY2(request.startsWith("GET /ws/2/discid/-?toc=1+3+45000+150+15000+30000 HTTP/1.1"),
                 request.constData());
        QVERIFY2(request.contains("\r\nUser-Agent: zeltrix-test/1\r\n"), request.constData());
        QVERIFY2(request.contains("\r\nAccept: application/json"), request.constData());
        QVERIFY2(!request.contains("Authorization") && !request.contains("Cookie"),
                 request.constData());
    }

    void usesTheProxyItIsTold()
    {
        OneAnswerServer proxy(withLength(kAnswer));
        // A name that never resolves: the proxy is asked, never the name service.
        const QString url = QStringLiteral("http://musicbrainz.invalid/ws/2/discid/-?toc=1");
        const Fetched fetched =
            fetch(url, {QStringLiteral("http_proxy=http://127.0.0.1:%1").arg(proxy.port())});
        QVERIFY(fetched.report);
        QVERIFY(fetched.report->names);
        QCOMPARE(proxy.requests().size(), 1);
        QCOMPARE(proxy.requests().first().split('\r').first(),
                 "GET " + url.toLatin1() + " HTTP/1.1");
    }

    void trustsTheAuthorityItIsTold_data()
    {
        QTest::addColumn<QString>("variable");
        QTest::newRow("CURL_CA_BUNDLE") << QStringLiteral("CURL_CA_BUNDLE");
        QTest::newRow("SSL_CERT_FILE") << QStringLiteral("SSL_CERT_FILE");
    }

    void trustsTheAuthorityItIsTold()
    {
        QFETCH(QString, variable);
        OneAnswerServer server(withLength(kAnswer), serving("local"));
        const Fetched fetched =
            fetch(local(server.port(), "https"), {variable + u'=' + m_dir.filePath("ca.pem")});
        QVERIFY(fetched.report);
        QVERIFY2(fetched.report->error.isEmpty(), qPrintable(fetched.report->error));
        QCOMPARE(fetched.report->status, 200);
        QVERIFY(fetched.report->names);
        QCOMPARE(fetched.report->names->title, kTitle);
        QCOMPARE(server.requests().size(), 1);
    }

    void refusesAServerItCannotTrust_data()
    {
        QTest::addColumn<QString>("certificate");
        QTest::addColumn<QStringList>("variables");
        QTest::newRow("an authority it was not told of")
            << QStringLiteral("local") << QStringList();
        QTest::newRow("a certificate for another host")
            << QStringLiteral("other")
            << QStringList{QStringLiteral("SSL_CERT_FILE=") + m_dir.filePath("ca.pem")};
    }

    void refusesAServerItCannotTrust()
    {
        QFETCH(QString, certificate);
        QFETCH(QStringList, variables);
        OneAnswerServer server(withLength(kAnswer), serving(certificate));
        const Fetched fetched = fetch(local(server.port(), "https"), variables);
        QCOMPARE(fetched.exitCode, 0);
        QVERIFY(fetched.report);
        QCOMPARE(fetched.report->status, 0);
        QVERIFY(!fetched.report->names);
        QVERIFY2(fetched.report->error.contains(QLatin1String("certificate")),
                 qPrintable(fetched.report->error));
        QCOMPARE(server.requests().size(), 0); // nothing was asked of it
    }

private:
    // A new key and certificate, signed by the test's authority when one is named; in m_dir.
    bool openssl(QStringList arguments)
    {
        arguments = QStringList{"req",    "-x509",    "-newkey",
                                "ec",     "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                "-nodes", "-days",    "2"} +
                    arguments;
        QProcess openssl;
        openssl.setWorkingDirectory(m_dir.path());
        openssl.start(QStringLiteral("openssl"), arguments);
        if (!openssl.waitForFinished(30000) || openssl.exitStatus() != QProcess::NormalExit ||
            openssl.exitCode() != 0) {
            qWarning().noquote() << "openssl" << arguments.join(u' ')
                                 << "failed:" << openssl.errorString()
                                 << openssl.readAllStandardError();
            return false;
        }
        return true;
    }

    QSslConfiguration serving(const QString& name) const
    {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(QSslCertificate::fromPath(m_dir.filePath(name + ".pem")).value(0));
        QFile key(m_dir.filePath(name + ".key"));
        if (!key.open(QIODevice::ReadOnly))
            qFatal("no key for %s", qPrintable(name));
        tls.setPrivateKey(QSslKey(&key, QSsl::Ec));
        return tls;
    }

    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(TestFetcher)
#include "tst_fetcher.moc"
