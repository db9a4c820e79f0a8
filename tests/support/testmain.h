#pragma once

#include "app/application.h"

#include <QTest>
#include <clocale>

// Runs a QtTest class inside the program's own application object, so that its error handler
// is the one in force.
#define SORVELIN_TEST_MAIN(TestClass)                                                              \
    int main(int argc, char** argv) {                                                              \
        TApplication app(argc, argv);                                                              \
        TestClass test;                                                                            \
        return QTest::qExec(&test, argc, argv);                                                    \
    }

// System error texts (strerror, the sound server's) are translated: tests that compare them
// pin the untranslated locale first.
inline void pinUntranslatedMessages() {
    qputenv("LC_ALL", "C.UTF-8");
    setlocale(LC_ALL, "");
}
