#include "platform/system/fileuri.h"

namespace {

bool isSchemeChar(char c, bool first) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return first ? letter : letter || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Whether an argument is written as a URI: "file:" in any form, or a scheme of two characters
// or more followed by "://" (so that a name such as "notes:draft.mp3" stays a path).
bool looksLikeUri(const QByteArray& argument) {
    const int colon = argument.indexOf(':');
    if (colon < 2)
        return false;
    for (int i = 0; i < colon; ++i) {
        if (!isSchemeChar(argument[i], i == 0))
            return false;
    }
    return argument.left(colon).compare("file", Qt::CaseInsensitive) == 0 ||
           argument.mid(colon + 1).startsWith("//");
}

} // namespace

std::optional<QByteArray> pathOfArgument(const QByteArray& argument) {
    if (!looksLikeUri(argument))
        return argument;
    if (!argument.startsWith("file:") && argument.left(5).compare("file:", Qt::CaseInsensitive))
        return std::nullopt; // another scheme
    QByteArray rest = argument.mid(5);
    if (rest.startsWith("//")) {
        rest = rest.mid(2);
        const int slash = rest.indexOf('/');
        const QByteArray host = slash < 0 ? rest : rest.left(slash);
        if (!host.isEmpty() && host.compare("localhost", Qt::CaseInsensitive) != 0)
            return std::nullopt; // another machine's
        rest = slash < 0 ? QByteArray() : rest.mid(slash);
    }
    const QByteArray path = QByteArray::fromPercentEncoding(rest);
    if (!path.startsWith('/') || path.contains('\0'))
        return std::nullopt;
    return path;
}

QString fileUrl(const QByteArray& path) {
    return QString::fromLatin1("file://" + path.toPercentEncoding("/"));
}
