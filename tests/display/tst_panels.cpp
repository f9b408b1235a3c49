// SPDX-License-Identifier: GPL-3.0-or-later
#include "display/DiscPanel.h"
#include "display/TimePanel.h"
#include "shared/PlayerModel.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QTest>

// The panels on real widgets, offscreen.
class TestPanels : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void showTrackTime();
    void labelNameFollowsCurrentTrack();
    void showCurrentTimeUsesMode();
    void discInfo();
    void discInfoBlank();
    void selectTrack();
    void selectTrackAtWrapShowsCurrentName();

private:
    static TDiscRecord twelveTracks();

    QLabel m_count, m_time, m_name, m_clock, m_marquee{QStringLiteral(">>>>>>")};
    QLabel m_title, m_artist;
    QComboBox m_list;
    QString m_caption;
    PlayerModel m_player;
};

TDiscRecord TestPanels::twelveTracks()
{
    TDiscRecord disc;
    disc.TrackCount = 12;
    disc.TotalLength = 3503000;
    for (int i = 1; i <= 12; ++i) {
        disc.trackRef(i).Start = 2000 + (i - 1) * 250000;
        disc.trackRef(i).Length = 250000;
    }
    disc.trackRef(3).Name = TShortText::fromString(QStringLiteral("Intro"));
    disc.trackRef(12).Name = TShortText::fromString(QStringLiteral("Son (canlı)"));
    return disc;
}

void TestPanels::initTestCase()
{
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey)); // the clock's format
}

void TestPanels::init()
{
    m_player = PlayerModel();
    m_player.Disc = twelveTracks();
    m_list.clear();
    m_caption = QStringLiteral("unset");
}

void TestPanels::showTrackTime()
{
    m_list.addItems(DiscPanel::TrackLines(m_player.Disc));
    m_list.setCurrentIndex(2);
    m_player.CurrentTrack = 3;
    QString title;
    TimePanel panel(
        m_player, {&m_count, &m_time, &m_name, &m_clock, &m_marquee},
        [this] { return m_list.currentText(); }, [] { return QTime(14, 5, 9); },
        [&title](const QString& text) { title = text; });
    panel.ShowTrackTime(65, 3);
    QCOMPARE(title, QStringLiteral("CD Player:03 01.05 Intro"));
    QCOMPARE(m_count.text(), QStringLiteral("Parça :12 : 03"));
    QCOMPARE(m_time.text(), QStringLiteral("01:05"));
    QCOMPARE(m_name.text(), QStringLiteral("Intro"));
    QCOMPARE(m_clock.text(), QStringLiteral("14:05:09"));
    QCOMPARE(m_marquee.text(), QStringLiteral(">"));
}

void TestPanels::labelNameFollowsCurrentTrack()
{
    TimePanel panel(m_player, {&m_count, &m_time, &m_name, &m_clock, &m_marquee},
                    [] { return QString(); });
    m_player.CurrentTrack = 0; // the first disc summary comes before track 1 is current
    panel.ShowTrackTime(3503, 12);
    QCOMPARE(m_name.text(), QString());
    QCOMPARE(m_count.text(), QStringLiteral("Parça :12 : 12"));
    QCOMPARE(m_time.text(), QStringLiteral("58:23"));
    m_player.CurrentTrack = 12;
    panel.ShowTrackTime(0, 3);
    QCOMPARE(m_name.text(), QStringLiteral("Son (canlı)"));
}

void TestPanels::showCurrentTimeUsesMode()
{
    TimePanel panel(m_player, {&m_count, &m_time, &m_name, &m_clock, &m_marquee},
                    [] { return QString(); });
    m_player.CurrentTrack = 1;
    m_player.TrackElapsed = -2000;
    m_player.DiscRemaining = 61500;
    panel.ShowCurrentTime();
    QCOMPARE(m_time.text(), QStringLiteral("00:-2"));
    m_player.TimeDisplay = tdDiscRemaining;
    panel.ShowCurrentTime();
    QCOMPARE(m_time.text(), QStringLiteral("01:01"));
}

void TestPanels::discInfo()
{
    DiscPanel panel(m_player, &m_title, &m_artist, &m_list,
                    [this](const QString& c) { m_caption = c; });
    m_player.Disc.Artist = TShortText::fromString(QStringLiteral("Sezen"));
    panel.ShowDiscInfo(m_player.Disc, true);
    QCOMPARE(m_title.text(), QStringLiteral("Tanımsız"));
    QCOMPARE(m_artist.text(), QStringLiteral("Sezen"));
    QCOMPARE(m_list.count(), 12);
    QCOMPARE(m_list.currentIndex(), -1);
    QCOMPARE(m_list.itemText(0), QStringLiteral("1: (04:10) "));
    QCOMPARE(m_list.itemText(2), QStringLiteral("3: (04:10) Intro"));
    QCOMPARE(m_list.itemText(9), QStringLiteral("10: (04:10) "));
    m_player.Disc.Title = TShortText::fromString(QStringLiteral("Albüm"));
    panel.ShowDiscInfo(m_player.Disc, true);
    QCOMPARE(m_title.text(), QStringLiteral("Albüm"));
}

void TestPanels::discInfoBlank()
{
    DiscPanel panel(m_player, &m_title, &m_artist, &m_list, [](const QString&) {});
    panel.ShowDiscInfo(m_player.Disc, true);
    m_list.setCurrentIndex(4);
    panel.ShowDiscInfo(m_player.Disc, false);
    QCOMPARE(m_title.text(), QString());
    QCOMPARE(m_artist.text(), QString());
    QCOMPARE(m_list.count(), 0);
    QCOMPARE(m_list.currentText(), QString());
    m_player.Disc.TrackCount = 0;
    panel.ShowDiscInfo(m_player.Disc, true);
    QCOMPARE(m_list.count(), 0);
}

void TestPanels::selectTrack()
{
    DiscPanel panel(m_player, &m_title, &m_artist, &m_list,
                    [this](const QString& c) { m_caption = c; });
    panel.ShowDiscInfo(m_player.Disc, true);
    m_player.CurrentTrack = 3;
    panel.SelectTrack(3);
    QCOMPARE(m_list.currentIndex(), 2);
    QCOMPARE(m_caption, QStringLiteral("Intro"));
    m_caption = QStringLiteral("unchanged");
    panel.SelectTrack(3);
    QCOMPARE(m_caption, QStringLiteral("unchanged"));
    panel.ShowDiscInfo(m_player.Disc,
                       true); // the rebuild drops the selection, so the caption is set
    panel.SelectTrack(3);
    QCOMPARE(m_caption, QStringLiteral("Intro"));
}

void TestPanels::selectTrackAtWrapShowsCurrentName()
{
    DiscPanel panel(m_player, &m_title, &m_artist, &m_list,
                    [this](const QString& c) { m_caption = c; });
    panel.ShowDiscInfo(m_player.Disc, true);
    panel.SelectTrack(12);
    m_player.CurrentTrack = 12;
    panel.SelectTrack(1);
    QCOMPARE(m_list.currentIndex(), 0);
    QCOMPARE(m_caption, QStringLiteral("Son (canlı)"));
}

QTEST_MAIN(TestPanels)
#include "tst_panels.moc"
