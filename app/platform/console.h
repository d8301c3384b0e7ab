#pragma once
// Console lines: the program's plain diagnostic lines on standard output.
#include <QString>

void console_line(const QString& text);
