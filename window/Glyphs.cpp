// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/Glyphs.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRadialGradient>

namespace {

// Draws in glyph coordinates with one ink; a disabled style turns every colour into its own
// and leaves out fills, so the outline shows embossed.
class Pen
{
public:
    Pen(QPainter& p, GlyphStyle style) : m_p(p), m_style(style) {}

    QColor ink(const QColor& c) const
    {
        switch (m_style) {
        case GlyphStyle::DisabledLight:
            return Qt::white;
        case GlyphStyle::DisabledShadow:
            return QColor(128, 128, 128);
        default:
            return c;
        }
    }
    bool fills() const { return m_style == GlyphStyle::Normal; }

    void bar(int x, int y, int w, int h, const QColor& c) { m_p.fillRect(x, y, w, h, ink(c)); }
    // Triangles pointing right, left, up or down: w columns (rows) deep, h odd pixels across at
    // the base, each column a centred line, so every edge is a clean step.
    void right(int x, int y, int w, int h, const QColor& c)
    {
        for (int i = 0; i < w; ++i)
            column(x + i, y, h, w - 1 - i, w, c);
    }
    void left(int x, int y, int w, int h, const QColor& c)
    {
        for (int i = 0; i < w; ++i)
            column(x + i, y, h, i, w, c);
    }
    void up(int x, int y, int w, int h, const QColor& c)
    {
        for (int i = 0; i < h; ++i)
            row(x, y + i, w, i, h, c);
    }
    void down(int x, int y, int w, int h, const QColor& c)
    {
        for (int i = 0; i < h; ++i)
            row(x, y + i, w, h - 1 - i, h, c);
    }
    void ring(const QRect& r, const QColor& c, int width = 1)
    {
        m_p.setPen(QPen(ink(c), width));
        m_p.setBrush(Qt::NoBrush);
        m_p.drawEllipse(r);
    }
    void arc(const QRect& r, int startDeg, int spanDeg, const QColor& c, int width = 1)
    {
        m_p.setPen(QPen(ink(c), width, Qt::SolidLine, Qt::FlatCap));
        m_p.drawArc(r, startDeg * 16, spanDeg * 16);
    }
    void poly(const QPolygon& points, const QColor& c)
    {
        m_p.setPen(ink(c));
        m_p.setBrush(ink(c));
        m_p.drawPolygon(points);
    }
    void frame(const QRect& r, const QColor& border, const QColor& fill)
    {
        if (fills())
            m_p.fillRect(r, fill);
        m_p.setPen(ink(border));
        m_p.setBrush(Qt::NoBrush);
        m_p.drawRect(r.adjusted(0, 0, -1, -1));
    }

private:
    // A line across of the triangle, `step` steps of `steps` from the apex.
    static int halfAt(int across, int step, int steps)
    {
        return steps <= 1 ? across / 2 : (across / 2 * step + (steps - 1) / 2) / (steps - 1);
    }
    void column(int x, int y, int h, int step, int steps, const QColor& c)
    {
        const int half = halfAt(h, step, steps);
        bar(x, y + h / 2 - half, 1, 2 * half + 1, c);
    }
    void row(int x, int y, int w, int step, int steps, const QColor& c)
    {
        const int half = halfAt(w, step, steps);
        bar(x + w / 2 - half, y, 2 * half + 1, 1, c);
    }

    QPainter& m_p;
    GlyphStyle m_style;
};

const QColor kBlack(0, 0, 0);
const QColor kNavy(0, 0, 128);
const QColor kMaroon(128, 0, 0);
const QColor kRed(200, 0, 0);

// Track: a quaver; disc: a ring with its hole.
void note(Pen& g, const QColor& c)
{
    g.bar(4, 1, 1, 8, c);
    g.bar(5, 1, 2, 1, c);
    g.bar(6, 2, 2, 1, c);
    g.bar(7, 3, 1, 1, c);
    g.bar(2, 8, 3, 3, c);
    g.bar(1, 9, 1, 1, c);
}

void disc(Pen& g, const QColor& c)
{
    g.ring(QRect(0, 1, 9, 9), c);
    g.bar(4, 5, 1, 1, c);
}

void countUp(Pen& g, const QColor& c)
{
    g.up(10, 1, 7, 4, c);
    g.bar(12, 5, 3, 6, c);
}

void countDown(Pen& g, const QColor& c)
{
    g.bar(12, 1, 3, 6, c);
    g.down(10, 7, 7, 4, c);
}

void onward(Pen& g, const QColor& c)
{
    g.bar(9, 5, 3, 1, c);
    g.right(11, 2, 4, 7, c);
    g.bar(15, 2, 1, 7, c); // up to the line: played once
}

void again(Pen& g, const QColor& c)
{
    // A loop whose arrow runs back into it.
    g.bar(9, 3, 1, 6, c);
    g.bar(9, 8, 6, 1, c);
    g.bar(14, 4, 1, 5, c);
    g.bar(10, 3, 2, 1, c);
    g.right(12, 1, 3, 5, c);
}

void smallGlyph(Pen& g, Glyph glyph)
{
    switch (glyph) {
    case Glyph::Play:
        g.right(5, 0, 7, 11, kBlack);
        break;
    case Glyph::Pause:
        g.bar(4, 1, 3, 9, kBlack);
        g.bar(9, 1, 3, 9, kBlack);
        break;
    case Glyph::Stop:
        g.bar(4, 1, 8, 9, kBlack);
        break;
    case Glyph::Previous:
        g.bar(3, 1, 2, 9, kBlack);
        g.left(5, 1, 7, 9, kBlack);
        break;
    case Glyph::Rewind:
        g.left(1, 1, 7, 9, kBlack);
        g.left(8, 1, 7, 9, kBlack);
        break;
    case Glyph::Forward:
        g.right(1, 1, 7, 9, kBlack);
        g.right(8, 1, 7, 9, kBlack);
        break;
    case Glyph::Next:
        g.right(4, 1, 7, 9, kBlack);
        g.bar(11, 1, 2, 9, kBlack);
        break;
    case Glyph::Eject:
        g.up(2, 0, 11, 6, kBlack);
        g.bar(2, 8, 11, 2, kBlack);
        break;
    case Glyph::TrackElapsed:
        note(g, kNavy);
        countUp(g, kNavy);
        break;
    case Glyph::TrackRemaining:
        note(g, kNavy);
        countDown(g, kNavy);
        break;
    case Glyph::DiscElapsed:
        disc(g, kNavy);
        countUp(g, kNavy);
        break;
    case Glyph::DiscRemaining:
        disc(g, kNavy);
        countDown(g, kNavy);
        break;
    case Glyph::TrackOnce:
        note(g, kMaroon);
        onward(g, kMaroon);
        break;
    case Glyph::TrackRepeat:
        note(g, kMaroon);
        again(g, kMaroon);
        break;
    case Glyph::CDOnce:
        disc(g, kMaroon);
        onward(g, kMaroon);
        break;
    case Glyph::CDRepeat:
        disc(g, kMaroon);
        again(g, kMaroon);
        break;
    default:
        break;
    }
}

void flatGlyph(Pen& g, Glyph glyph)
{
    switch (glyph) {
    case Glyph::Catalog:
        // An index card with lines of names.
        g.frame(QRect(3, 2, 14, 16), kBlack, Qt::white);
        g.bar(5, 5, 2, 1, kRed);
        g.bar(8, 5, 7, 1, kNavy);
        g.bar(5, 8, 2, 1, kRed);
        g.bar(8, 8, 7, 1, kNavy);
        g.bar(5, 11, 2, 1, kRed);
        g.bar(8, 11, 6, 1, kNavy);
        g.bar(5, 14, 2, 1, kRed);
        g.bar(8, 14, 5, 1, kNavy);
        break;
    case Glyph::Volume:
        g.bar(2, 7, 3, 6, kBlack);
        g.poly(QPolygon({QPoint(5, 7), QPoint(10, 2), QPoint(10, 17), QPoint(5, 12)}), kBlack);
        g.arc(QRect(8, 6, 6, 8), -60, 120, kNavy);
        g.arc(QRect(8, 3, 10, 14), -60, 120, kNavy);
        break;
    case Glyph::Power:
        g.arc(QRect(3, 3, 14, 14), 120, 300, kRed, 2);
        g.bar(9, 1, 2, 9, kRed);
        break;
    default:
        break;
    }
}

bool isFlat(Glyph glyph)
{
    return glyph == Glyph::Catalog || glyph == Glyph::Volume || glyph == Glyph::Power;
}

} // namespace

QSize GlyphSize(Glyph glyph)
{
    return isFlat(glyph) ? QSize(20, 20) : QSize(16, 12);
}

void DrawGlyph(QPainter& painter, Glyph glyph, const QRect& box, GlyphStyle style)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.translate(box.topLeft());
    Pen g(painter, style);
    if (isFlat(glyph))
        flatGlyph(g, glyph);
    else
        smallGlyph(g, glyph);
    painter.restore();
}

QImage WindowIconImage(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(0.5, 0.5, size - 1.0, size - 1.0);
    const QPointF c = r.center();
    QRadialGradient shine(c, size / 2.0);
    shine.setColorAt(0.0, QColor(250, 250, 250));
    shine.setColorAt(0.6, QColor(190, 200, 215));
    shine.setColorAt(0.8, QColor(215, 185, 235));
    shine.setColorAt(1.0, QColor(150, 210, 200));
    p.setPen(QPen(QColor(60, 60, 60), qMax(1.0, size / 32.0)));
    p.setBrush(shine);
    p.drawEllipse(r);
    // The clamping ring and the hole.
    p.setBrush(QColor(225, 225, 225));
    p.drawEllipse(c, size * 0.17, size * 0.17);
    p.setBrush(Qt::black);
    p.drawEllipse(c, size * 0.07, size * 0.07);
    return image;
}

QIcon WindowIcon()
{
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64})
        icon.addPixmap(QPixmap::fromImage(WindowIconImage(size)));
    return icon;
}
