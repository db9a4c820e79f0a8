#include "app/application.h"
#include "app/unit1.h"
#include "mpris/mprisservice.h"

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    TForm1 Form1;
    MprisService mpris(Form1, QDBusConnection::sessionBus());
    Form1.show();
    return app.exec();
}
