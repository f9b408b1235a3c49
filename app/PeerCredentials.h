#pragma once

#include <QtGlobal>
#include <optional>

// The user id of the process at the other end of a connected local socket, as the kernel
// recorded it when the connection was made. Nothing for a descriptor that is not such a socket.
std::optional<uint> peerUid(qintptr socketDescriptor);

// True only when the peer is known to run as our own (effective) user.
bool isSameUserPeer(qintptr socketDescriptor);
