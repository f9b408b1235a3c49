// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/SpeedButton.h"

#include "window/AccessibleSpeedButton.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

TSpeedButton::TSpeedButton(Glyph glyph, QWidget* parent)
    : QWidget(parent), m_glyph(glyph), m_keys(new HeldKeys(this))
{
    connect(m_keys, &HeldKeys::keyUp, this, &TSpeedButton::pressKeyUp);
    setAttribute(Qt::WA_Hover);
    // Tab only: a click leaves the focus where it was, as the buttons always did.
    setFocusPolicy(Qt::TabFocus);
    InstallSpeedButtonAccessibility();
}

void TSpeedButton::setFlat(bool flat)
{
    m_flat = flat;
    update();
}

void TSpeedButton::setMargin(int margin)
{
    m_margin = margin;
    update();
}

void TSpeedButton::setDown(bool down)
{
    if (down == m_down)
        return;
    if (!down && m_groupIndex != 0 && !m_allowAllUp)
        return;
    m_down = down;
    if (m_down)
        raiseOthersInGroup();
    update();
    tellDownChanged();
}

// Screen readers hear a grouped button go down or up as a change of its checked state.
void TSpeedButton::tellDownChanged()
{
    if (!QAccessible::isActive())
        return;
    QAccessible::State changed;
    changed.checked = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

void TSpeedButton::raiseOthersInGroup()
{
    if (m_groupIndex == 0 || !parentWidget())
        return;
    const auto siblings =
        parentWidget()->findChildren<TSpeedButton*>(QString(), Qt::FindDirectChildrenOnly);
    for (TSpeedButton* other : siblings) {
        if (other != this && other->m_groupIndex == m_groupIndex && other->m_down) {
            other->m_down = false;
            other->update();
            other->tellDownChanged();
        }
    }
}

void TSpeedButton::setHint(const QString& hint, bool shown)
{
    m_hint = hint;
    setToolTip(shown ? hint : QString());
    // A hint that is not shown still names the button for screen readers.
    setAccessibleName(hint);
}

void TSpeedButton::Click()
{
    ShowClick();
    emit clicked();
}

void TSpeedButton::ShowClick()
{
    if (m_groupIndex != 0) {
        if (!m_down)
            setDown(true);
        else if (m_allowAllUp)
            setDown(false);
    }
}

QSize TSpeedButton::sizeHint() const
{
    return QSize(25, 25);
}

void TSpeedButton::mousePressEvent(QMouseEvent* event)
{
    if (m_keyHeld)
        return; // one hold at a time: the key's
    m_mouseButtons |= event->button();
    if (event->button() == Qt::LeftButton) {
        m_pressing = true;
        m_held = true;
        update();
    }
    emit mouseDown();
}

void TSpeedButton::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressing)
        return;
    const bool over = rect().contains(event->position().toPoint());
    if (over != m_held) {
        m_held = over;
        update();
    }
}

void TSpeedButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (!(m_mouseButtons & event->button()))
        return;
    m_mouseButtons &= ~event->button();
    bool click = false;
    if (event->button() == Qt::LeftButton && m_pressing) {
        click = rect().contains(event->position().toPoint());
        m_pressing = false;
        m_held = false;
        update();
    }
    // The release is handled before the click that follows it.
    emit mouseUp();
    if (click && isEnabled())
        Click();
}

static bool isPressKey(const QKeyEvent* event)
{
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

void TSpeedButton::keyPressEvent(QKeyEvent* event)
{
    if (!isPressKey(event)) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    // A held key repeats: only the press that brings it down counts.
    if (m_keys->press(*event))
        beginKeyHold();
}

void TSpeedButton::keyReleaseEvent(QKeyEvent* event)
{
    if (!isPressKey(event)) {
        QWidget::keyReleaseEvent(event);
        return;
    }
    event->accept();
    m_keys->release(*event);
}

void TSpeedButton::pressKeyUp(int key)
{
    Q_UNUSED(key);
    endKeyHold();
}

void TSpeedButton::beginKeyHold()
{
    if (m_keyHeld || m_mouseButtons || !isEnabled())
        return;
    m_keyHeld = true;
    m_held = true;
    update();
    emit mouseDown();
}

void TSpeedButton::endKeyHold()
{
    if (!m_keyHeld)
        return;
    m_keyHeld = false;
    m_held = false;
    update();
    emit mouseUp();
    if (isEnabled())
        Click();
}

void TSpeedButton::focusInEvent(QFocusEvent* event)
{
    update();
    QWidget::focusInEvent(event);
}

void TSpeedButton::focusOutEvent(QFocusEvent* event)
{
    // The key's release will go elsewhere.
    m_keys->forget();
    if (m_keyHeld)
        abandonPress();
    update();
    QWidget::focusOutEvent(event);
}

void TSpeedButton::abandonPress()
{
    if (!m_mouseButtons && !m_keyHeld)
        return;
    m_mouseButtons = {};
    m_keyHeld = false;
    m_pressing = m_held = false;
    update();
    emit mouseUp();
}

bool TSpeedButton::event(QEvent* event)
{
    if (event->type() == QEvent::WindowBlocked)
        abandonPress();
    return QWidget::event(event);
}

void TSpeedButton::hideEvent(QHideEvent* event)
{
    abandonPress();
    QWidget::hideEvent(event);
}

void TSpeedButton::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    update();
    QWidget::enterEvent(event);
}

void TSpeedButton::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QWidget::leaveEvent(event);
}

void TSpeedButton::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange && !isEnabled())
        abandonPress();
    QWidget::changeEvent(event);
}

// Classic two-pixel bevels: light from the top left when raised, from the bottom right when sunk.
static void drawBevel(QPainter& p, const QRect& r, bool sunken, bool thin)
{
    const QColor white(255, 255, 255), light(223, 223, 223), shadow(128, 128, 128), dark(0, 0, 0);
    const QColor outerTopLeft = sunken ? (thin ? shadow : dark) : (thin ? white : light);
    const QColor outerBottomRight = sunken ? white : (thin ? shadow : dark);
    const int l = r.left(), t = r.top(), rr = r.right(), b = r.bottom();
    p.setPen(outerTopLeft);
    p.drawLine(l, t, rr - 1, t);
    p.drawLine(l, t, l, b - 1);
    p.setPen(outerBottomRight);
    p.drawLine(l, b, rr, b);
    p.drawLine(rr, t, rr, b);
    if (thin)
        return;
    p.setPen(sunken ? shadow : white);
    p.drawLine(l + 1, t + 1, rr - 2, t + 1);
    p.drawLine(l + 1, t + 1, l + 1, b - 2);
    p.setPen(sunken ? light : shadow);
    p.drawLine(l + 1, b - 1, rr - 1, b - 1);
    p.drawLine(rr - 1, t + 1, rr - 1, b - 1);
}

void TSpeedButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect r = rect();
    const bool enabled = isEnabled();
    const bool sunken = m_held || m_down;
    const QColor face = palette().color(QPalette::Button);

    if (m_down && !m_held) {
        // A button that stays down shows a lighter, dotted face, as Windows did.
        QBrush dither(QColor(255, 255, 255), Qt::Dense4Pattern);
        p.fillRect(r, face);
        p.fillRect(r.adjusted(2, 2, -2, -2), dither);
    } else {
        p.fillRect(r, face);
    }
    if (!m_flat)
        drawBevel(p, r, sunken, false);
    else if (sunken)
        drawBevel(p, r, true, true);
    else if (m_hovered && enabled)
        drawBevel(p, r, false, true);

    const QSize size = GlyphSize(m_glyph);
    int x = m_margin < 0 ? (r.width() - size.width()) / 2 : m_margin;
    int y = (r.height() - size.height()) / 2;
    if (sunken) {
        ++x;
        ++y;
    }
    const QRect box(QPoint(x, y), size);
    if (enabled) {
        DrawGlyph(p, m_glyph, box, GlyphStyle::Normal);
    } else {
        // Embossed: a white copy one pixel down and right under a grey one.
        DrawGlyph(p, m_glyph, box.translated(1, 1), GlyphStyle::DisabledLight);
        DrawGlyph(p, m_glyph, box, GlyphStyle::DisabledShadow);
    }
    if (hasFocus()) {
        // Windows' dotted focus rectangle, inside the bevel, in black on the grey face.
        QPen dots(Qt::black, 1, Qt::DotLine);
        p.setPen(dots);
        p.setBrush(Qt::NoBrush);
        p.drawRect(r.adjusted(3, 3, -4, -4));
    }
}
