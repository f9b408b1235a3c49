// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QObject>
#include <QSslSocket>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <chrono>

// One HTTP GET, sent exactly once, for the fetcher. Qt's network access manager sends a request
// again by itself when a server hangs up before answering, a request the lookup could neither
// see nor pace, so the fetcher speaks the little HTTP/1.1 it needs over a QSslSocket instead:
// one connection, one request, certificates checked as Qt always does, no redirect followed,
// the body read up to a limit.
class HttpGet : public QObject
{
    Q_OBJECT
public:
    HttpGet(QUrl url, QByteArray userAgent, std::chrono::milliseconds timeout, qint64 maxBody);
    void start();

    int status() const { return m_status; } // 0 when no answer came
    QByteArray header(const QByteArray& name) const;
    const QByteArray& body() const { return m_body; }
    bool tooLarge() const { return m_tooLarge; }
    QString error() const { return m_error; }

signals:
    void finished();

private:
    void sendRequest();
    void readSome();
    bool readHead();
    bool unchunk();
    void closed();
    void fail(const QString& why);
    void finish();

    QUrl m_url;
    QByteArray m_userAgent;
    qint64 m_maxBody;
    QSslSocket m_socket;
    QTimer m_deadline;
    QByteArray m_head;
    bool m_inBody = false;
    qint64 m_contentLength = -1; // -1: until the connection ends, or the last chunk
    bool m_chunked = false;
    qint64 m_chunkLeft = 0; // of the chunk being read; 0: its size comes next
    QByteArray m_raw;       // what has come of the body and is not read yet
    int m_status = 0;
    QList<std::pair<QByteArray, QByteArray>> m_headers;
    QByteArray m_body;
    bool m_tooLarge = false;
    QString m_error;
    bool m_done = false;
};
