// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/BackgroundPlay.h"

#include <QTimer>

BackgroundPlay::BackgroundPlay(MusicGoesOn musicGoesOn, QObject* parent)
    : QObject(parent), m_musicGoesOn(std::move(musicGoesOn)), m_timer(new QTimer(this))
{
    m_timer->setInterval(CheckIntervalMs);
    connect(m_timer, &QTimer::timeout, this, &BackgroundPlay::check);
}

void BackgroundPlay::start()
{
    m_timer->start();
}

void BackgroundPlay::stop()
{
    m_timer->stop();
}

bool BackgroundPlay::isActive() const
{
    return m_timer->isActive();
}

void BackgroundPlay::check()
{
    if (!isActive() || m_musicGoesOn())
        return;
    stop();
    emit ended();
}
