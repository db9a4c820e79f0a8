// A Qt generic plugin that reads the running player's window from inside, for the install and
// command-line checks: loaded into the real program through QT_QPA_GENERIC_PLUGINS, it writes
// the folder line, the list's items, the selected one, the title shown, whether the bar plays
// and any message
// box's text to $SORVELIN_PROBE_OUT once the window is up (after $SORVELIN_PROBE_MS, 500 by
// default), then ends the program. With $SORVELIN_PROBE_BOXES it also writes the text of every
// message box to that file as the box shows, and ends nothing.

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QFile>
#include <QGenericPlugin>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

namespace {

void writeWindow() {
    QFile out(qEnvironmentVariable("SORVELIN_PROBE_OUT"));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (const auto* folder = top->findChild<QLabel*>("txtFolder"))
            out.write("folder: " + folder->text().toUtf8() + '\n');
        if (const auto* list = top->findChild<QAbstractItemView*>("mp3List")) {
            const QAbstractItemModel* model = list->model();
            for (int row = 0; row < model->rowCount(); ++row)
                out.write("track: " + model->index(row, 0).data().toString().toUtf8() + '\n');
            for (const QModelIndex& index : list->selectionModel()->selectedIndexes())
                out.write("selected: " + index.data().toString().toUtf8() + '\n');
        }
        if (const auto* title = top->findChild<QLineEdit*>("edTitle"))
            out.write("title: " + title->text().toUtf8() + '\n');
        const auto* play = top->findChild<QAbstractButton*>("btPlay");
        const auto* pause = top->findChild<QAbstractButton*>("btPause");
        if (play && pause)
            out.write(QByteArray("playing: ") +
                      (!play->isEnabled() && pause->isEnabled() ? "yes" : "no") + '\n');
        if (const auto* box = qobject_cast<QMessageBox*>(top); box && box->isVisible())
            out.write("box: " + box->text().toUtf8().replace('\n', ' ') + '\n');
        if (top->objectName() == "Form1")
            out.write("window: " + top->windowTitle().toUtf8() + '\n');
    }
}

// Writes each message box's text as it shows.
class BoxWatcher : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            if (auto* box = qobject_cast<QMessageBox*>(watched)) {
                QFile out(qEnvironmentVariable("SORVELIN_PROBE_BOXES"));
                if (out.open(QIODevice::WriteOnly | QIODevice::Append))
                    out.write("box: " + box->text().toUtf8().replace('\n', ' ') + '\n');
            }
        }
        return false;
    }
};

} // namespace

class WindowProbe : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "windowprobe.json")
public:
    QObject* create(const QString&, const QString&) override {
        if (qEnvironmentVariableIsSet("SORVELIN_PROBE_BOXES")) {
            auto* watcher = new BoxWatcher;
            qApp->installEventFilter(watcher);
            return watcher;
        }
        // Plugins load before the window exists: look once the event loop runs.
        const int ms = qEnvironmentVariableIsSet("SORVELIN_PROBE_MS")
                           ? qEnvironmentVariableIntValue("SORVELIN_PROBE_MS")
                           : 500;
        QTimer::singleShot(ms, qApp, [] {
            writeWindow();
            QApplication::quit();
        });
        return new QObject; // the application deletes it on exit
    }
};

#include "windowprobe.moc"
