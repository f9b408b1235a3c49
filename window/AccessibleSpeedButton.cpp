// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/AccessibleSpeedButton.h"

#include "window/SpeedButton.h"

#include <QAccessibleWidget>

namespace {

class AccessibleSpeedButton : public QAccessibleWidget
{
public:
    explicit AccessibleSpeedButton(TSpeedButton* button)
        : QAccessibleWidget(button, QAccessible::Button)
    {}

    QAccessible::Role role() const override
    {
        return button()->Choice() ? QAccessible::RadioButton : QAccessible::Button;
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        if (button()->GroupIndex() != 0) {
            state.checkable = true;
            state.checked = button()->Down();
        }
        return state;
    }

    QStringList actionNames() const override
    {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& actionName) override
    {
        if (actionName == pressAction() && button()->isEnabled())
            button()->Click();
        else
            QAccessibleWidget::doAction(actionName);
    }

private:
    TSpeedButton* button() const { return static_cast<TSpeedButton*>(widget()); }
};

QAccessibleInterface* speedButtonFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("TSpeedButton") && object && object->isWidgetType())
        return new AccessibleSpeedButton(static_cast<TSpeedButton*>(object));
    return nullptr;
}

} // namespace

void InstallSpeedButtonAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(speedButtonFactory);
        return true;
    }();
    Q_UNUSED(installed);
}
