/*
 * Carries a signal out of its handler into the event loop. The handler writes one byte to a pipe,
 * the notifier on the reading end wakes the loop, and received() empties the pipe and runs quit_.
 * The handler finds the pipe through writeEnd, which the constructor sets and the destructor
 * clears.
 */
#include "platform/system/quitsignals.h"

#include "platform/system/error.h"

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int Signals[] = {SIGTERM, SIGHUP, SIGINT};

// The pipe's writing end, for the handler: a signal handler can reach nothing else.
std::atomic<int> writeEnd{-1};

extern "C" void onQuitSignal(int) {
    // The write may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const char byte = 1;
    const int fd = writeEnd.load();
    if (fd >= 0)
        (void)!::write(fd, &byte, 1); // full: a quit is on its way already
    errno = saved;
}

} // namespace

QuitSignals::QuitSignals(std::function<void()> quit, QObject* parent)
    : QObject(parent), quit_(std::move(quit)) {
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0)
        raisePlatformError("Cannot watch for the signals that end the program");
    // Set before the handlers are installed, so that a signal arriving at once finds the pipe.
    writeEnd = pipe_[1];
    notifier_ = new QSocketNotifier(pipe_[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &QuitSignals::received);
    struct sigaction action {};
    action.sa_handler = &onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : Signals)
        ::sigaction(signal, &action, nullptr);
}

QuitSignals::~QuitSignals() {
    for (int signal : Signals)
        std::signal(signal, SIG_DFL);
    writeEnd = -1;
    delete notifier_;
    ::close(pipe_[0]);
    ::close(pipe_[1]);
}

void QuitSignals::received() {
    char bytes[64];
    // The pipe does not block, so the read fails once it is empty; several signals waiting
    // together give one quit.
    while (::read(pipe_[0], bytes, sizeof bytes) > 0) {
    }
    quit_();
}
