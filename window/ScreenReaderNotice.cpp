// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/ScreenReaderNotice.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace {

class AccessibleNotice : public QAccessibleWidget
{
public:
    explicit AccessibleNotice(ScreenReaderNotice* notice)
        : QAccessibleWidget(notice, QAccessible::Notification)
    {}
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return static_cast<const ScreenReaderNotice*>(object())->text();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* noticeFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("ScreenReaderNotice") && object)
        return new AccessibleNotice(static_cast<ScreenReaderNotice*>(object));
    return nullptr;
}

} // namespace

ScreenReaderNotice::ScreenReaderNotice(QWidget* parent) : QWidget(parent)
{
    static const bool installed = [] {
        QAccessible::installFactory(noticeFactory);
        return true;
    }();
    Q_UNUSED(installed);
    // Never on the screen: the window looks as it did, and the Tab order skips it.
    setAttribute(Qt::WA_DontShowOnScreen);
    setFocusPolicy(Qt::NoFocus);
    hide();
}

// Orca speaks a notification as it is shown (object:state-changed:showing), by its role and
// name; the notice stays hidden from the window, so it is "shown" to the readers alone.
void ScreenReaderNotice::announce(const QString& text)
{
    m_text = text;
    if (!QAccessible::isActive() || text.isEmpty())
        return;
    QAccessibleEvent event(this, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&event);
}
