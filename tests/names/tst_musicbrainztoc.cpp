// SPDX-License-Identifier: GPL-3.0-or-later
#include "names/MusicBrainzToc.h"

#include <QTest>

Q_DECLARE_METATYPE(DiscToc)

namespace {

// A table as a drive reports it: track starts and the lead-out, in sectors from MSF 00:00:00.
DiscToc tocOf(const QList<int>& starts, int leadOut, const QList<bool>& audio = {})
{
    DiscToc toc;
    for (qsizetype i = 0; i < starts.size(); ++i)
        toc.tracks.push_back({starts[i], audio.value(i, true)});
    toc.leadOutFrame = leadOut;
    return toc;
}

} // namespace

// Disc IDs against the ones MusicBrainz publishes for these tables (libdiscid's own examples).
class TestMusicBrainzToc : public QObject
{
    Q_OBJECT
private slots:
    void publishedDiscIds_data()
    {
        QTest::addColumn<DiscToc>("toc");
        QTest::addColumn<QString>("discId");
        QTest::addColumn<QString>("tocText");

        const QList<int> twentyTwo{150,    9700,   25887,  39297,  53795,  63735,  77517,  94877,
                                   107270, 123552, 135522, 148422, 161197, 174790, 192022, 205545,
                                   218010, 228700, 239590, 255470, 266932, 288750};
        QTest::newRow("22 audio tracks")
            << tocOf(twentyTwo, 303602) << QStringLiteral("xUp1F2NkfP8s8jaeFn_Av3jNEI4-")
            << QStringLiteral("1 22 303602 150 9700 25887 39297 53795 63735 77517 94877 107270 "
                              "123552 135522 148422 161197 174790 192022 205545 218010 228700 "
                              "239590 255470 266932 288750");

        const QList<int> fifteen{150,    17510,  33275,  45910,  57805,  78310,  94650, 109580,
                                 132010, 149160, 165115, 177710, 203325, 215555, 235590};
        QTest::newRow("15 audio tracks")
            << tocOf(fifteen, 258725) << QStringLiteral("TqvKjMu7dMliSfmVEBtrL7sBSno-")
            << QStringLiteral("1 15 258725 150 17510 33275 45910 57805 78310 94650 109580 "
                              "132010 149160 165115 177710 203325 215555 235590");

        // The same disc as the drive shows it: a data session after the audio, 11,400 sectors
        // behind the audio's end. MusicBrainz leaves the data track out.
        QList<int> enhanced = fifteen;
        enhanced << 258725 + 11400;
        QList<bool> kinds(15, true);
        kinds << false;
        QTest::newRow("15 audio tracks and a data track")
            << tocOf(enhanced, 290000, kinds) << QStringLiteral("TqvKjMu7dMliSfmVEBtrL7sBSno-")
            << QStringLiteral("1 15 258725 150 17510 33275 45910 57805 78310 94650 109580 "
                              "132010 149160 165115 177710 203325 215555 235590");
    }

    void publishedDiscIds()
    {
        QFETCH(DiscToc, toc);
        QFETCH(QString, discId);
        QFETCH(QString, tocText);
        const auto ids = musicBrainzToc(toc);
        QVERIFY(ids);
        QCOMPARE(ids->discId, discId);
        QCOMPARE(ids->toc, tocText);
    }

    void tablesWithoutAnId_data()
    {
        QTest::addColumn<DiscToc>("toc");
        QTest::newRow("no tracks") << tocOf({}, 0);
        QTest::newRow("only data") << tocOf({150}, 20000, {false});
        QList<int> hundred;
        for (int i = 0; i < 100; ++i)
            hundred << 150 + 100 * i;
        QTest::newRow("100 tracks") << tocOf(hundred, 20000);
        QTest::newRow("lead-out before the last track") << tocOf({150, 20000}, 10000);
    }

    void tablesWithoutAnId()
    {
        QFETCH(DiscToc, toc);
        QVERIFY(!musicBrainzToc(toc));
    }
};

QTEST_GUILESS_MAIN(TestMusicBrainzToc)
#include "tst_musicbrainztoc.moc"
