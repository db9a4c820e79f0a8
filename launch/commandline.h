#pragma once

#include <QByteArray>
#include <optional>
#include <vector>

// What the command line asks for: sorvelin [FOLDER | FILE...]. Read from argv as bytes before
// Qt sees it; Qt's own options (-platform, -style, -session, ...) are left for Qt.
struct CommandLine {
    enum class Action { Run, Help, Version, BadOption, BadUri, BadCodePage };
    Action action = Action::Run;
    std::vector<QByteArray> paths; // as given; file:// URIs already decoded to bytes
    QByteArray badOption;          // with BadOption, the URI with BadUri, the name with BadCodePage
    QByteArray tagCodePage;        // --tag-codepage=NAME, as iconv names it; empty without
};

CommandLine parseCommandLine(int argc, char** argv);

// The usage text for --help and for a bad option.
QByteArray usageText();
