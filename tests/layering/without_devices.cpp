// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalog/Cdedit.h"
#include "display/DiscPanel.h"
#include "display/TimePanel.h"
#include "player/PlayerState.h"
#include "shared/PlayerModel.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>

// Shows a disc on the display's panels, opens the editor on it and asks the player's rules for a
// poll rate, so their objects are linked in: a call into the device layer would be an unresolved
// symbol here.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    PlayerModel player;
    player.Disc.TrackCount = 1;
    player.Disc.TotalLength = 65000;
    player.Disc.trackRef(1) = {TShortText::fromString(QStringLiteral("Intro")), 2000, 65000};
    player.CurrentTrack = 1;

    QLabel count, time, name, clock, marquee, title, artist;
    QComboBox list;
    DiscPanel discPanel(player, &title, &artist, &list, [](const QString&) {});
    discPanel.ShowDiscInfo(player.Disc, true);
    discPanel.SelectTrack(1);
    TimePanel timePanel(player, {&count, &time, &name, &clock, &marquee},
                        [&] { return list.currentText(); });
    timePanel.ShowTrackTime(65, 1);

    player.EditDisc = player.Disc;
    TCDEditForm editor(player.EditDisc);
    editor.FormShow();

    const bool shown = PollIntervalFor(psPlaying) > 0 && time.text() == QStringLiteral("01:05") &&
                       name.text() == QStringLiteral("Intro") && editor.TrackList->count() == 1;
    return shown ? 0 : 1;
}
