#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <deque>

// A stand-in for the MusicBrainz web service on the loopback address: answers requests in order
// from a queue of recorded answers (404 once the queue is empty) and keeps every request it saw.
class LocalMusicBrainz
{
public:
    struct Answer
    {
        Answer(int status = 200, QByteArray body = {}, QByteArray headers = {}, bool never = false)
            : status(status), body(std::move(body)), headers(std::move(headers)), never(never)
        {}
        int status;
        QByteArray body;
        QByteArray headers; // extra header lines, each ending in "\r\n"
        bool never;         // keeps the connection open and never answers
    };

    LocalMusicBrainz()
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] { accept(); });
    }

    QUrl url() const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()));
    }
    void enqueue(Answer answer) { m_answers.push_back(std::move(answer)); }
    void answerJson(const QByteArray& json) { enqueue({200, json, {}, false}); }
    // The request heads seen so far ("GET /ws/2/... HTTP/1.1\r\nHost: ...").
    const QList<QByteArray>& requests() const { return m_requests; }
    QByteArray requestLine(int i) const { return m_requests.value(i).split('\r').value(0); }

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
                respond(socket);
            });
        }
    }

    void respond(QTcpSocket* socket)
    {
        Answer answer{404, R"({"error":"Not Found"})", {}, false};
        if (!m_answers.empty()) {
            answer = m_answers.front();
            m_answers.pop_front();
        }
        if (answer.never)
            return;
        socket->write("HTTP/1.1 " + QByteArray::number(answer.status) + " Answer\r\n" +
                      "Content-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                      QByteArray::number(answer.body.size()) + "\r\n" + answer.headers + "\r\n" +
                      answer.body);
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    std::deque<Answer> m_answers;
    QList<QByteArray> m_requests;
};
