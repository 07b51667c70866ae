// Chosen tasks as a Moodle question bank, written from a collection on a real file and read back
// with Qt's XML reader: every field of every question, and the picture pixel by pixel.
#include "sheets/MoodleXml.h"
#include "pictures/Bmp.h"
#include "sheets/Collection.h"
#include "sheets/SheetError.h"
#include "store/Database.h"
#include "store/SideData.h"
#include "tests/support/TaskFile.h"

#include <QImage>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace kordemon::testing {
namespace {

namespace fs = std::filesystem;
using sheets::Collection;
using sheets::Failure;

// A 3 x 2 picture whose every pixel differs, so that a turned, mirrored or shifted picture shows.
Image smallPicture() {
    Image image;
    image.width = 3;
    image.height = 2;
    // The rows run from the top, three pixels each, as 0xAARRGGBB. QImage::pixel returns the same
    // layout, so the test can compare the values directly. Three pixels of 24 bits take 9 bytes,
    // which BMP pads to 12, so a mistake in the padding would shift the second row.
    image.pixels = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFF102030u, 0xFFFFFFFFu, 0xFF000000u};
    return image;
}

// One question as read back: its category is the last category question before it.
struct Question {
    QString category;
    QString type;
    std::map<QString, QString> texts; // the <text> of each part: "name", "questiontext"...
    std::map<QString, QString> file;  // the picture file's attributes, and its "data"
    QStringList tags;
};

// The questions of the bank; fails the test where the XML does not read.
std::vector<Question> readBank(const QByteArray& xml) {
    // The path is a stack of the open elements and decides what a piece of text belongs to. A
    // question of type "category" is not returned; its text is remembered and given to the
    // questions that follow.
    std::vector<Question> questions;
    QString category;
    bool inCategory = false;
    QXmlStreamReader reader(xml);
    QStringList path;
    QString characters;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            path << reader.name().toString();
            characters.clear();
            const QString type = reader.attributes().value("type").toString();
            // The assignment inside the condition is meant: it runs at the start of each question,
            // and the flag then holds for everything inside that question.
            if (path.join('/') == "quiz/question" && !(inCategory = type == "category"))
                questions.push_back({category, type, {}, {}, {}});
            if (path.join('/') == "quiz/question/questiontext/file")
                for (const QXmlStreamAttribute& attribute : reader.attributes())
                    questions.back().file[attribute.name().toString()] =
                        attribute.value().toString();
        } else if (reader.isCharacters()) {
            // The reader may give one text in several pieces, so they are joined. The buffer is
            // cleared at each start and end tag, so it holds just the text since the last tag.
            characters += reader.text();
        } else if (reader.isEndElement()) {
            const QString at = path.join('/');
            if (inCategory) {
                // A part with a <text> child is stored at depth 4. A part that holds its value
                // directly, such as responseformat, is stored when it closes at depth 3. By then a
                // part with a <text> child has its entry, and emplace leaves that alone, so the
                // white space after the child does not replace the text.
                if (at == "quiz/question/category/text")
                    category = characters;
            } else if (at == "quiz/question/tags/tag/text")
                questions.back().tags << characters;
            else if (at == "quiz/question/questiontext/file")
                questions.back().file["data"] = characters;
            else if (path.size() == 4 && path[3] == "text")
                questions.back().texts[path[2]] = characters;
            else if (path.size() == 3)
                questions.back().texts.emplace(path[2], characters);
            path.removeLast();
            characters.clear();
        }
    }
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    return questions;
}

class MoodleXmlTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("XDG_CACHE_HOME", (m_folder / "cache").c_str(), 1);
        // The tasks get the IDs 1 to 4 in this order. Each covers something different: a picture
        // that reads, characters that HTML and XML must escape along with control characters, a
        // formula beside an escaped dollar sign, and a picture that cannot be read.
        createTaskFile(path(),
                       {
                           {"Найдите сторону ромба.\r\nДиагонали равны 6 и 8.", 3, 2,
                            encodeBmp(smallPicture(), 24)},
                           {"Сравните: a < b & b > c, \"кавычки\" и 'апострофы';\r\nёлка\x01\x1f "
                            "конец\rстрока\nещё",
                            5, 6, std::nullopt},
                           {"Решите уравнение $x*2 = 4$ за \\$5.", 1, 2, std::nullopt},
                           {"Рисунок испорчен.", 2, 12, "BM не рисунок"},
                       });
        // Task 2 gets no side data at all and task 4 a solution without an answer, so both kinds
        // of task without an answer are tested.
        setSide(1, "5", "По теореме Пифагора:\r\nсторона = 5 < 6.", {"Ромб", "ОГЭ"});
        setSide(3, "2*1", "", {"Уравнения"});
        setSide(4, "", "Смотри рисунок.", {});
    }

    std::string path() const { return (m_folder / "Kvex.db").string(); }

    void setSide(std::int64_t id, const std::string& answer, const std::string& solution,
                 const std::vector<std::string>& tags) {
        // The connection closes when the function returns, before a test opens the same file as a
        // Collection.
        Database db(path(), Database::Access::ReadWrite);
        side::Change change;
        change.answer = answer;
        change.solution = solution;
        change.addTags = tags;
        side::change(db, id, change);
    }

    TemporaryFolder m_folder;
};

TEST_F(MoodleXmlTest, EveryTaskReadsBackAsAQuestionOfItsCategory) {
    Collection collection(path());
    std::vector<std::pair<int, std::string>> unreadable;
    // The first callback is left empty; the second notes each task whose picture could not be
    // read.
    const sheets::SheetReport report{
        {}, [&](int id, const std::string& reason) { unreadable.emplace_back(id, reason); }};
    // Task 1 is asked for twice and expected once. Task 3 is asked for after 4 but expected right
    // after 1, because questions of one category stand together.
    const QByteArray xml = sheets::moodleXml(collection, {2, 1, 4, 3, 1}, report);

    // XML 1.0 allows no characters below 0x20 but tab, line feed and carriage return. The wording
    // of task 2 has \x01 and \x1f in it, which must be gone from the output.
    for (const char byte : xml)
        EXPECT_FALSE(static_cast<unsigned char>(byte) < 0x20 && byte != '\n' && byte != '\r' &&
                     byte != '\t')
            << "control character " << int(byte) << " in the XML";
    EXPECT_TRUE(xml.startsWith(R"(<?xml version="1.0" encoding="UTF-8"?>)"));
    ASSERT_EQ(unreadable.size(), 1u);
    EXPECT_EQ(unreadable.front().first, 4);

    const std::vector<Question> questions = readBank(xml);
    ASSERT_EQ(questions.size(), 4u);
    // A task with an answer becomes "shortanswer", one without becomes "essay". In task 1, Pr 2
    // gives the category "геометрия, 8 класс" and level 3 the tag "уровень 3"; in task 4, Pr 12
    // has no name and appears as the number. Each of \r\n, \r and \n becomes one <br>. The answer
    // 2*1 is written 2\*1, because Moodle takes a bare * in a short answer as a wildcard.
    const struct {
        QString category;
        QString type;
        std::map<QString, QString> texts;
        QStringList tags;
    } expected[] = {
        {"$course$/Кордемон/алгебра, 7 класс",
         "essay",
         {{"name", "Задача 2"},
          {"questiontext", "<p>Сравните: a &lt; b &amp; b &gt; c, &quot;кавычки&quot; и "
                           "'апострофы';<br>ёлка конец<br>строка<br>ещё</p>"},
          {"generalfeedback", ""},
          {"graderinfo", ""},
          {"responseformat", "editor"}},
         {"уровень 5"}},
        {"$course$/Кордемон/геометрия, 8 класс",
         "shortanswer",
         {{"name", "Задача 1"},
          {"questiontext", "<p>Найдите сторону ромба.<br>Диагонали равны 6 и 8.</p><p><img "
                           "src=\"@@PLUGINFILE@@/task1.png\" alt=\"\" width=\"3\" "
                           "height=\"2\"></p>"},
          {"generalfeedback", "<p>По теореме Пифагора:<br>сторона = 5 &lt; 6.</p>"},
          {"answer", "5"}},
         {"уровень 3", "ОГЭ", "Ромб"}},
        {"$course$/Кордемон/геометрия, 8 класс",
         "shortanswer",
         {{"name", "Задача 3"},
          {"questiontext", "<p>Решите уравнение \\(x*2 = 4\\) за $5.</p>"},
          {"generalfeedback", ""},
          {"answer", "2\\*1"}},
         {"уровень 1", "Уравнения"}},
        {"$course$/Кордемон/12",
         "essay",
         {{"name", "Задача 4"},
          {"questiontext", "<p>Рисунок испорчен.</p>"},
          {"generalfeedback", "<p>Смотри рисунок.</p>"},
          {"graderinfo", "<p>Смотри рисунок.</p>"}},
         {"уровень 2"}},
    };
    for (std::size_t i = 0; i < questions.size(); ++i) {
        SCOPED_TRACE(expected[i].texts.at("name").toStdString());
        EXPECT_EQ(questions[i].category, expected[i].category);
        EXPECT_EQ(questions[i].type, expected[i].type);
        // Just the parts listed are compared, so task 4 says nothing of its response format. A
        // missing part reads as "(none)" and shows as a mismatch, where a bare at() would throw.
        for (const auto& [part, text] : expected[i].texts)
            EXPECT_EQ(questions[i].texts.count(part) ? questions[i].texts.at(part) : "(none)", text)
                << part.toStdString();
        EXPECT_EQ(questions[i].tags, expected[i].tags);
    }
    EXPECT_TRUE(questions[0].file.empty());
    // The picture of task 4 does not read, yet the question is still written, without a file.
    EXPECT_TRUE(questions[3].file.empty());

    const std::map<QString, QString>& file = questions[1].file;
    EXPECT_EQ(file.at("name"), "task1.png");
    EXPECT_EQ(file.at("path"), "/");
    EXPECT_EQ(file.at("encoding"), "base64");
    const QImage png = QImage::fromData(QByteArray::fromBase64(file.at("data").toLatin1()), "PNG");
    const Image original = smallPicture();
    // This has to be an ASSERT: with another size, the loop below would read outside the pixels of
    // the original.
    ASSERT_EQ(png.size(), QSize(original.width, original.height));
    for (int y = 0; y < png.height(); ++y)
        for (int x = 0; x < png.width(); ++x)
            EXPECT_EQ(png.pixel(x, y), original.pixels[std::size_t(y * original.width + x)])
                << x << "," << y;
}

TEST_F(MoodleXmlTest, TheFileIsReplacedWholeAndNeverTheCollection) {
    Collection collection(path());
    const fs::path output = m_folder / "банк.xml";
    writeFile(output, "an older bank");
    sheets::saveMoodleXml(collection, {3}, output, path(), {});
    // The bank must parse without error and hold one question, so nothing of the older, perhaps
    // longer, content may remain.
    EXPECT_EQ(readBank(QByteArray::fromStdString(readFile(output))).size(), 1u);

    const std::string before = readFile(path());
    // The missing IDs are named in the order asked for, 99 before 98, and the existing task 3 does
    // not lead to a partial bank. The last path fails because its folder does not exist.
    const struct {
        std::vector<int> ids;
        fs::path output;
        std::string reason;
    } refused[] = {
        {{3, 99, 98}, output, "в коллекции нет задач с ID 99, 98"},
        {{3}, path(), "это сама коллекция"},
        {{3}, m_folder / "missing" / "bank.xml", "не удаётся создать файл"},
    };
    for (const auto& attempt : refused) {
        SCOPED_TRACE(attempt.reason);
        // The older bank is read again before each attempt and must be the same after it, also
        // when the attempt was meant for another path.
        const std::string kept = readFile(output);
        try {
            sheets::saveMoodleXml(collection, attempt.ids, attempt.output, path(), {});
            ADD_FAILURE() << "written";
        } catch (const Failure& e) {
            EXPECT_NE(std::string(e.what()).find(attempt.reason), std::string::npos) << e.what();
        }
        EXPECT_EQ(readFile(output), kept);
    }
    // One check after the loop covers all the attempts, among them the one that named the
    // collection itself as the output.
    EXPECT_EQ(readFile(path()), before);
}

} // namespace
} // namespace kordemon::testing
