// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <stdexcept>

// An error whose message is for the user: it reaches the error box as it is. what() holds the
// message as UTF-8; message() gives it back as the text it was made from.
class UserError : public std::runtime_error
{
public:
    explicit UserError(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {}
    QString message() const { return m_message; }

private:
    QString m_message;
};
