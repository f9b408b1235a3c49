// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <span>
#include <string_view>

// Show commands, numbered as Windows numbers them (its SW_ values).
enum : std::uint16_t
{
    SW_SHOWNORMAL = 1,
    SW_SHOWMAXIMIZED = 3,
    SW_SHOWMINNOACTIVE = 7,
};

// What the command line asks for. It is read before QApplication exists, so --help and
// --version answer without a display; Qt's own options (-platform, -display, ...) are passed
// over here and left to QApplication.
struct CommandLine
{
    enum class Action
    {
        Run,
        ShowHelp,
        ShowVersion,
        Refuse, // `error` says why, in one line
    };
    Action action = Action::Run;
    QString error;

    QString device; // a drive (/dev/sr0) or a disc image's cue sheet; empty: the first drive
    bool analog = false;
    bool play = false;
    bool offline = false;
    // The read speed a drive is capped at while it plays, in CD speeds; 0 leaves it at its own.
    // Four times the playing speed is as quiet as drives get while still reading in bursts.
    int readSpeed = 4;
    std::uint16_t showCommand = SW_SHOWNORMAL;
};

// One of Qt's own options, which the command line passes over and leaves to QApplication.
struct QtOption
{
    std::string_view name; // without the leading dash
    bool takesValue = false;
    bool inlineValue = false; // also taken as "-name=value"
};
std::span<const QtOption> QtOptions();

// arguments as the process got them (argv), the program first.
CommandLine ParseCommandLine(const QStringList& arguments);

// The drive or cue sheet an argument names: a path as it is, "cdda://sr0" (the form desktops
// hand to an audio-CD player) as /dev/sr0, a file: URI as its local path. Empty when the
// argument is a URI that names no drive or file.
QString DeviceFromArgument(const QString& argument);

// What --help prints.
QString UsageText(const QString& program);
