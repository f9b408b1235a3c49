// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/VolumeSlider.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QSlider>
#include <QVBoxLayout>
#include <cmath>

VolumeSlider::VolumeSlider(QWidget* parent) : QFrame(parent, Qt::Popup)
{
    setFrameShape(QFrame::Box);
    setLineWidth(1);
    m_slider = new QSlider(Qt::Vertical, this);
    m_slider->setRange(0, 100);
    m_slider->setPageStep(10);
    m_slider->setAccessibleName(QStringLiteral("Ses düzeyi"));
    m_slider->setFixedHeight(100);
    m_note = new QLabel(QStringLiteral("Bu sürücünün sesi\nburadan ayarlanamaz"), this);
    m_note->hide();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(m_slider, 0, Qt::AlignHCenter);
    layout->addWidget(m_note);
    connect(m_slider, &QSlider::valueChanged, this,
            [this](int percent) { emit volumeChosen(percent / 100.0); });
}

void VolumeSlider::setVolume(double volume)
{
    const QSignalBlocker quiet(m_slider);
    m_slider->setValue(int(std::lround(std::clamp(volume, 0.0, 1.0) * 100)));
}

void VolumeSlider::setSettable(bool settable)
{
    m_slider->setEnabled(settable);
    m_note->setVisible(!settable);
    adjustSize();
}

void VolumeSlider::popUpOver(const QWidget* button)
{
    adjustSize();
    QPoint place =
        button->mapToGlobal(QPoint(button->width() / 2, 0)) - QPoint(width() / 2, height());
    if (const QScreen* screen = button->screen()) {
        const QRect room = screen->availableGeometry();
        place.setX(
            std::clamp(place.x(), room.left(), std::max(room.left(), room.right() - width())));
        place.setY(std::max(place.y(), room.top()));
    }
    move(place);
    show();
    m_slider->setFocus(Qt::PopupFocusReason);
}
