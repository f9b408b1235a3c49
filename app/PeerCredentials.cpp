/*
 * Asks the kernel, not the peer, which user is at the other end of a local socket, and compares
 * the answer with our effective user.
 */
#include "PeerCredentials.h"

#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

static_assert(sizeof(uid_t) == sizeof(uint));

std::optional<uint> peerUid(qintptr socketDescriptor)
{
    if (socketDescriptor < 0)
        return std::nullopt;
    struct ucred credentials = {};
    socklen_t length = sizeof credentials;
    if (::getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        length != sizeof credentials)
        return std::nullopt;
    return credentials.uid;
}

bool isSameUserPeer(qintptr socketDescriptor)
{
    const std::optional<uint> uid = peerUid(socketDescriptor);
    // A peer whose user cannot be found out counts as a stranger.
    return uid && *uid == ::geteuid();
}
