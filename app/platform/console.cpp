/*
 * Writes one UTF-8 line and flushes, so piped output appears immediately.
 */
#include "platform/console.h"

#include <cstdio>

void console_line(const QString& text) {
    QByteArray utf8 = text.toUtf8();
    std::fwrite(utf8.constData(), 1, size_t(utf8.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}
