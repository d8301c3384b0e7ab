/*
 * Filters a string one UTF-16 unit at a time, noting right-to-left letters on the way.
 */
#include "util/display_text.h"

QString isolated_for_display(const QString& value) {
    QString out;
    out.reserve(value.size() + 2);
    bool right_to_left = false;
    for (QChar c : value) {
        const QChar::Direction direction = c.direction();
        if (direction == QChar::DirR || direction == QChar::DirAL) right_to_left = true;
        const ushort u = c.unicode();
        if ((u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069)) continue;
        // The line and paragraph separators are not in the control category, so they are tested by
        // value.
        if (c.category() == QChar::Other_Control || u == 0x2028 || u == 0x2029) {
            out += QLatin1Char(' ');
            continue;
        }
        out += c;
    }
    // The loop dropped isolates from the input, so this pair stays matched.
    if (right_to_left) out = QChar(0x2068) + out + QChar(0x2069);
    return out;
}
