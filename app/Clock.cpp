/*
 * Turns a time into the status line's text in a format rebuilt from the locale's own. The locale's
 * long format is split into pieces, and from these come the hour's width, the separator and the
 * place of the AM/PM designator. A new format string is then put together from those three parts
 * alone, which is how zones and unit words drop out. QLocale does the final formatting, and
 * SystemClock feeds in the system locale and the current time.
 */
#include "app/Clock.h"

#include <algorithm>

namespace kordemon {

namespace {

// One piece of a QLocale time format: a field ("HH", "mm", "AP", ...) or literal text with its
// quotes resolved.
struct Piece {
    bool field;
    QString text;
};

bool isFieldLetter(QChar c) {
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

bool isDesignatorStart(QChar c) {
    return c == QLatin1Char('a') || c == QLatin1Char('A');
}

bool isDesignatorEnd(QChar c) {
    return c == QLatin1Char('p') || c == QLatin1Char('P');
}

// A quoted literal starting at format[i]; '' inside or outside quotes is one quote.
QString quotedLiteral(const QString& format, qsizetype& i) {
    QString text;
    // Moves the caller's index along and leaves it on the closing quote, so the caller's own ++i
    // steps past it. A literal without a closing quote runs to the end of the format.
    for (++i; i < format.size(); ++i) {
        if (format[i] != QLatin1Char('\'')) {
            text += format[i];
        } else if (i + 1 < format.size() && format[i + 1] == QLatin1Char('\'')) {
            text += QLatin1Char('\'');
            ++i;
        } else {
            break;
        }
    }
    return text;
}

QList<Piece> piecesOf(const QString& format) {
    QList<Piece> pieces;
    // Neighbouring literals are joined into one piece, because separatorIn() expects exactly one
    // piece between hour and minutes. The two characters of ". " in "H. mm" thus become one text.
    const auto appendLiteral = [&pieces](const QString& text) {
        if (!pieces.isEmpty() && !pieces.back().field)
            pieces.back().text += text;
        else
            pieces.append({false, text});
    };
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        if (c == QLatin1Char('\'')) {
            appendLiteral(quotedLiteral(format, i));
        } else if (isDesignatorStart(c)) {
            // The designator is one or two different letters, so it can't be read as a run of
            // equal letters like the other fields: "AP" is taken as a pair, a lone "a" as one.
            const bool pair = i + 1 < format.size() && isDesignatorEnd(format[i + 1]);
            pieces.append({true, format.mid(i, pair ? 2 : 1)});
            i += pair ? 1 : 0;
        } else if (isFieldLetter(c)) {
            qsizetype end = i;
            while (end < format.size() && format[end] == c)
                ++end;
            pieces.append({true, format.mid(i, end - i)});
            // The loop's ++i follows, so i stops on the run's last letter: for "HH:mm" end is 2, i
            // becomes 1 and the next character read is ":".
            i = end - 1;
        } else {
            appendLiteral(QString(c));
        }
    }
    return pieces;
}

bool isHour(const Piece& piece) {
    return piece.field &&
           (piece.text.startsWith(QLatin1Char('h')) || piece.text.startsWith(QLatin1Char('H')));
}

bool isMinutes(const Piece& piece) {
    return piece.field && piece.text.startsWith(QLatin1Char('m'));
}

// 'B' is the day period ("下午") of locales whose data Qt passes through without a field of its
// own; it stands where their designator stands.
bool isDesignator(const Piece& piece) {
    // front() needs a non-empty text; field pieces hold at least one letter, and the field test
    // comes first.
    return piece.field &&
           (isDesignatorStart(piece.text.front()) || piece.text == QLatin1String("B"));
}

// A separator is punctuation: unit words ("時", " h ") and blanks alone do not separate digits.
bool isSeparator(const QString& text) {
    const QString trimmed = text.trimmed();
    // none_of is true for an empty range, so blanks alone have to be ruled out separately.
    return !trimmed.isEmpty() && std::none_of(trimmed.cbegin(), trimmed.cend(),
                                              [](QChar c) { return c.isLetterOrNumber(); });
}

// The text between the hour and the minutes of a format, when that is a separator.
QString separatorIn(const QList<Piece>& pieces) {
    for (qsizetype i = 0; i + 2 < pieces.size(); ++i) {
        if (isHour(pieces[i]) && !pieces[i + 1].field && isMinutes(pieces[i + 2]) &&
            isSeparator(pieces[i + 1].text))
            return pieces[i + 1].text.trimmed();
    }
    return {};
}

QString quoted(QString literal) {
    // Quoted, the separator can't be read as part of the format; a quote inside it is doubled.
    return QLatin1Char('\'') + literal.replace(QLatin1String("'"), QLatin1String("''")) +
           QLatin1Char('\'');
}

enum class Designator { None, First, Last };

struct TimeParts {
    bool hourLeadingZero = false;
    QString separator = QStringLiteral(":");
    Designator designator = Designator::None;
};

TimeParts timePartsOf(const QLocale& locale) {
    const QList<Piece> longPieces = piecesOf(locale.timeFormat(QLocale::LongFormat));
    TimeParts parts;
    bool hourSeen = false;
    for (const Piece& piece : longPieces) {
        if (isHour(piece)) {
            // "HH" or "hh" asks for a leading zero, "H" or "h" does not.
            parts.hourLeadingZero = piece.text.size() >= 2;
            hourSeen = true;
        } else if (isDesignator(piece)) {
            // Relies on the pieces being in format order: in "AP h:mm" no hour has been seen yet,
            // which gives First; in "h:mm AP" it has, which gives Last.
            parts.designator = hourSeen ? Designator::Last : Designator::First;
        }
    }
    // The long format is asked first, then the short one, and ":" stays when neither has a
    // separator. With a long format "H時mm分ss秒" the unit word is refused, and a short format "H:mm"
    // supplies ":".
    for (const QString& separator :
         {separatorIn(longPieces),
          separatorIn(piecesOf(locale.timeFormat(QLocale::ShortFormat)))}) {
        if (!separator.isEmpty()) {
            parts.separator = separator;
            break;
        }
    }
    return parts;
}

QString formatOf(const TimeParts& parts) {
    // In a Qt time format "h" counts to 12 only beside an AM/PM field, while "H" counts to 23, so
    // the hour letter and the designator are chosen together. A one-digit hour, ":" and Last give
    // "h':'mm':'ss AP".
    const bool twelveHour = parts.designator != Designator::None;
    const QString hour =
        QString(parts.hourLeadingZero ? 2 : 1, twelveHour ? QLatin1Char('h') : QLatin1Char('H'));
    const QString separator = quoted(parts.separator);
    const QString clock =
        hour + separator + QStringLiteral("mm") + separator + QStringLiteral("ss");
    switch (parts.designator) {
    case Designator::First:
        return QStringLiteral("AP ") + clock;
    case Designator::Last:
        return clock + QStringLiteral(" AP");
    case Designator::None:
        break;
    }
    return clock;
}

} // namespace

QString localTimeText(const QLocale& locale, QTime time) {
    return locale.toString(time, formatOf(timePartsOf(locale)));
}

QString SystemClock::timeText() const {
    return localTimeText(QLocale::system(), QTime::currentTime());
}

} // namespace kordemon
