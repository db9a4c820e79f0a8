/*
 * Turns argv into a CommandLine in one pass from left to right, and holds the usage text that
 * main.cpp prints. An argument with a leading dash is tried as one of the player's own options,
 * then looked up in the table of Qt options, while other arguments go through pathOfArgument into
 * the list of paths. Help, version or the first error ends the pass at once, so what follows it is
 * not looked at. Nothing is printed here: the caller acts on the returned action.
 */
#include "launch/commandline.h"

#include "platform/system/codepage.h"
#include "platform/system/fileuri.h"

#include <cstring>

namespace {

// The options that QGuiApplication and QApplication take, and whether each takes a value.
struct QtOption {
    const char* name;
    // True when the option takes the next argument as its value, unless the value is joined to it
    // with '='.
    bool value;
};
// Names stand without dashes. An option missing here ends the start as BadOption, and a wrong flag
// makes the parser take a value for a path or skip a real path.
constexpr QtOption QtOptions[] = {
    {"platform", true},      {"platformpluginpath", true},
    {"platformtheme", true}, {"plugin", true},
    {"qmljsdebugger", true}, {"qwindowgeometry", true},
    {"qwindowicon", true},   {"qwindowtitle", true},
    {"reverse", false},      {"session", true},
    {"style", true},         {"stylesheet", true},
    {"widgetcount", false},  {"display", true},
    {"geometry", true},      {"title", true},
    {"name", true},          {"visual", true},
    {"cmap", false},         {"sync", false},
    {"nograb", false},       {"dograb", false},
    {"testability", false},  {"graphicssystem", true},
};

// Gives a pointer into the static table, or null for a name that is not in it.
const QtOption* qtOption(const QByteArray& arg) {
    // Qt takes both "-style" and "--style", and "-style=fusion".
    QByteArray name = arg.mid(arg.startsWith("--") ? 2 : 1);
    // For "--style=fusion" the name is "style=fusion" by now; '=' is at 5, so the cut leaves
    // "style".
    const int equals = name.indexOf('=');
    if (equals >= 0)
        name.truncate(equals);
    for (const QtOption& option : QtOptions) {
        if (name == option.name)
            return &option;
    }
    return nullptr;
}

} // namespace

// The exit statuses named here are chosen in launch/main.cpp, and codePageNamed decides which code
// pages are taken, so a change in either needs one here too.
QByteArray usageText() {
    return "Usage: sorvelin [OPTION] [FOLDER | FILE...]\n"
           "A tiny MP3 player for the files of one folder.\n"
           "\n"
           "With a folder, lists its MP3 files; with MP3 files, lists the first one's folder,\n"
           "selects that file and plays it. Arguments may be file:// URIs. Without arguments,\n"
           "lists the player's own folder. A player already running on the session bus is\n"
           "handed the arguments and shows them instead of a new window; without arguments it\n"
           "comes to the front.\n"
           "\n"
           "In the list, Enter plays the track, Space pauses and plays it, and Left and Right\n"
           "move it five seconds back and on. Screen readers see the progress bar as a slider\n"
           "of seconds that seeks. On Wayland the window draws into shared memory, unless\n"
           "QT_WAYLAND_CLIENT_BUFFER_INTEGRATION says otherwise.\n"
           "\n"
           "  -h, --help     show this text and exit\n"
           "      --version  show the version and exit\n"
           "      --tag-codepage=NAME\n"
           "                 read tag text that is not UTF-8 in the code page NAME for this\n"
           "                 start (866, 1250 to 1257, 932, 936, 949, 950, koi8-r, koi8-u, or\n"
           "                 their usual names) rather than in your locale's; nothing is kept\n"
           "\n"
           "Qt's own options, such as -platform and -style, are taken as well.\n"
           "\n"
           "Exit status: 0 when the player ran or handed its arguments over; 1 when a path\n"
           "given to a running player cannot be opened, the running player does not answer, or\n"
           "there is no display and no player to hand over to; 2 for an unknown option or code\n"
           "page, or a URI that is not a valid file URI of this machine.\n";
}

CommandLine parseCommandLine(int argc, char** argv) {
    CommandLine line;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        // A lone "-" is too short to be an option and goes on as a path, as does everything after
        // "--", such as "-song.mp3" or a second "--".
        if (!optionsEnded && arg.startsWith('-') && arg.size() > 1) {
            if (arg == "--") {
                optionsEnded = true;
            } else if (arg == "-h" || arg == "--help") {
                line.action = CommandLine::Action::Help;
                return line;
            } else if (arg == "--version") {
                line.action = CommandLine::Action::Version;
                return line;
            } else if (arg.startsWith("--tag-codepage=") || arg == "--tag-codepage") {
                // The separate form takes the next argument whatever it looks like; as the last
                // argument it gives an empty name.
                const QByteArray name = arg == "--tag-codepage"
                                            ? (i + 1 < argc ? QByteArray(argv[++i]) : QByteArray())
                                            : arg.mid(int(std::strlen("--tag-codepage=")));
                const std::optional<QByteArray> page = codePageNamed(name);
                if (!page) {
                    line.action = CommandLine::Action::BadCodePage;
                    line.badOption = name;
                    return line;
                }
                // When the option is repeated, the last valid page wins.
                line.tagCodePage = *page;
            } else if (const QtOption* option = qtOption(arg)) {
                // In "-platform xcb" the step keeps "xcb" from being read as a path;
                // "-platform=xcb" has nothing to skip.
                if (option->value && !arg.contains('='))
                    ++i; // its value, Qt's too
            } else {
                line.action = CommandLine::Action::BadOption;
                line.badOption = arg;
                return line;
            }
            continue;
        }
        const std::optional<QByteArray> path = pathOfArgument(arg);
        if (!path) {
            line.action = CommandLine::Action::BadUri;
            line.badOption = arg;
            return line;
        }
        // The order is kept, because the hand-over opens only the first path.
        line.paths.push_back(*path);
    }
    return line;
}
