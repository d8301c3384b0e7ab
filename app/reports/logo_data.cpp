/*
 * Holds the logo as Base64 text compiled into the program; decoding is strict, so one bad
 * character gives empty bytes rather than a damaged image.
 */
#include "reports/logo_data.h"

// Written by tools/make_logo.cpp.
static const char LOGO_BASE64[] =
#include "reports/logo_data.inc"
    ;

QString logo_base64() { return QString::fromLatin1(LOGO_BASE64); }

QByteArray get_logo_bytes() {
    QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(QByteArray(LOGO_BASE64), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return QByteArray();
    return *decoded;
}
