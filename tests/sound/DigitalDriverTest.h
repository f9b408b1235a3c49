// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The digital driver's tests share one fixture: the playing tests in tst_digitaldriver.cpp, and
// those where the sound server is absent, lost or hung, or the disc cannot be read, in
// tst_digitaldriver_faults.cpp.

#include "devices/DigitalDriver.h"
#include "tests/sound/SinkRecorder.h"
#include "tests/sound/SoundCheck.h"
#include "tests/support/ToneDisc.h"

#include <QObject>
#include <QTemporaryDir>
#include <cstdint>
#include <functional>
#include <memory>

inline std::int64_t sampleAt(int ms)
{
    return (std::int64_t(ms) * 441 + 9) / 10;
}

inline int trackStartMs(int track)
{
    return framesToMs(ToneDisc::trackStartFrame(track));
}

inline const int Playing = int(DeviceMode::Playing);
inline const int Stopped = int(DeviceMode::Stopped);
inline const int Paused = int(DeviceMode::Paused);

class DigitalDriverTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void withoutServer_data();
    void withoutServer();
    void doorEmptiesAndRestoresTheDisc();
    void seekStaysOnTheDisc();
    void reopeningKeepsTheSource();
    void volumeStaysWithinTheMixersRange_data();
    void volumeStaysWithinTheMixersRange();
    void mixerVolumeGoesWithTheNextStream_data();
    void mixerVolumeGoesWithTheNextStream();

    void playsGaplessAndBitExactAcrossTracks();
    void positionIsTheSampleBeingHeard();
    void pauseHoldsThePositionAndLosesNothing();
    void seekLandsWhereAsked_data();
    void seekLandsWhereAsked();
    void playsToTheEndOfTheDisc();
    void playsTheSilenceBeforeTrackOne();
    void readErrorStopsWithItsReason();
    void serverGoneWaitsAndTellsOnce();
    void serverBackPlaysOn_data();
    void serverBackPlaysOn();
    void hungServerNeverHoldsACommand();
    void changedImageIsToldOnceAndReloadsBehindTheDoor();
    void aDataTrackIsRefusedAndTheAudioPlays();
    void burstIsHeardWhereTheDeviceStands_data();
    void burstIsHeardWhereTheDeviceStands();
    void seekCutsABurstShort();

private:
    void makeDriver(std::function<void(ToneDisc&)> prepare = {});
    // Starts the disc on `server` and kills the server once the disc is heard; the driver tells
    // the loss.
    void playThenKill(PrivateSoundServer& server);
    bool startRecording();

    std::unique_ptr<DigitalDriver> m_driver;
    ToneDisc* m_disc = nullptr;
    int m_sourcesOpened = 0;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<SinkRecorder> m_recorder;
};
