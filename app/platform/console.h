#pragma once
// Console lines: the program's plain diagnostic lines on standard output.
#include <QString>

void console_line(const QString& text);
// Whether the debug switch asks for the lines of `topic`: the environment
// variable TESSALY_DEBUG lists topics separated by commas ("tab_order"), or "all".
// Long diagnostic listings are printed only then, so standard output stays quiet.
bool console_debug(const char* topic);
