// SPDX-License-Identifier: GPL-3.0-or-later
#include "mpris/MprisAdaptors.h"

#include "mpris/MprisControl.h"

#include <QDBusConnection>
#include <QTimer>

MprisRootAdaptor::MprisRootAdaptor(MprisControl& control, QObject* parent)
    : QDBusAbstractAdaptor(parent), m_control(control)
{}

QString MprisRootAdaptor::identity() const
{
    return QStringLiteral("Zeltrix CD Player");
}

QString MprisRootAdaptor::desktopEntry() const
{
    return QStringLiteral("zeltrix-cdplayer");
}

// OpenUri answers NotSupported (the player plays the disc it was started on), so a client is
// offered nothing to open.
QStringList MprisRootAdaptor::supportedUriSchemes() const
{
    return {};
}

QStringList MprisRootAdaptor::supportedMimeTypes() const
{
    return {};
}

void MprisRootAdaptor::Raise()
{
    m_control.raise();
}

void MprisRootAdaptor::Quit()
{
    // After the reply has gone out: the program ends with the event loop.
    QTimer::singleShot(0, &m_control, &MprisControl::quit);
}

MprisPlayerAdaptor::MprisPlayerAdaptor(MprisControl& control, QObject* parent)
    : QDBusAbstractAdaptor(parent), m_control(control)
{
    connect(&control, &MprisControl::seeked, this, &MprisPlayerAdaptor::Seeked);
}

QVariantMap MprisPlayerAdaptor::forBus(QVariantMap properties)
{
    const QString trackId = QStringLiteral("mpris:trackid");
    const QString metadata = QStringLiteral("Metadata");
    if (properties.contains(trackId))
        properties[trackId] = QVariant::fromValue(QDBusObjectPath(properties[trackId].toString()));
    if (properties.contains(metadata))
        properties[metadata] = forBus(properties[metadata].toMap());
    return properties;
}

QString MprisPlayerAdaptor::playbackStatus() const
{
    return m_control.playbackStatus();
}

QString MprisPlayerAdaptor::loopStatus() const
{
    return m_control.loopStatus();
}

void MprisPlayerAdaptor::setLoopStatus(const QString& status)
{
    m_control.setLoopStatus(status);
}

QVariantMap MprisPlayerAdaptor::metadata() const
{
    return forBus(m_control.metadata());
}

double MprisPlayerAdaptor::volume() const
{
    return m_control.volume();
}

void MprisPlayerAdaptor::setVolume(double volume)
{
    m_control.setVolume(volume);
}

qlonglong MprisPlayerAdaptor::position() const
{
    return m_control.positionUs();
}

bool MprisPlayerAdaptor::canGoNext() const
{
    return m_control.properties().value(QStringLiteral("CanGoNext")).toBool();
}

bool MprisPlayerAdaptor::canGoPrevious() const
{
    return m_control.properties().value(QStringLiteral("CanGoPrevious")).toBool();
}

bool MprisPlayerAdaptor::canPlay() const
{
    return m_control.properties().value(QStringLiteral("CanPlay")).toBool();
}

bool MprisPlayerAdaptor::canPause() const
{
    return m_control.properties().value(QStringLiteral("CanPause")).toBool();
}

bool MprisPlayerAdaptor::canSeek() const
{
    return m_control.properties().value(QStringLiteral("CanSeek")).toBool();
}

void MprisPlayerAdaptor::Next()
{
    m_control.next();
}

void MprisPlayerAdaptor::Previous()
{
    m_control.previous();
}

void MprisPlayerAdaptor::Pause()
{
    m_control.pause();
}

void MprisPlayerAdaptor::PlayPause()
{
    m_control.playPause();
}

void MprisPlayerAdaptor::Stop()
{
    m_control.stop();
}

void MprisPlayerAdaptor::Play()
{
    m_control.play();
}

void MprisPlayerAdaptor::Seek(qlonglong Offset)
{
    m_control.seek(Offset);
}

void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath& TrackId, qlonglong Position)
{
    m_control.setPosition(TrackId.path(), Position);
}

void MprisPlayerAdaptor::OpenUri(const QString& Uri, const QDBusMessage& message)
{
    // The player plays the drive or image it was started on; it cannot change discs at will.
    message.setDelayedReply(true);
    QDBusConnection::sessionBus().send(message.createErrorReply(
        QDBusError::NotSupported,
        QStringLiteral("Zeltrix CD Player plays the disc it was started on, not %1").arg(Uri)));
}
