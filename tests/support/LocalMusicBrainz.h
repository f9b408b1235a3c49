// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <algorithm>
#include <deque>
#include <functional>

// A stand-in for the MusicBrainz web service on the loopback address: answers requests in order
// from a queue of recorded answers (then the default answer, 404 unless set) and keeps every
// request it saw, in the order they came, with how many were under way at once.
class LocalMusicBrainz
{
public:
    struct Answer
    {
        Answer(int status = 200, QByteArray body = {}, QByteArray headers = {}, bool never = false,
               bool hangUp = false)
            : status(status), body(std::move(body)), headers(std::move(headers)), never(never),
              hangUp(hangUp)
        {}
        int status;
        QByteArray body;
        QByteArray headers; // extra header lines, each ending in "\r\n"
        bool never;         // keeps the connection open and never answers
        bool hangUp;        // closes the connection without a word
    };

    LocalMusicBrainz()
    {
        m_server.listen(QHostAddress::LocalHost);
        m_clock.start();
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] { accept(); });
    }

    QUrl url() const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()));
    }
    quint16 port() const { return m_server.serverPort(); }
    void enqueue(Answer answer) { m_answers.push_back(std::move(answer)); }
    void answerJson(const QByteArray& json) { enqueue({200, json, {}, false}); }
    // What every request gets once the queue is empty.
    void setDefaultAnswer(Answer answer) { m_default = std::move(answer); }
    // Called as each request arrives, before it is answered.
    std::function<void()> onRequest;
    // The request heads seen so far ("GET /ws/2/... HTTP/1.1\r\nHost: ..."), in arrival order.
    const QList<QByteArray>& requests() const { return m_requests; }
    QByteArray requestLine(int i) const { return m_requests.value(i).split('\r').value(0); }
    // When each request arrived, in milliseconds on the server's own clock.
    const QList<qint64>& arrivals() const { return m_arrivals; }
    // The most requests ever under way at once: arrived and not yet answered or hung up on.
    int mostAtOnce() const { return m_mostAtOnce; }

private:
    void accept()
    {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                QByteArray head = socket->property("head").toByteArray() + socket->readAll();
                const qsizetype end = head.indexOf("\r\n\r\n");
                socket->setProperty("head", end < 0 ? head : QByteArray());
                if (end < 0)
                    return;
                m_requests << head.left(end);
                m_arrivals << m_clock.elapsed();
                m_mostAtOnce = std::max(m_mostAtOnce, ++m_underWay);
                if (onRequest)
                    onRequest();
                respond(socket);
            });
        }
    }

    void respond(QTcpSocket* socket)
    {
        Answer answer = m_default;
        if (!m_answers.empty()) {
            answer = m_answers.front();
            m_answers.pop_front();
        }
        if (answer.never) {
            // Under way until the asker gives up and its connection goes.
            QObject::connect(socket, &QTcpSocket::disconnected, socket, [this] { --m_underWay; });
            return;
        }
        --m_underWay;
        if (answer.hangUp) {
            socket->disconnectFromHost();
            return;
        }
        socket->write("HTTP/1.1 " + QByteArray::number(answer.status) + " Answer\r\n" +
                      "Content-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                      QByteArray::number(answer.body.size()) + "\r\n" + answer.headers + "\r\n" +
                      answer.body);
        socket->disconnectFromHost();
    }

    QElapsedTimer m_clock;
    std::deque<Answer> m_answers;
    Answer m_default{404, R"({"error":"Not Found"})", {}, false};
    QList<QByteArray> m_requests;
    QList<qint64> m_arrivals;
    int m_underWay = 0;
    int m_mostAtOnce = 0;
    QTcpServer m_server; // declared last, so its connections end before what they count
};
