// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/SampleRing.h"

#include <QtTest>
#include <numeric>
#include <vector>

class SampleRingTest : public QObject
{
    Q_OBJECT

private slots:
    void keepsOrderAcrossTheWrap();
    void dropsWhatAStaleGenerationDelivers();
    void reportsTheEndOnlyOnceEmpty();
};

void SampleRingTest::keepsOrderAcrossTheWrap()
{
    SampleRing ring(10);
    const std::uint64_t generation = ring.reset();
    std::vector<std::uint8_t> in(25);
    std::iota(in.begin(), in.end(), 1);
    std::vector<std::uint8_t> out;
    std::size_t pushed = 0;
    bool finished = false;
    while (out.size() < in.size()) {
        const std::size_t n = std::min({ring.space(), std::size_t(7), in.size() - pushed});
        QVERIFY(ring.push(generation, in.data() + pushed, n));
        pushed += n;
        std::uint8_t chunk[4];
        const std::size_t got = ring.pull(chunk, sizeof chunk, &finished);
        out.insert(out.end(), chunk, chunk + got);
    }
    QCOMPARE(out, in);
    QCOMPARE(ring.size(), std::size_t(0));
    QVERIFY(!finished);
}

void SampleRingTest::dropsWhatAStaleGenerationDelivers()
{
    SampleRing ring(16);
    const std::uint64_t old = ring.reset();
    const std::uint8_t data[4] = {1, 2, 3, 4};
    QVERIFY(ring.push(old, data, 4));
    const std::uint64_t current = ring.reset();
    QCOMPARE(ring.size(), std::size_t(0));
    QVERIFY(!ring.push(old, data, 4));
    ring.finish(old, QStringLiteral("late"));
    QVERIFY(ring.error().isEmpty());
    QVERIFY(ring.push(current, data, 4));
    QCOMPARE(ring.size(), std::size_t(4));
}

void SampleRingTest::reportsTheEndOnlyOnceEmpty()
{
    SampleRing ring(16);
    const std::uint64_t generation = ring.reset();
    const std::uint8_t data[8] = {};
    ring.push(generation, data, 8);
    ring.finish(generation, QStringLiteral("gone"));
    std::uint8_t out[8];
    bool finished = true;
    QCOMPARE(ring.pull(out, 4, &finished), std::size_t(4));
    QVERIFY(!finished);
    QCOMPARE(ring.pull(out, 8, &finished), std::size_t(4));
    QVERIFY(finished);
    QCOMPARE(ring.error(), QStringLiteral("gone"));
}

QTEST_GUILESS_MAIN(SampleRingTest)
#include "tst_samplering.moc"
