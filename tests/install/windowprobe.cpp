// A Qt generic plugin that reads the running player's window from inside, for the install
// check: loaded into the real program through QT_QPA_GENERIC_PLUGINS, it writes the folder line
// and the list's items to $SORVELIN_PROBE_OUT once the window is up, then ends the program.

#include <QAbstractItemView>
#include <QApplication>
#include <QFile>
#include <QGenericPlugin>
#include <QLabel>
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
        }
        if (top->objectName() == "Form1")
            out.write("window: " + top->windowTitle().toUtf8() + '\n');
    }
}

} // namespace

class WindowProbe : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "windowprobe.json")
public:
    QObject* create(const QString&, const QString&) override {
        // Plugins load before the window exists: look once the event loop runs.
        QTimer::singleShot(500, qApp, [] {
            writeWindow();
            QApplication::quit();
        });
        return new QObject; // the application deletes it on exit
    }
};

#include "windowprobe.moc"
