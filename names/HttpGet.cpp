// SPDX-License-Identifier: GPL-3.0-or-later
#include "names/HttpGet.h"

#include <algorithm>

namespace {

// More header than any answer of the web service has.
constexpr qsizetype kMaxHeadBytes = 64 * 1024;

} // namespace

HttpGet::HttpGet(QUrl url, QByteArray userAgent, std::chrono::milliseconds timeout, qint64 maxBody)
    : m_url(std::move(url)), m_userAgent(std::move(userAgent)), m_maxBody(maxBody)
{
    m_deadline.setSingleShot(true);
    m_deadline.setInterval(timeout);
    connect(&m_deadline, &QTimer::timeout, this,
            [this] { fail(QStringLiteral("no answer in time")); });
    connect(&m_socket, &QSslSocket::connected, this, [this] {
        if (m_url.scheme() == u"http")
            sendRequest(); // over TLS, once encrypted()
    });
    connect(&m_socket, &QSslSocket::encrypted, this, &HttpGet::sendRequest);
    connect(&m_socket, &QSslSocket::readyRead, this, &HttpGet::readSome);
    connect(&m_socket, &QSslSocket::disconnected, this, &HttpGet::closed);
    connect(&m_socket, &QSslSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
        if (e == QAbstractSocket::RemoteHostClosedError)
            return closed();
        fail(m_socket.errorString());
    });
}

void HttpGet::start()
{
    m_deadline.start();
    const bool https = m_url.scheme() == u"https";
    if (https)
        m_socket.connectToHostEncrypted(m_url.host(), quint16(m_url.port(443)));
    else
        m_socket.connectToHost(m_url.host(), quint16(m_url.port(80)));
}

void HttpGet::sendRequest()
{
    const QByteArray target =
        m_url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    m_socket.write("GET " + (target.isEmpty() ? QByteArray("/") : target) + " HTTP/1.1\r\nHost: " +
                   m_url.adjusted(QUrl::RemoveUserInfo).authority(QUrl::FullyEncoded).toLatin1() +
                   "\r\nUser-Agent: " + m_userAgent +
                   "\r\nAccept: application/json\r\nConnection: close\r\n\r\n");
}

QByteArray HttpGet::header(const QByteArray& name) const
{
    for (const auto& [key, value] : m_headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

void HttpGet::readSome()
{
    if (m_done)
        return;
    if (!m_inBody) {
        m_head += m_socket.read(kMaxHeadBytes + 4 - m_head.size());
        if (!readHead())
            return;
    }
    m_raw += m_socket.readAll();
    bool complete = false;
    if (m_chunked) {
        complete = unchunk();
    } else {
        m_body += std::exchange(m_raw, {});
        complete = m_contentLength >= 0 && m_body.size() >= m_contentLength;
    }
    if (m_done)
        return;
    if (m_body.size() > m_maxBody || m_contentLength > m_maxBody) {
        m_tooLarge = true;
        m_error = QStringLiteral("the answer is larger than %1 bytes").arg(m_maxBody);
        return finish();
    }
    if (complete) {
        if (!m_chunked)
            m_body.truncate(m_contentLength);
        finish();
    }
}

// Moves what has come of a chunked body into m_body; true once the last chunk has come.
bool HttpGet::unchunk()
{
    for (;;) {
        if (m_chunkLeft > 0) {
            const qint64 piece = std::min<qint64>(m_chunkLeft, m_raw.size());
            m_body += m_raw.left(piece);
            m_raw.remove(0, piece);
            m_chunkLeft -= piece;
            if (m_chunkLeft > 0 || m_body.size() > m_maxBody)
                return false;
            m_chunkLeft = -2;
        }
        if (m_chunkLeft == -2) { // the line end after a chunk's data
            if (m_raw.size() < 2)
                return false;
            m_raw.remove(0, 2);
            m_chunkLeft = 0;
        }
        const qsizetype end = m_raw.indexOf("\r\n");
        if (end < 0) {
            if (m_raw.size() > 1024)
                fail(QStringLiteral("a chunk without its size"));
            return false;
        }
        bool isNumber = false;
        const qint64 size = m_raw.left(end).split(';').first().trimmed().toLongLong(&isNumber, 16);
        if (!isNumber || size < 0) {
            fail(QStringLiteral("a chunk without its size"));
            return false;
        }
        m_raw.remove(0, end + 2);
        if (size == 0)
            return true;
        m_chunkLeft = size;
    }
}

// True once the head is complete and read; what came after it starts the body.
bool HttpGet::readHead()
{
    const qsizetype end = m_head.indexOf("\r\n\r\n");
    if (end < 0) {
        if (m_head.size() > kMaxHeadBytes)
            fail(QStringLiteral("the answer's header is too large"));
        return false;
    }
    const QList<QByteArray> lines = m_head.left(end).split('\n');
    const QList<QByteArray> statusLine = lines.first().trimmed().split(' ');
    bool isNumber = false;
    const int status = statusLine.value(1).toInt(&isNumber);
    if (!statusLine.first().startsWith("HTTP/1.") || !isNumber || status < 100 || status > 999) {
        fail(QStringLiteral("not an HTTP answer"));
        return false;
    }
    m_status = status;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            m_headers.append({lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
    }
    bool lengthRead = false;
    const qint64 length = header("Content-Length").toLongLong(&lengthRead);
    m_contentLength = lengthRead && length >= 0 ? length : -1;
    m_chunked = header("Transfer-Encoding").trimmed().compare("chunked", Qt::CaseInsensitive) == 0;
    if (m_chunked)
        m_contentLength = -1;
    m_raw = m_head.mid(end + 4);
    m_head.clear();
    m_inBody = true;
    return true;
}

void HttpGet::closed()
{
    if (m_done)
        return;
    readSome();
    if (m_done)
        return;
    if (!m_inBody)
        return fail(QStringLiteral("the server closed the connection without an answer"));
    if (m_chunked || m_contentLength >= 0)
        return fail(QStringLiteral("the answer was cut short"));
    finish(); // an answer without a length ends with its connection
}

void HttpGet::fail(const QString& why)
{
    if (m_done)
        return;
    m_error = why;
    finish();
}

void HttpGet::finish()
{
    if (m_done)
        return;
    m_done = true;
    m_deadline.stop();
    m_socket.abort();
    emit finished();
}
