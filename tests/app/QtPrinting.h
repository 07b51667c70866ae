/*
 * Gives gtest the PrintTo overloads it finds by argument type, so a failed comparison of Qt values
 * prints the strings, or an image's size and format, instead of raw bytes.
 */
#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

#include <ostream>

// Readable failure messages for Qt strings.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QStringList& texts, std::ostream* out) {
    *out << '{';
    for (const QString& text : texts) {
        PrintTo(text, out);
        *out << ' ';
    }
    *out << '}';
}

inline void PrintTo(const QImage& image, std::ostream* out) {
    if (image.isNull())
        *out << "null image";
    else
        *out << image.width() << "x" << image.height() << " image, format " << image.format();
}
