#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>

// Show commands, numbered as Windows numbers them (its SW_ values).
enum : std::uint16_t
{
    SW_SHOWNORMAL = 1,
    SW_SHOWMAXIMIZED = 3,
    SW_SHOWMINNOACTIVE = 7,
};

// What the command line asks for. Qt's own options (-platform, -display, ...) are taken out by
// QApplication before this sees the arguments.
//   --device PATH   the drive (e.g. /dev/sr0) or a disc image's cue sheet to play from
//   --analog        use the drive's own audio output instead of reading the audio digitally
//   --maximized     start maximised; --minimized: start minimised
//   --offline       never look disc names up online
//   /play           as the first argument that is not an option: play at the first poll
struct CommandLine
{
    QString device;
    bool analog = false;
    bool play = false;
    bool offline = false;
    std::uint16_t showCommand = SW_SHOWNORMAL;
};

// arguments as QCoreApplication::arguments() gives them, the program first.
CommandLine ParseCommandLine(const QStringList& arguments);
