/*
 * Prints diagnostic lines to standard output as UTF-8 and decides which optional topics are
 * wanted.
 */
#include "platform/console.h"

#include <QStringList>
#include <cstdio>

void console_line(const QString& text) {
    QByteArray utf8 = text.toUtf8();
    std::fwrite(utf8.constData(), 1, size_t(utf8.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

bool console_debug(const char* topic) {
    // The variable is read anew on each call; an unset one gives an empty list.
    const QStringList topics = QString::fromLocal8Bit(qgetenv("TESSALY_DEBUG")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& asked : topics)
        if (asked.trimmed() == QLatin1String("all") || asked.trimmed() == QLatin1String(topic)) return true;
    return false;
}
