/*
 * Each function returns a whole Qt style sheet whose rules select QPushButton, so setting it on a
 * dialog styles the push buttons inside, and setting it on a button styles that button. Both looks
 * share font size, corner radius and padding, which keeps mixed buttons in a row alike in height.
 */
#pragma once
// The two button looks of the dialogs: dark red (primary action) and white.
#include <QString>

namespace button_styles {

inline QString dark_red() {
    return QStringLiteral(
        "QPushButton { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #3d0000, stop:0.5 #6B0000,"
        " stop:1 #8B0000); color: white; border: 1px solid black; border-radius: 5px; font-size: 12px;"
        " padding: 6px 12px; }"
        "QPushButton:hover { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #4d0000, stop:0.5 #7B0000,"
        " stop:1 #9B0000); }"
        "QPushButton:pressed { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #2d0000, stop:0.5 #5B0000,"
        " stop:1 #7B0000); }");
}

inline QString white() {
    return QStringLiteral(
        "QPushButton { background: white; color: #333; border: 1px solid #ccc; border-radius: 5px; font-size: 12px;"
        " padding: 6px 12px; }"
        "QPushButton:hover { background: #f0f0f0; }");
}

}  // namespace button_styles
