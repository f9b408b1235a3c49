// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

// A panel: a filled box with a single dark border and a lowered bevel inside it.
class TPanel : public QWidget
{
    Q_OBJECT
public:
    TPanel(const QColor& colour, int bevelWidth, QWidget* parent = nullptr);

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QColor m_colour;
    int m_bevelWidth;
};

// An engraved line or frame with no function of its own.
class TBevel : public QWidget
{
    Q_OBJECT
public:
    enum class Shape
    {
        Line,
        Frame,
    };
    TBevel(Shape shape, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Shape m_shape;
};
