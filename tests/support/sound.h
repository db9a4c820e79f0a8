#pragma once

#include <QTest>

// The private sound server that the test command starts. Tests that need it skip when it is
// not there, unless SORVELIN_REQUIRE_SOUND is set (as the test command sets it).
bool soundServerAvailable();

#define REQUIRE_SOUND_SERVER()                                                                     \
    do {                                                                                           \
        if (!soundServerAvailable()) {                                                             \
            if (qEnvironmentVariableIsSet("SORVELIN_REQUIRE_SOUND"))                               \
                QFAIL("no sound server: run the tests through tools/test.sh");                     \
            QSKIP("no sound server: run the tests through tools/test.sh");                         \
        }                                                                                          \
    } while (0)
