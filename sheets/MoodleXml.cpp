#include "sheets/MoodleXml.h"

#include "formulas/Formula.h"

#include "sheets/SheetError.h"
#include "sheets/SheetFile.h"
#include "sheets/SheetsTexts.h"

#include <QBuffer>
#include <QImage>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QXmlStreamWriter>

#include <algorithm>
#include <new>
#include <optional>
#include <unordered_set>

namespace kordemon::sheets {

namespace {

// One task as it goes into the bank.
struct BankTask {
    TaskSummary summary;
    QImage picture; // null: none, or none that could be read
    side::TaskSide side;
};

QString fromUtf8(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

// A UTF-16 unit that XML 1.0 allows on its own; surrogates are allowed only in pairs.
bool allowedInXml(char16_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD);
}

// The text without the characters XML 1.0 forbids (control characters, U+FFFE, U+FFFF, halves of
// surrogate pairs): a file with one of them is not XML, and Moodle's import refuses it whole.
QString xmlSafe(const QString& text) {
    QString safe;
    safe.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar unit = text[i];
        if (unit.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            safe += unit;
            safe += text[++i];
        } else if (allowedInXml(unit.unicode())) {
            safe += unit;
        }
    }
    return safe;
}

// The wording with its formulas between the delimiters Moodle's TeX notation filters read, \(…\)
// in the line and \[…\] apart, each on one line; a dollar that opens no formula stays as it is.
std::string withMoodleFormulas(const std::string& text) {
    std::string marked;
    for (const formula::Piece& piece : formula::splitWording(text)) {
        if (piece.kind == formula::Piece::Kind::Text) {
            marked += piece.text;
            continue;
        }
        std::string source = piece.text;
        std::replace_if(
            source.begin(), source.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
        const bool display = piece.kind == formula::Piece::Kind::Display;
        marked += (display ? "\\[" : "\\(") + source + (display ? "\\]" : "\\)");
    }
    return marked;
}

// Plain text as one HTML paragraph: its lines (split as stored, by CR LF, or by LF or CR alone)
// kept apart by line breaks.
QString htmlParagraph(const std::string& text) {
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    QStringList lines = xmlSafe(fromUtf8(withMoodleFormulas(text))).split(lineEnd);
    for (QString& line : lines)
        line = line.toHtmlEscaped();
    return QStringLiteral("<p>") + lines.join(QStringLiteral("<br>")) + QStringLiteral("</p>");
}

QString pictureFileName(int id) {
    return QStringLiteral("task%1.png").arg(id);
}

// In a short answer Moodle reads `*` as "any text"; `\*` is the character itself.
QString literalShortAnswer(const std::string& answer) {
    return xmlSafe(fromUtf8(answer)).replace(QLatin1Char('*'), QStringLiteral("\\*"));
}

class BankWriter {
public:
    explicit BankWriter(QByteArray& bytes)
        : m_buffer(&bytes) {
        m_buffer.open(QIODevice::WriteOnly);
        m_xml.setDevice(&m_buffer);
        m_xml.setAutoFormatting(true);
        m_xml.writeStartDocument();
        m_xml.writeStartElement(QStringLiteral("quiz"));
    }

    // Qt's writer leaves out what it cannot write and says so only here.
    void finish() {
        m_xml.writeEndElement();
        m_xml.writeEndDocument();
        if (m_xml.hasError())
            throw Failure(std::string(texts::moodleXmlUnwritable));
    }

    // Moodle puts the questions that follow into this category, making it where it is missing.
    void category(std::int64_t code) {
        m_xml.writeStartElement(QStringLiteral("question"));
        m_xml.writeAttribute(QStringLiteral("type"), QStringLiteral("category"));
        m_xml.writeStartElement(QStringLiteral("category"));
        text(texts::fill(texts::moodleCategory, {subjectAndGradeText(code)}));
        m_xml.writeEndElement();
        m_xml.writeEndElement();
    }

    void question(const BankTask& task) {
        const bool shortAnswer = !task.side.answer.empty();
        m_xml.writeStartElement(QStringLiteral("question"));
        m_xml.writeAttribute(QStringLiteral("type"),
                             shortAnswer ? QStringLiteral("shortanswer") : QStringLiteral("essay"));
        m_xml.writeStartElement(QStringLiteral("name"));
        text(texts::fill(texts::moodleQuestionName, {std::to_string(task.summary.id)}));
        m_xml.writeEndElement();
        questionText(task);
        htmlElement(QStringLiteral("generalfeedback"), solutionHtml(task));
        m_xml.writeTextElement(QStringLiteral("defaultgrade"), QStringLiteral("1"));
        m_xml.writeTextElement(QStringLiteral("penalty"),
                               shortAnswer ? QStringLiteral("0.3333333") : QStringLiteral("0"));
        m_xml.writeTextElement(QStringLiteral("hidden"), QStringLiteral("0"));
        if (shortAnswer)
            answer(task.side.answer);
        else
            essayParts(task);
        tags(task);
        m_xml.writeEndElement();
    }

private:
    void text(std::string_view utf8) { text(xmlSafe(fromUtf8(utf8))); }
    void text(const QString& safe) { m_xml.writeTextElement(QStringLiteral("text"), safe); }

    void htmlElement(const QString& name, const QString& html) {
        m_xml.writeStartElement(name);
        m_xml.writeAttribute(QStringLiteral("format"), QStringLiteral("html"));
        text(html);
        m_xml.writeEndElement();
    }

    static QString solutionHtml(const BankTask& task) {
        return task.side.solution.empty() ? QString() : htmlParagraph(task.side.solution);
    }

    // The wording, and the picture below it as Moodle's own export embeds one: a file of the
    // question text, named in the HTML through @@PLUGINFILE@@.
    void questionText(const BankTask& task) {
        QString html = htmlParagraph(task.summary.text);
        if (!task.picture.isNull())
            html += QStringLiteral("<p><img src=\"@@PLUGINFILE@@/%1\" alt=\"\" width=\"%2\" "
                                   "height=\"%3\"></p>")
                        .arg(pictureFileName(task.summary.id))
                        .arg(task.picture.width())
                        .arg(task.picture.height());
        m_xml.writeStartElement(QStringLiteral("questiontext"));
        m_xml.writeAttribute(QStringLiteral("format"), QStringLiteral("html"));
        text(html);
        if (!task.picture.isNull())
            pictureFile(task);
        m_xml.writeEndElement();
    }

    void pictureFile(const BankTask& task) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        // Into memory the PNG writer fails only when memory runs out: a bank with a cut picture
        // must not be written.
        if (!task.picture.save(&buffer, "PNG"))
            throw std::bad_alloc();
        m_xml.writeStartElement(QStringLiteral("file"));
        m_xml.writeAttribute(QStringLiteral("name"), pictureFileName(task.summary.id));
        m_xml.writeAttribute(QStringLiteral("path"), QStringLiteral("/"));
        m_xml.writeAttribute(QStringLiteral("encoding"), QStringLiteral("base64"));
        m_xml.writeCharacters(QString::fromLatin1(png.toBase64()));
        m_xml.writeEndElement();
    }

    void answer(const std::string& answer) {
        m_xml.writeTextElement(QStringLiteral("usecase"), QStringLiteral("0"));
        m_xml.writeStartElement(QStringLiteral("answer"));
        m_xml.writeAttribute(QStringLiteral("fraction"), QStringLiteral("100"));
        m_xml.writeAttribute(QStringLiteral("format"), QStringLiteral("moodle_auto_format"));
        text(literalShortAnswer(answer));
        htmlElement(QStringLiteral("feedback"), QString());
        m_xml.writeEndElement();
    }

    void essayParts(const BankTask& task) {
        m_xml.writeTextElement(QStringLiteral("responseformat"), QStringLiteral("editor"));
        m_xml.writeTextElement(QStringLiteral("responserequired"), QStringLiteral("1"));
        m_xml.writeTextElement(QStringLiteral("responsefieldlines"), QStringLiteral("10"));
        m_xml.writeTextElement(QStringLiteral("attachments"), QStringLiteral("0"));
        m_xml.writeTextElement(QStringLiteral("attachmentsrequired"), QStringLiteral("0"));
        htmlElement(QStringLiteral("graderinfo"), solutionHtml(task));
        htmlElement(QStringLiteral("responsetemplate"), QString());
    }

    void tags(const BankTask& task) {
        m_xml.writeStartElement(QStringLiteral("tags"));
        tag(texts::fill(texts::moodleLevelTag, {std::to_string(task.summary.level)}));
        for (const std::string& free : task.side.tags)
            tag(free);
        m_xml.writeEndElement();
    }

    void tag(std::string_view utf8) {
        m_xml.writeStartElement(QStringLiteral("tag"));
        text(utf8);
        m_xml.writeEndElement();
    }

    QBuffer m_buffer;
    QXmlStreamWriter m_xml;
};

// A task's fields, picture and side data in one reading of the collection; the picture is
// converted after it, so that no lock is held meanwhile.
BankTask readTask(Collection& collection, int id, const SheetReport& report) {
    std::optional<TaskSummary> summary;
    Collection::Content content;
    side::TaskSide side;
    {
        const OneReading reading(collection);
        summary = collection.task(id);
        content = collection.content(id);
        side = collection.sideData(id);
    }
    if (!summary)
        throw Failure(texts::fill(texts::idsNotFound, {std::to_string(id)}));
    summary->text = std::move(content.text);
    return BankTask{std::move(*summary), taskPicture(id, content.picture, report), std::move(side)};
}

struct Category {
    int code = 0;
    std::vector<int> ids;
};

// The tasks' IDs (each once) by subject and grade, the categories in the order they first come.
// IDs that no task has are a failure.
std::vector<Category> byCategory(Collection& collection, const std::vector<int>& ids) {
    std::vector<Category> groups;
    std::unordered_set<int> seen;
    std::string missing;
    for (const int id : ids) {
        if (!seen.insert(id).second)
            continue;
        const std::optional<TaskSummary> task = collection.task(id);
        if (!task) {
            missing += (missing.empty() ? "" : ", ") + std::to_string(id);
            continue;
        }
        const auto group = std::find_if(groups.begin(), groups.end(), [&](const Category& group) {
            return group.code == task->code;
        });
        if (group == groups.end())
            groups.push_back({task->code, {id}});
        else
            group->ids.push_back(id);
    }
    if (!missing.empty())
        throw Failure(texts::fill(texts::idsNotFound, {missing}));
    if (groups.empty())
        throw Failure(std::string(texts::noTaskToExport));
    return groups;
}

} // namespace

QByteArray moodleXml(Collection& collection, const std::vector<int>& ids,
                     const SheetReport& report) {
    const std::vector<Category> categories = byCategory(collection, ids);
    std::size_t total = 0;
    for (const Category& category : categories)
        total += category.ids.size();
    QByteArray bytes;
    BankWriter bank(bytes);
    std::size_t done = 0;
    for (const Category& category : categories) {
        bank.category(category.code);
        for (const int id : category.ids) {
            bank.question(readTask(collection, id, report));
            if (report.progress)
                report.progress(++done, total);
        }
    }
    bank.finish();
    return bytes;
}

Uncertainty saveMoodleXml(Collection& collection, const std::vector<int>& ids,
                          const std::filesystem::path& output, const std::string& collectionPath,
                          const SheetReport& report) {
    refuseCollectionAsOutput(collectionPath, output);
    const QByteArray bytes = moodleXml(collection, ids, report);
    return saveOutputFile(output, collectionPath, [&bytes](int fd) {
        return writeAllBytes(fd, std::string_view(bytes.constData(), std::size_t(bytes.size())));
    });
}

} // namespace kordemon::sheets
