#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

// SIGTERM, SIGHUP and SIGINT (a logout, kill, Ctrl+C in a terminal) carried into the event
// loop, where quit runs as any handler does, so that the program ends as it does when asked
// to. One at a time: the signals' handler is the process's.
class QuitSignals : public QObject {
    Q_OBJECT
public:
    QuitSignals(std::function<void()> quit, QObject* parent);
    ~QuitSignals() override; // the signals' default actions again

private:
    void received();

    std::function<void()> quit_;
    int pipe_[2] = {-1, -1};
    QSocketNotifier* notifier_ = nullptr;
};
