#pragma once

#include <QByteArray>
#include <vector>

// What the command line asks for: sorvelin [FOLDER | FILE...]. Read from argv as bytes before
// Qt sees it; Qt's own options (-platform, -style, -session, ...) are left for Qt.
struct CommandLine {
    enum class Action { Run, Help, Version, BadOption };
    Action action = Action::Run;
    std::vector<QByteArray> paths; // as given; file:// URIs already decoded to bytes
    QByteArray badOption;
};

CommandLine parseCommandLine(int argc, char** argv);

// The usage text for --help and for a bad option.
QByteArray usageText();

// A path from a file:// URI, percent-decoded to its bytes; any other argument, and a URI of
// another host than this one, as it is.
QByteArray pathOfArgument(const QByteArray& argument);
