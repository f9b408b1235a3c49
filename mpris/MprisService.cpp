// SPDX-License-Identifier: GPL-3.0-or-later
#include "mpris/MprisService.h"

#include "mpris/MprisAdaptors.h"
#include "mpris/MprisControl.h"
#include "mpris/MprisLog.h"

#include <QCoreApplication>
#include <QDBusConnection>

namespace {

const QString PlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

} // namespace

MprisService::MprisService(RemotePlayer& player, QObject* parent)
    : QObject(parent), m_control(new MprisControl(player, this))
{
    new MprisRootAdaptor(*m_control, this);
    new MprisPlayerAdaptor(*m_control, this);
    connect(m_control, &MprisControl::propertiesChanged, this,
            &MprisService::sendPropertiesChanged);
}

MprisService::~MprisService()
{
    if (m_busName.isEmpty())
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterService(m_busName);
    bus.unregisterObject(QString::fromLatin1(ObjectPath));
}

bool MprisService::registerOnSessionBus()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        qCDebug(lcMpris) << "no session bus:" << bus.lastError().message();
        return false;
    }
    if (!bus.registerObject(QString::fromLatin1(ObjectPath), this,
                            QDBusConnection::ExportAdaptors)) {
        qCWarning(lcMpris) << "cannot offer" << ObjectPath << "on the session bus";
        return false;
    }
    const QString name = QString::fromLatin1(BusName);
    const QString instance =
        name + QStringLiteral(".instance%1").arg(QCoreApplication::applicationPid());
    for (const QString& candidate : {name, instance}) {
        if (bus.registerService(candidate)) {
            m_busName = candidate;
            qCDebug(lcMpris) << "on the session bus as" << candidate;
            return true;
        }
    }
    qCWarning(lcMpris) << "the session bus refused the name" << name << bus.lastError().message();
    bus.unregisterObject(QString::fromLatin1(ObjectPath));
    return false;
}

void MprisService::sendPropertiesChanged(const QVariantMap& changed)
{
    if (m_busName.isEmpty())
        return;
    QDBusMessage signal = QDBusMessage::createSignal(
        QString::fromLatin1(ObjectPath), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("PropertiesChanged"));
    signal << PlayerInterface << MprisPlayerAdaptor::forBus(changed) << QStringList();
    QDBusConnection::sessionBus().send(signal);
}
