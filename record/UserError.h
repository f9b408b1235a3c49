// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "record/LocalPath.h"

#include <QString>
#include <functional>
#include <stdexcept>
#include <utility>

// An error whose message is for the user: it reaches the error box as it is. what() holds the
// message as UTF-8; message() gives it back as the text it was made from, a file name's bytes
// that are no UTF-8 read as the code page reads them (LocalPath::readable).
//
// Most errors are over as soon as they happen (a command refused). One that lasts (the sound
// server gone, a drive unplugged) carries a test of whether it still holds, so that a box that
// can only show it later shows it only while it is true.
class UserError : public std::runtime_error
{
public:
    using Holds = std::function<bool()>;

    explicit UserError(const QString& message) : UserError(message, Holds()) {}
    UserError(const QString& message, Holds holds)
        : std::runtime_error(LocalPath::readable(message).toStdString()),
          m_message(LocalPath::readable(message)), m_holds(std::move(holds))
    {}
    QString message() const { return m_message; }
    // Empty for an error that is over as soon as it happens.
    const Holds& holds() const { return m_holds; }

private:
    QString m_message;
    Holds m_holds;
};
