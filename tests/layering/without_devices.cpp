// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalog/Cdedit.h"
#include "display/DiscPanel.h"
#include "display/TimePanel.h"
#include "player/PlayerState.h"
#include "shared/Globals.h"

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
    ResetGlobals();
    Disc.TrackCount = 1;
    Disc.TotalLength = 65000;
    Disc.trackRef(1) = {TShortText::fromString(QStringLiteral("Intro")), 2000, 65000};
    CurrentTrack = 1;

    QLabel count, time, name, clock, marquee, title, artist;
    QComboBox list;
    DiscPanel discPanel(&title, &artist, &list, [](const QString&) {});
    discPanel.ShowDiscInfo(Disc, true);
    discPanel.SelectTrack(1);
    TimePanel timePanel({&count, &time, &name, &clock, &marquee},
                        [&] { return list.currentText(); });
    timePanel.ShowTrackTime(65, 1);

    EditDisc = Disc;
    TCDEditForm editor(EditDisc);
    editor.FormShow();

    const bool shown = PollIntervalFor(psPlaying) > 0 && time.text() == QStringLiteral("01:05") &&
                       name.text() == QStringLiteral("Intro") && editor.TrackList->count() == 1;
    return shown ? 0 : 1;
}
