#pragma once
// Shared set-up for the fuzz targets: a Qt application object, a scratch
// folder per process and writing the input to a file.
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <cstdint>

namespace fuzz_support {

inline void ensure_application() {
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QGuiApplication(argc, argv);
    }();
    (void)app;
}

inline QTemporaryDir& scratch() {
    static QTemporaryDir dir;
    return dir;
}

// A fresh empty folder inside the scratch folder for one input.
inline QString fresh_folder() {
    static int counter = 0;
    QString path = scratch().filePath(QStringLiteral("run%1").arg(counter++ % 4));
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    return path;
}

inline void write(const QString& path, const uint8_t* data, size_t size) {
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(reinterpret_cast<const char*>(data), qint64(size));
}

}  // namespace fuzz_support
