// SPDX-License-Identifier: GPL-3.0-or-later
// The main window without a mouse: the Tab order, where the focus goes, and the window's keys.
// Each key gives the command its button gives, or what the desktop's remote control does for
// the media keys, so keys, clicks and the desktop never disagree.
#include "mpris/MprisControl.h"
#include "window/Cd.h"
#include "window/CdRemote.h"
#include "window/Guarded.h"
#include "window/SpeedButton.h"
#include "window/WindowKeys.h"

#include <QComboBox>
#include <QKeySequence>
#include <functional>
#include <initializer_list>

void TCDForm::setUpKeys()
{
    // The order of the window: the transport row, the mode row, the list, the flat buttons.
    QWidget* const order[] = {MMPlay,    MMPause,     MMStop,       MMPrev,       MMRewind,
                              MMForward, MMNext,      MMEject,      TimerMethod1, TimerMethod2,
                              TrackOnce, TrackRepeat, TimerMethod3, TimerMethod4, CDOnce,
                              CDRepeat,  TrackList,   detay,        Volume,       power};
    for (std::size_t i = 1; i < std::size(order); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);

    auto* remote = new CdRemote(*this, this);
    auto* control = new MprisControl(*remote, this);
    m_remote = remote;
    m_control = control;
    // Window-wide, so not in the catalog editor or any other dialog, which keep their own keys;
    // a held key is one press.
    auto* keys = new WindowKeys(*this);
    const auto bind = [keys](std::initializer_list<QKeySequence> sequences,
                             const std::function<void()>& action) {
        for (const QKeySequence& key : sequences)
            keys->bind(key, action);
    };
    const auto give = [this](TransportCommand command) {
        return [this, command] { Guarded(m_transport.get(), &Transport::Give)(command); };
    };
    bind({Qt::Key_Space, Qt::Key_MediaTogglePlayPause}, [control] { control->playPause(); });
    bind({Qt::Key_MediaPlay}, [control] { control->play(); });
    bind({Qt::Key_MediaPause}, [control] { control->pause(); });
    bind({Qt::Key_MediaStop}, [control] { control->stop(); });
    bind({Qt::Key_MediaNext}, [control] { control->next(); });
    bind({Qt::Key_MediaPrevious}, [control] { control->previous(); });
    bind({Qt::Key_N}, give(TransportCommand::Next));
    bind({Qt::Key_P}, give(TransportCommand::Prev));
    bind({Qt::Key_S}, give(TransportCommand::Stop));
    bind({QKeySequence(Qt::CTRL | Qt::Key_E)}, give(TransportCommand::Eject));
    // The catalog editor names the loaded disc, so it opens only while one is loaded.
    bind({QKeySequence(Qt::CTRL | Qt::Key_K)}, [this] {
        if (!m_model.DiscId.isEmpty())
            Guarded(this, &TCDForm::detayClick)();
    });
    bind({QKeySequence(Qt::CTRL | Qt::Key_Q)}, Guarded(this, &TCDForm::powerClick));
    // The keyboard's forward and rewind keys, held, scan as their buttons held down do.
    for (const auto& [key, button] :
         {std::pair{Qt::Key_AudioForward, MMForward}, std::pair{Qt::Key_AudioRewind, MMRewind}})
        keys->bindHold(
            key, [button] { button->beginKeyHold(); }, [button] { button->endKeyHold(); });
}

// Play has the focus once the window is active, or Eject while there is nothing to play; the
// place the user left it in stays.
void TCDForm::focusOnActivation()
{
    if (!isActiveWindow())
        return;
    const QWidget* focused = focusWidget();
    if (focused && focused->isEnabled())
        return;
    for (TSpeedButton* button : {MMPlay, MMEject}) {
        if (button->isEnabled()) {
            button->setFocus(Qt::ActiveWindowFocusReason);
            m_focusPlaced = true;
            return;
        }
    }
}

// A disc has come while the focus waited on Eject where the program put it: it goes to Play.
void TCDForm::followLayoutWithFocus()
{
    if (m_focusPlaced && focusWidget() == MMEject && MMPlay->isEnabled())
        MMPlay->setFocus(Qt::OtherFocusReason);
}

bool TCDForm::focusNextPrevChild(bool next)
{
    const QWidget* from = focusWidget();
    if (from && !from->isEnabled()) {
        // A layout disabled the focused button: the focus goes to Play, or to Eject with
        // nothing to play, not to whatever follows (a second Return on Stop must not eject).
        for (TSpeedButton* button : {MMPlay, MMEject}) {
            if (button->isEnabled()) {
                button->setFocus(Qt::OtherFocusReason);
                return true;
            }
        }
        return QWidget::focusNextPrevChild(next);
    }
    m_focusPlaced = false; // the user moves it from now on
    return QWidget::focusNextPrevChild(next);
}
