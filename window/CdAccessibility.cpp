// SPDX-License-Identifier: GPL-3.0-or-later
// What screen readers get from the main window: a frame named by its caption, Turkish names for
// every control, and the panel's labels read as the texts they show, with what each one is as
// its description. The ticking labels are quiet; a new track is announced with the line the
// track list shows for it.
#include "display/PanelLabel.h"
#include "window/Cd.h"
#include "window/FormControls.h"
#include "window/ScreenReaderNotice.h"
#include "window/SpeedButton.h"

#include <QAccessibleWidget>
#include <QComboBox>

namespace {

QAccessibleInterface* formFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("TCDForm") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    return nullptr;
}

void describe(QLabel* label, const QString& description, bool quiet = false)
{
    label->setAccessibleDescription(description);
    if (auto* panelLabel = qobject_cast<PanelLabel*>(label))
        panelLabel->setQuiet(quiet);
}

} // namespace

void TCDForm::describeForScreenReaders()
{
    static const bool installed = [] {
        QAccessible::installFactory(formFactory);
        return true;
    }();
    Q_UNUSED(installed);

    // The hints of these three are English; every other button is named by its Turkish hint.
    MMPlay->setAccessibleName(QStringLiteral("Çal"));
    MMPause->setAccessibleName(QStringLiteral("Duraklat"));
    MMStop->setAccessibleName(QStringLiteral("Durdur"));

    for (TSpeedButton* choice : {TimerMethod1, TimerMethod2, TimerMethod3, TimerMethod4, TrackOnce,
                                 TrackRepeat, CDOnce, CDRepeat})
        choice->setChoice(true);

    // Readers name a drop-down list by its chosen line; what the list is goes with it.
    TrackList->setAccessibleDescription(TrackList->accessibleName());

    Panel1->setAccessibleName(QStringLiteral("Gösterge"));
    Panel1->setAccessibleDescription(QStringLiteral("Tıklayınca pencere katlanır ya da açılır"));
    Panel2->setAccessibleName(QStringLiteral("CD bilgisi"));
    describe(Label3, QStringLiteral("Parça sayısı ve çalan parça"));
    describe(Label5, QStringLiteral("Parça adı"));
    describe(Label4, QStringLiteral("Süre"), true);
    describe(Label6, QStringLiteral("Saat"), true);
    describe(Label8, QStringLiteral("Çalma göstergesi"), true);
    describe(Sanatci, Sanatci->toolTip());
    describe(TitleOfCD, TitleOfCD->toolTip());

    m_notice = new ScreenReaderNotice(this);
}

// A new track, as the list names it ("2: (03:15) name"), while the window is the one in use.
// Orca says nothing of the list's new line even when the list has the focus.
void TCDForm::announceTrack()
{
    if (!isActiveWindow() || TrackList->currentIndex() < 0)
        return;
    m_notice->announce(TrackList->currentText());
}
