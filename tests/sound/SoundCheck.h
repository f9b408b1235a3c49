// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "tests/sound/SinkRecorder.h"
#include "tests/support/ToneDisc.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <vector>

// Where on the tone disc a recorded sample comes from: its right channel holds the low 16 bits
// of the sample number; `near` (within half of 65536 samples) settles the rest.
inline std::int64_t discSampleOf(const StereoSample& sample, std::int64_t near)
{
    std::int64_t n = (near & ~std::int64_t(0xFFFF)) | std::uint16_t(sample[1]);
    if (n - near > 0x8000)
        n -= 0x10000;
    else if (near - n > 0x8000)
        n += 0x10000;
    return n;
}

inline bool silent(const StereoSample& s)
{
    return s[0] == 0 && s[1] == 0;
}

// What a recording holds of the disc: from its first sound on, every sample must be the disc's
// next one; silences (two or more silent samples, which the disc never has) are counted as gaps.
struct DiscMatch
{
    std::int64_t firstSample = -1; // disc sample of the first sound, -1 when nothing was heard
    std::int64_t firstIndex = -1;  // its index in the recording
    std::int64_t count = 0;        // disc samples heard in order
    std::int64_t mismatchAt = -1;  // recording index of the first wrong sample
    int gaps = 0;
    std::vector<std::int64_t> gapAtSample; // the disc sample that followed each gap
};

inline DiscMatch matchDisc(const std::vector<StereoSample>& rec, std::int64_t near)
{
    DiscMatch m;
    std::size_t i = 0;
    while (i < rec.size() && silent(rec[i]))
        ++i;
    if (i == rec.size())
        return m;
    m.firstIndex = std::int64_t(i);
    m.firstSample = discSampleOf(rec[i], near);
    std::int64_t n = m.firstSample;
    while (i < rec.size()) {
        std::size_t quiet = i;
        while (quiet < rec.size() && silent(rec[quiet]))
            ++quiet;
        if (quiet - i >= 2) {
            if (quiet == rec.size())
                break; // the silence after playback
            ++m.gaps;
            m.gapAtSample.push_back(n);
            i = quiet;
        }
        if (rec[i][0] != ToneDisc::left(n) || rec[i][1] != ToneDisc::right(n)) {
            m.mismatchAt = std::int64_t(i);
            break;
        }
        ++m.count;
        ++n;
        ++i;
    }
    return m;
}

// The disc sample that follows the last one a recording holds in order from its first sound,
// or -1 while nothing has been heard: what the recorder has heard of the disc so far.
inline std::int64_t heardUntil(const std::vector<StereoSample>& rec, std::int64_t near)
{
    const DiscMatch m = matchDisc(rec, near);
    return m.firstSample < 0 ? -1 : m.firstSample + m.count;
}

// True once a recording holds sound followed by silence: what was played has been heard out.
inline bool heardOut(const std::vector<StereoSample>& rec)
{
    const bool sound = std::any_of(rec.begin(), rec.end(), [](auto& s) { return !silent(s); });
    return sound && rec.size() >= 2 && silent(rec.back()) && silent(rec[rec.size() - 2]);
}

// The left channel's frequency from its upward zero crossings.
inline double leftToneHz(const std::vector<StereoSample>& rec, std::int64_t from,
                         std::int64_t count)
{
    int crossings = 0;
    std::int64_t first = -1;
    std::int64_t last = -1;
    for (std::int64_t i = from + 1; i < from + count && i < std::int64_t(rec.size()); ++i) {
        if (rec[std::size_t(i) - 1][0] < 0 && rec[std::size_t(i)][0] >= 0) {
            if (first < 0)
                first = i;
            last = i;
            ++crossings;
        }
    }
    return crossings < 2 ? 0.0 : (crossings - 1) * 44100.0 / double(last - first);
}

// PULSE_SERVER for one test, put back afterwards.
class ServerOverride
{
public:
    explicit ServerOverride(const QByteArray& server) : m_saved(qgetenv("PULSE_SERVER"))
    {
        qputenv("PULSE_SERVER", server);
    }
    ~ServerOverride() { qputenv("PULSE_SERVER", m_saved); }

private:
    QByteArray m_saved;
};

#ifdef ZELTRIX_PULSE_FIXTURE
// A sound server of one test's own (pulse-fixture.sh in `dir`), started at once and reached
// through PULSE_SERVER until the test ends; stopped however the test ends.
class PrivateSoundServer
{
public:
    explicit PrivateSoundServer(const QString& dir)
        : m_dir(dir), m_override("unix:" + dir.toLocal8Bit() + "/run/native")
    {
        m_started = start();
    }
    ~PrivateSoundServer() { run(QStringLiteral("stop")); }
    PrivateSoundServer(const PrivateSoundServer&) = delete;
    PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

    bool started() const { return m_started; }
    bool start() { return run(QStringLiteral("start")); }
    bool kill() { return run(QStringLiteral("kill")); } // at once, as a crash would
    // Started where only `controlAddress()` reaches it, until open() lets the player in.
    bool startClosed() { return run(QStringLiteral("start-closed")); }
    bool open() { return run(QStringLiteral("open")); }
    QString controlAddress() const { return QStringLiteral("unix:") + m_dir + "/run/control"; }
    // Starts again, listened to by `recorder` (made with controlAddress()) before the player can
    // find it, so the first sound the player sends is recorded.
    bool restartListenedBy(SinkRecorder& recorder)
    {
        return startClosed() && recorder.start() && open();
    }

private:
    bool run(const QString& action)
    {
        return QProcess::execute(QStringLiteral(ZELTRIX_PULSE_FIXTURE), {action, m_dir}) == 0;
    }

    QString m_dir;
    ServerOverride m_override;
    bool m_started = false;
};
#endif
