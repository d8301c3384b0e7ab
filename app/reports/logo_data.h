#pragma once
// The program's embedded logo: a 200 x 200 colour JPEG carried as Base64 text,
// drawn in the main window's header and on every report page.
#include <QByteArray>
#include <QString>

// The logo as Base64 text, as it is carried in the program.
QString logo_base64();
// The decoded JPEG bytes of the logo; empty if the text cannot be decoded.
QByteArray get_logo_bytes();
