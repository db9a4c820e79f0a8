#include "tags/id3v2text.h"

#include "tags/tagtext.h"

namespace {

bool wide(int encoding) {
    return encoding == 1 || encoding == 2;
}

// Where the first terminator of text in an encoding starts at or after from, or -1.
qsizetype terminatorAt(int encoding, const QByteArray& bytes, qsizetype from) {
    if (!wide(encoding))
        return bytes.indexOf('\0', from);
    for (qsizetype i = from; i + 1 < bytes.size(); i += 2) {
        if (bytes[i] == 0 && bytes[i + 1] == 0)
            return i;
    }
    return -1;
}

qsizetype terminatorSize(int encoding) {
    return wide(encoding) ? 2 : 1;
}

enum class Order { Little, Big };

// UTF-16 without a byte-order mark: Latin text has its zero high bytes at odd offsets in
// little-endian order, at even ones in big-endian.
Order guessedOrder(const QByteArray& bytes) {
    qsizetype odd = 0, even = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == 0)
            ++(i % 2 ? odd : even);
    }
    return even > odd ? Order::Big : Order::Little;
}

QString utf16(const QByteArray& bytes, Order order) {
    QString out;
    out.reserve(bytes.size() / 2);
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        out.append(QChar(order == Order::Little ? char16_t(a | b << 8) : char16_t(a << 8 | b)));
    }
    return out;
}

// The values of text in an encoding, parted by terminators; each UTF-16 value may have its
// own byte-order mark, and one without follows the one before.
QStringList values(int encoding, const QByteArray& bytes) {
    QStringList out;
    std::optional<Order> order;
    for (qsizetype at = 0; at < bytes.size();) {
        qsizetype end = terminatorAt(encoding, bytes, at);
        if (end < 0)
            end = bytes.size();
        QByteArray value = bytes.mid(at, end - at);
        at = end + terminatorSize(encoding);
        if (encoding == 1) {
            if (value.startsWith("\xFF\xFE")) {
                order = Order::Little;
                value.remove(0, 2);
            } else if (value.startsWith("\xFE\xFF")) {
                order = Order::Big;
                value.remove(0, 2);
            } else if (!order) {
                order = guessedOrder(value);
            }
            out << utf16(value, *order);
        } else {
            out << decodeId3v2Text(encoding, value);
        }
    }
    return out;
}

// The text of one terminated string at at, with where the next part starts.
QString oneString(int encoding, const QByteArray& bytes, qsizetype at, qsizetype* next) {
    qsizetype end = terminatorAt(encoding, bytes, at);
    if (end < 0)
        end = bytes.size();
    *next = std::min(bytes.size(), end + terminatorSize(encoding));
    const QStringList v = values(encoding, bytes.mid(at, end - at));
    return v.value(0);
}

int encodingOf(const QByteArray& content) {
    const int e = static_cast<unsigned char>(content[0]);
    return e <= 3 ? e : 0; // an unknown one is read as ISO-8859-1
}

QStringList nonEmpty(const QStringList& list) {
    QStringList out;
    for (const QString& s : list) {
        if (!s.isEmpty())
            out << s;
    }
    return out;
}

} // namespace

QString decodeId3v2Text(int encoding, const QByteArray& bytes) {
    switch (encoding) {
    case 1:
        return values(1, bytes).value(0);
    case 2:
        return utf16(bytes, Order::Big);
    case 3: {
        // Bytes that are no UTF-8 (a damaged frame) are left out, not shown as marks.
        QString text = QString::fromUtf8(bytes);
        if (!checkUtf8(bytes).valid)
            text.remove(QChar::ReplacementCharacter);
        return text;
    }
    default:
        return decodeTagText(bytes);
    }
}

QStringList textFrameValues(const QByteArray& content) {
    if (content.isEmpty())
        return {};
    return nonEmpty(values(encodingOf(content), content.mid(1)));
}

std::optional<Comment> commentFrame(const QByteArray& content) {
    if (content.size() < 4)
        return std::nullopt;
    const int encoding = encodingOf(content);
    qsizetype next = 0;
    Comment c;
    c.description = oneString(encoding, content, 4, &next);
    c.text = nonEmpty(values(encoding, content.mid(next))).value(0);
    return c;
}

std::optional<UserText> userTextFrame(const QByteArray& content) {
    if (content.isEmpty())
        return std::nullopt;
    const int encoding = encodingOf(content);
    qsizetype next = 0;
    UserText u;
    u.description = oneString(encoding, content, 1, &next);
    u.values = nonEmpty(values(encoding, content.mid(next)));
    return u;
}

std::optional<AttachedPicture> pictureFrame(QByteArray content, bool threeLetterFormat) {
    if (content.size() < 2)
        return std::nullopt;
    const int encoding = encodingOf(content);
    AttachedPicture picture;
    qsizetype at = 1;
    if (threeLetterFormat) {
        const QByteArray format = content.mid(1, 3).toUpper();
        picture.mimeType = format == "PNG" ? "image/png" : format == "JPG" ? "image/jpeg" : "";
        at = 4;
    } else {
        const qsizetype end = content.indexOf('\0', 1);
        if (end < 0)
            return std::nullopt;
        picture.mimeType = content.mid(1, end - 1).toLower();
        at = end + 1;
    }
    if (at >= content.size())
        return std::nullopt;
    picture.type = static_cast<unsigned char>(content[at]);
    qsizetype next = 0;
    oneString(encoding, content, at + 1, &next); // the description
    picture.data = std::move(content);
    picture.data.remove(0, next); // in place: the image is not held twice
    if (picture.data.isEmpty())
        return std::nullopt;
    return picture;
}
