// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/CommandLineBox.h"

#include "window/ErrorReportingApplication.h"
#include "window/WindowLog.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <unistd.h>

bool CommandLineErrorNeedsBox(bool stdinIsTerminal, bool stderrIsTerminal, bool displayNamed)
{
    return !stdinIsTerminal && !stderrIsTerminal && displayNamed;
}

bool CommandLineErrorNeedsBox()
{
    const bool displayNamed = !qEnvironmentVariableIsEmpty("DISPLAY") ||
                              !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
                              !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
    return CommandLineErrorNeedsBox(::isatty(STDIN_FILENO) == 1, ::isatty(STDERR_FILENO) == 1,
                                    displayNamed);
}

void ShowCommandLineError(const QString& error)
{
    qCWarning(lcWindow).noquote() << "Error box:" << error;
    // Written for stderr after the program's name, in lower case; a box's text starts a sentence.
    const QString sentence = error.left(1).toUpper() + error.mid(1);
    const QString name = QCoreApplication::applicationName();
    QMessageBox::critical(nullptr, name.left(1).toUpper() + name.mid(1).toLower(),
                          ErrorReportingApplication::ErrorBoxText(sentence));
}
