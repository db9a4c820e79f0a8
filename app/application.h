#pragma once

#include <QApplication>

// The application object. Its notify() is the default error handler: an exception that leaves
// any handler is shown in the error box, and the event loop goes on.
class TApplication : public QApplication {
    Q_OBJECT
public:
    TApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};
