#include "app/application.h"
#include "app/unit1.h"

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    TForm1 Form1;
    Form1.show();
    return app.exec();
}
