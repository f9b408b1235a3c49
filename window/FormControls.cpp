// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/FormControls.h"

#include <QMouseEvent>
#include <QPainter>

namespace {
const QColor kShadow(128, 128, 128);
const QColor kHighlight(255, 255, 255);
} // namespace

TPanel::TPanel(const QColor& colour, int bevelWidth, QWidget* parent)
    : QWidget(parent), m_colour(colour), m_bevelWidth(bevelWidth)
{}

void TPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect r = rect();
    p.fillRect(r, m_colour);
    p.setPen(Qt::black);
    p.drawRect(r.adjusted(0, 0, -1, -1));
    for (int i = 1; i <= m_bevelWidth; ++i) {
        const QRect b = r.adjusted(i, i, -i - 1, -i - 1);
        p.setPen(kShadow);
        p.drawLine(b.topLeft(), b.topRight());
        p.drawLine(b.topLeft(), b.bottomLeft());
        p.setPen(kHighlight);
        p.drawLine(b.bottomLeft(), b.bottomRight());
        p.drawLine(b.topRight(), b.bottomRight());
    }
}

void TPanel::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

TBevel::TBevel(Shape shape, QWidget* parent) : QWidget(parent), m_shape(shape)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TBevel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect r = rect();
    if (m_shape == Shape::Line) {
        p.setPen(kShadow);
        p.drawLine(r.left(), r.top(), r.right(), r.top());
        p.setPen(kHighlight);
        p.drawLine(r.left(), r.top() + 1, r.right(), r.top() + 1);
        return;
    }
    p.setPen(kShadow);
    p.drawRect(r.adjusted(0, 0, -2, -2));
    p.setPen(kHighlight);
    p.drawRect(r.adjusted(1, 1, -1, -1));
}
