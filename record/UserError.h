// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "record/LocalPath.h"

#include <QString>
#include <stdexcept>

// An error whose message is for the user: it reaches the error box as it is. what() holds the
// message as UTF-8; message() gives it back as the text it was made from, a file name's bytes
// that are no UTF-8 read as the code page reads them (LocalPath::readable).
class UserError : public std::runtime_error
{
public:
    explicit UserError(const QString& message) : UserError(LocalPath::readable(message), 0) {}

private:
    UserError(const QString& readable, int)
        : std::runtime_error(readable.toStdString()), m_message(readable)
    {}

public:
    QString message() const { return m_message; }

private:
    QString m_message;
};
