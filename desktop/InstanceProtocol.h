// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The lines a new copy and the running copies exchange (see InstanceGuard), for both sides.

#include "desktop/InstanceGuard.h"

#include <QByteArray>
#include <algorithm>
#include <sys/socket.h>
#include <unistd.h>

namespace instance_protocol {

inline const QByteArray kTitleRequest = "TITLE?";
inline const QByteArray kRaiseRequest = "RAISE";
inline const QByteArray kRaiseAnswer = "OK";
inline const QByteArray kTokenRequest = "XDG-ACTIVATION-TOKEN ";
inline const QByteArray kStartupIdRequest = "DESKTOP-STARTUP-ID ";
inline const QByteArray kDiscRequest = "DISC ";
inline const QByteArray kPlayRequest = "PLAY";

// A disc's path, any bytes a file name may hold, as the rest of one line.
inline QByteArray encodeDisc(const QByteArray& path)
{
    return path.toBase64();
}

// The path a DISC line carries; empty unless it is a whole absolute path.
inline QByteArray decodeDisc(const QByteArray& value)
{
    const auto decoded =
        QByteArray::fromBase64Encoding(value, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || !decoded.decoded.startsWith('/') || decoded.decoded.contains('\0'))
        return QByteArray();
    return decoded.decoded;
}

// What the kernel recorded about the process at the other end when the connection was made.
inline bool peerRunsAsUs(qintptr socketDescriptor)
{
    struct ucred credentials = {};
    socklen_t length = sizeof credentials;
    return socketDescriptor >= 0 &&
           ::getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) ==
               0 &&
           length == sizeof credentials && credentials.uid == ::geteuid();
}

// A value that can travel as the rest of one line and be put into the environment.
inline bool fitsOnALine(const QByteArray& value, const QByteArray& request)
{
    if (value.isEmpty() || request.size() + value.size() + 1 > InstanceGuard::MaxLineLength)
        return false;
    return std::none_of(value.begin(), value.end(),
                        [](char c) { return uchar(c) < 0x20 || uchar(c) == 0x7f; });
}

} // namespace instance_protocol
