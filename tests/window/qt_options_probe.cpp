// SPDX-License-Identifier: GPL-3.0-or-later
// Builds the application object as the player does and prints what Qt left of the command line
// after it, one argument a line, the program's name left out. tst_commandline compares that with
// what the player's own reading of the command line passes over.
#include "window/ErrorReportingApplication.h"

#include <cstdio>

int main(int argc, char** argv)
{
    const ErrorReportingApplication app(argc, argv);
    for (int i = 1; i < argc; ++i)
        std::printf("%s\n", argv[i]);
    return 0;
}
