// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <optional>

// The sound server's mixer as the desktop's own (pavucontrol, the sound settings) uses it, here
// through pactl: the streams a process plays and their volumes, changed from outside.

inline QByteArray pactl(const QStringList& arguments, bool* ok = nullptr)
{
    QProcess process;
    process.start(QStringLiteral("pactl"), arguments);
    const bool done = process.waitForFinished(10000) &&
                      process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (ok)
        *ok = done;
    return process.readAllStandardOutput();
}

struct MixerStream
{
    int index = -1;        // the sink input's
    QList<double> volumes; // one a channel, 1.0 is 100 % (pactl's 65536)
};

// The newest stream process `pid` plays, if it plays one.
inline std::optional<MixerStream> newestStreamOf(qint64 pid)
{
    const QJsonArray inputs =
        QJsonDocument::fromJson(pactl({"--format=json", "list", "sink-inputs"})).array();
    std::optional<MixerStream> newest;
    for (const QJsonValue& value : inputs) {
        const QJsonObject input = value.toObject();
        const QString owner =
            input.value("properties").toObject().value("application.process.id").toString();
        if (owner != QString::number(pid))
            continue;
        MixerStream stream;
        stream.index = input.value("index").toInt();
        const QJsonObject channels = input.value("volume").toObject();
        for (const QJsonValue& channel : channels)
            stream.volumes << channel.toObject().value("value").toDouble() / 65536.0;
        if (!newest || stream.index > newest->index)
            newest = stream;
    }
    return newest;
}

// As a mixer's slider does it, both channels together: "50%", "120%".
inline bool setStreamVolume(int index, const QString& volume)
{
    bool ok = false;
    pactl({"set-sink-input-volume", QString::number(index), volume}, &ok);
    return ok;
}

// A module of the server's, loaded until the test ends.
class ServerModule
{
public:
    explicit ServerModule(const QString& name)
    {
        bool ok = false;
        const QByteArray index = pactl({"load-module", name}, &ok).trimmed();
        if (ok)
            m_index = QString::fromLatin1(index);
    }
    ~ServerModule()
    {
        if (loaded())
            pactl({"unload-module", m_index});
    }
    ServerModule(const ServerModule&) = delete;
    ServerModule& operator=(const ServerModule&) = delete;

    bool loaded() const { return !m_index.isEmpty(); }

private:
    QString m_index;
};
