#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// The displays that the CPU and idle benchmarks show windows on: X where there is a DISPLAY,
// and the headless Wayland compositor that run.sh starts, named in SORVELIN_BENCH_WAYLAND;
// else the platform given (offscreen).
inline QStringList displayPlatforms() {
    QStringList out;
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        out << "xcb";
    if (!qEnvironmentVariableIsEmpty("SORVELIN_BENCH_WAYLAND"))
        out << "wayland";
    if (out.isEmpty())
        out << qEnvironmentVariable("QT_QPA_PLATFORM", "offscreen");
    return out;
}

inline QString platformName(const QString& platform) {
    return platform == "xcb" ? "X11" : platform == "wayland" ? "Wayland" : platform;
}

// A child started with env shows its window on platform.
inline void showOn(QProcessEnvironment& env, const QString& platform) {
    env.insert("QT_QPA_PLATFORM", platform);
    if (platform == "wayland") {
        env.insert("WAYLAND_DISPLAY", env.value("SORVELIN_BENCH_WAYLAND"));
        env.remove("DISPLAY");
    }
}
