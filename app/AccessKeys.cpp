/*
 * Gives each caption of one menu level an access key and writes the marked menu text. The set of
 * taken keys is carried from caption to caption, so their order decides who gets a letter: "Copy",
 * "Cut" become "&Copy", "C&ut".
 */
#include "app/AccessKeys.h"

#include <QSet>

namespace kordemon {

namespace {

bool canBeAccessKey(QChar c) {
    const char latin = c.toLatin1();
    return c.unicode() < 0x80 && ((latin >= 'A' && latin <= 'Z') ||
                                  (latin >= 'a' && latin <= 'z') || (latin >= '0' && latin <= '9'));
}

qsizetype freeKeyPosition(const QString& caption, QSet<QChar>& taken) {
    for (qsizetype i = 0; i < caption.size(); ++i) {
        // Upper case makes "c" and "C" the same key in the set.
        const QChar key = caption[i].toUpper();
        if (canBeAccessKey(key) && !taken.contains(key)) {
            taken.insert(key);
            return i;
        }
    }
    // No index equals -1, so marked() then adds no key mark and still doubles a literal "&".
    return -1;
}

QString marked(const QString& caption, qsizetype keyPosition) {
    QString text;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (i == keyPosition)
            text += QLatin1Char('&');
        text += caption[i];
        if (caption[i] == QLatin1Char('&'))
            text += QLatin1Char('&');
    }
    return text;
}

} // namespace

QStringList withAccessKeys(const QStringList& captions) {
    QSet<QChar> taken;
    QStringList texts;
    for (const QString& caption : captions)
        texts.append(marked(caption, freeKeyPosition(caption, taken)));
    return texts;
}

} // namespace kordemon
