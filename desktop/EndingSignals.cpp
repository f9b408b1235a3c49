// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/EndingSignals.h"

#include "desktop/DesktopLog.h"

#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr std::array kEndingSignals = {SIGTERM, SIGINT, SIGHUP};

// The handler's end and the notifier's end of one socket pair.
int g_writeEnd = -1;
int g_readEnd = -1;

// Only async-signal-safe calls: one write, errno kept for the code the signal interrupted.
void onEndingSignal(int signal)
{
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(g_writeEnd, &number, 1);
    errno = saved;
}

} // namespace

EndingSignals::EndingSignals(QObject* parent) : QObject(parent)
{
    int ends[2] = {-1, -1};
    if (g_writeEnd >= 0 ||
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) != 0) {
        qCWarning(lcDesktop) << "Ending signals cannot be caught: the program ends at once on them";
        return;
    }
    g_writeEnd = ends[0];
    g_readEnd = ends[1];
    m_notifier = new QSocketNotifier(g_readEnd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &EndingSignals::readSignal);

    struct sigaction action = {};
    action.sa_handler = onEndingSignal;
    sigemptyset(&action.sa_mask);
    // Once caught, a signal has its default action again: a second Ctrl+C is not waited for.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (const int signal : kEndingSignals)
        ::sigaction(signal, &action, nullptr);
}

EndingSignals::~EndingSignals()
{
    if (!m_notifier)
        return;
    for (const int signal : kEndingSignals)
        std::signal(signal, SIG_DFL);
    delete m_notifier;
    ::close(std::exchange(g_readEnd, -1));
    ::close(std::exchange(g_writeEnd, -1));
}

void EndingSignals::readSignal()
{
    unsigned char number = 0;
    while (::read(g_readEnd, &number, 1) == 1) {
        qCInfo(lcDesktop) << "Ending on signal" << number;
        m_received = number;
        emit ending(number);
    }
}
