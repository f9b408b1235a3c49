/*
 * Checks peerUid and isSameUserPeer on real descriptors: a socket pair within this process, a
 * pipe, and a connection from a child that gave up root. The last case runs only as root and is
 * skipped otherwise.
 */
#include "PeerCredentials.h"

#include <QTest>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

class TestPeerCredentials : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sameUserAccepted();
    void notASocketRefused();
    void otherUserRefused();
};

namespace {

// Closes its descriptor at scope end, also when a failed QVERIFY or QCOMPARE returns early. Build
// it in place: a copy would close the same descriptor a second time.
struct Fd
{
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

void TestPeerCredentials::sameUserAccepted()
{
    int pair[2];
    QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    const Fd a{pair[0]}, b{pair[1]};
    QCOMPARE(peerUid(a.fd), std::optional<uint>(::geteuid()));
    QVERIFY(isSameUserPeer(a.fd));
    QVERIFY(isSameUserPeer(b.fd));
}

void TestPeerCredentials::notASocketRefused()
{
    int pipeEnds[2];
    QCOMPARE(::pipe(pipeEnds), 0);
    const Fd r{pipeEnds[0]}, w{pipeEnds[1]};
    QCOMPARE(peerUid(r.fd), std::nullopt);
    QVERIFY(!isSameUserPeer(r.fd));
    QVERIFY(!isSameUserPeer(-1));
}

// A process that dropped to another user connects; the accepted end must not pass.
void TestPeerCredentials::otherUserRefused()
{
    if (::geteuid() != 0)
        QSKIP("needs root to act as another user");

    // An abstract address: no file whose rights could stop the other user.
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const QByteArray name = "zeltrix-peer-test-" + QByteArray::number(::getpid());
    // Byte 0 stays zero from the initialiser, which marks the address as abstract on Linux.
    memcpy(address.sun_path + 1, name.constData(), name.size());
    // Counts just the bytes used, since in an abstract address trailing zeros would belong to the
    // name. With process id 1234 the name has 22 bytes, so the length is 2 + 1 + 22 = 25.
    const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());

    const Fd listener{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    QVERIFY(listener.fd >= 0);
    QCOMPARE(::bind(listener.fd, reinterpret_cast<sockaddr*>(&address), length), 0);
    // Listening before the fork lets the child's connect finish from the backlog, so the parent
    // can wait for its exit before accepting.
    QCOMPARE(::listen(listener.fd, 1), 0);

    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        // The group goes first: once the user is no longer root, setgid would be refused.
        const bool ok = ::setgid(65534) == 0 && ::setuid(65534) == 0 &&
                        ::connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0;
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    const Fd accepted{::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC)};
    QVERIFY(accepted.fd >= 0);
    // The child has exited by now, so this is the user it had when it connected.
    QCOMPARE(peerUid(accepted.fd), std::optional<uint>(65534));
    QVERIFY(!isSameUserPeer(accepted.fd));
}

QTEST_GUILESS_MAIN(TestPeerCredentials)
#include "tst_peercredentials.moc"
