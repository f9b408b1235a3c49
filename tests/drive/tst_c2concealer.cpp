// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/C2Concealer.h"

#include <QTest>
#include <cstdlib>
#include <vector>

namespace {

constexpr int SamplesPerSector = 588;

// Two sectors of a slow ramp on the left channel and its mirror on the right, never silent.
struct Sectors
{
    explicit Sectors(int frames = 2)
        : audio(std::size_t(frames) * 2352), c2(std::size_t(frames) * 294), frames(frames)
    {
        for (int i = 0; i < frames * SamplesPerSector; ++i) {
            set(i, 0, original(i, 0));
            set(i, 1, original(i, 1));
        }
    }
    static int original(int sample, int channel)
    {
        return channel == 0 ? 1000 + sample * 3 : -1000 - sample * 3;
    }
    int at(int sample, int channel) const
    {
        const std::uint8_t* p = audio.data() + sample * 4 + channel * 2;
        return std::int16_t(std::uint16_t(p[0] | p[1] << 8));
    }
    void set(int sample, int channel, int value)
    {
        std::uint8_t* p = audio.data() + sample * 4 + channel * 2;
        p[0] = std::uint8_t(value);
        p[1] = std::uint8_t(std::uint16_t(value) >> 8);
    }
    // Spoils samples [from, from + count) of one channel as a drive would, flagging their bytes.
    void spoil(int from, int count, int channel)
    {
        for (int s = from; s < from + count; ++s) {
            set(s, channel, 0x7f00);
            for (int byte = s * 4 + channel * 2; byte < s * 4 + channel * 2 + 2; ++byte) {
                const int frame = byte / 2352, inFrame = byte % 2352;
                c2[std::size_t(frame) * 294 + std::size_t(inFrame / 8)] |=
                    std::uint8_t(0x80 >> (inFrame % 8));
            }
        }
    }
    std::vector<std::uint8_t> audio;
    std::vector<std::uint8_t> c2;
    int frames;
};

} // namespace

// What a drive flags in its C2 error pointers never reaches the speakers as a click: a short
// burst becomes the straight line between its neighbours, a long one fades out and in.
class TestC2Concealer : public QObject
{
    Q_OBJECT
private slots:
    void flaggedSamplesAreHidden_data();
    void flaggedSamplesAreHidden();
    void aBurstAtTheEndFadesOutAndTheNextReadFadesIn();
};

void TestC2Concealer::flaggedSamplesAreHidden_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("channel");
    QTest::addColumn<bool>("muted");
    QTest::newRow("one sample") << 100 << 1 << 0 << false;
    QTest::newRow("a short burst on the right") << 300 << 16 << 1 << false;
    QTest::newRow("across the sectors' edge") << 580 << 12 << 0 << false;
    QTest::newRow("a long burst") << 200 << 400 << 0 << true;
    QTest::newRow("a burst at the very start") << 0 << 5 << 1 << false;
}

void TestC2Concealer::flaggedSamplesAreHidden()
{
    QFETCH(int, from);
    QFETCH(int, count);
    QFETCH(int, channel);
    QFETCH(bool, muted);
    Sectors sectors;
    sectors.spoil(from, count, channel);
    C2Concealer concealer;
    const C2Concealer::Counts counts =
        concealer.conceal(sectors.audio.data(), sectors.c2.data(), sectors.frames);
    QCOMPARE(counts.interpolated, muted ? 0 : count);
    QCOMPARE(counts.muted, muted ? count : 0);
    const int samples = sectors.frames * SamplesPerSector;
    for (int s = 0; s < samples; ++s) {
        // The other channel and every good sample stay as they were.
        QCOMPARE(sectors.at(s, 1 - channel), Sectors::original(s, 1 - channel));
        if (s < from || s >= from + count)
            QCOMPARE(sectors.at(s, channel), Sectors::original(s, channel));
    }
    // No step between neighbours is larger than the ramp's own or a fade's.
    int largest = 0;
    for (int s = 1; s < samples; ++s)
        largest = std::max(largest, std::abs(sectors.at(s, channel) - sectors.at(s - 1, channel)));
    // Before the first sample there is silence.
    const int before = from > 0 ? Sectors::original(from - 1, channel) : 0;
    const int after = Sectors::original(from + count, channel);
    const int limit = muted ? std::max(std::abs(before), std::abs(after)) / C2Concealer::Fade + 3
                            : std::abs(after - before) / (count + 1) + 3;
    QVERIFY2(largest <= limit, qPrintable(QStringLiteral("%1 > %2").arg(largest).arg(limit)));
    if (muted) {
        const int middle = from + count / 2;
        QCOMPARE(sectors.at(middle, channel), 0);
    }
}

// A burst that runs to the end of a read has no neighbour after it yet: it fades to silence, and
// the next read, following on, fades in from there.
void TestC2Concealer::aBurstAtTheEndFadesOutAndTheNextReadFadesIn()
{
    C2Concealer concealer;
    Sectors first(1);
    first.spoil(SamplesPerSector - 3, 3, 0);
    concealer.conceal(first.audio.data(), first.c2.data(), 1);
    QCOMPARE(first.at(SamplesPerSector - 1, 0), 0);
    Sectors second(1);
    second.spoil(0, 2, 0);
    const C2Concealer::Counts counts = concealer.conceal(second.audio.data(), second.c2.data(), 1);
    QCOMPARE(counts.interpolated, 2);
    // From the silence the first read ended in up to the first good sample.
    QVERIFY(second.at(0, 0) > 0 && second.at(0, 0) < second.at(1, 0));
    QVERIFY(second.at(1, 0) < second.at(2, 0));
}

QTEST_APPLESS_MAIN(TestC2Concealer)
#include "tst_c2concealer.moc"
