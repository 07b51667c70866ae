/*
 * Checks the form's two popup menus: their entries and order, images, access keys, and what
 * triggering an entry does. Entries come into being as a menu opens, so the helpers open each menu
 * before reading it. The tables sortCases and setCases drive one test per entry, and commandPaths
 * reuses them to tell the last test which entries to leave out. A new command entry therefore
 * needs a row in a table, and the entry totals must follow. Tests that need stored values call
 * writeTable before startForm.
 */
#include "app/Images.h"
#include "app/Unit1.h"
#include "tests/app/FormFixture.h"
#include "tests/app/MenuPaths.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QToolButton>

#include <functional>
#include <ostream>
#include <string>

namespace {

// The drop-down menu of the functions button and the picture view's menu.
class MenuTest : public FormTest {};

// A heading counts as one entry, and everything below it is added: a heading with three plain
// entries makes 4.
int entryCount(QMenu* menu) {
    int count = 0;
    for (const QAction* action : opened(menu)->actions())
        count += 1 + (action->menu() != nullptr ? entryCount(action->menu()) : 0);
    return count;
}

QStringList captionsOf(QMenu* menu) {
    QStringList captions;
    for (const QAction* action : opened(menu)->actions())
        captions.append(captionOf(action));
    return captions;
}

QMenu* submenu(QMenu* menu, const QString& caption) {
    for (const QAction* action : opened(menu)->actions())
        if (captionOf(action) == caption)
            return action->menu();
    // Null here means that no entry has the caption; an entry without a submenu gives null too.
    return nullptr;
}

// An entry by its designer name, once the user has opened both menus.
TMenuItem* item(const TForm1& form, const char* name) {
    // findChild searches the form at all depths, but finds an entry only once it has been created.
    // The tests look up nested entries such as N101 this way, so they rely on the opening of a top
    // menu creating the levels below it as well.
    opened(named<QMenu>(form, "PopupMenu1"));
    opened(named<QMenu>(form, "PopupMenu2"));
    return form.findChild<TMenuItem*>(QString::fromLatin1(name));
}

// The lesson menu as one line per entry, depth shown by indentation.
QStringList outline(QMenu* menu, const QString& indent = {}) {
    QStringList lines;
    for (const QAction* action : opened(menu)->actions()) {
        // An entry's line comes directly before those of its submenu, so a whole branch is one
        // unbroken run of lines that can be cut out of the list.
        lines.append(indent + captionOf(action));
        if (action->menu() != nullptr)
            lines += outline(action->menu(), indent + QLatin1Char(' '));
    }
    return lines;
}

TEST_F(MenuTest, MenusHoldTheirEntriesInOrder) {
    startForm();
    QMenu* menu1 = named<QMenu>(*m_form, "PopupMenu1");
    // The 276 are 5 entries at the top, 3 + 10 + 5 + 118 below "Сортировать", 3 + 10 + 5 + 110
    // below "Установить", 3 below "Печать" and 4 below "Изображение". In both branches the 10 are
    // the two subjects with their 5 and 3 classes, and the last number is the lessons.
    EXPECT_EQ(entryCount(menu1), 276);
    EXPECT_EQ(entryCount(menu1), 276) << "the second opening adds nothing";
    EXPECT_EQ(entryCount(named<QMenu>(*m_form, "PopupMenu2")), 4);
    EXPECT_EQ(captionsOf(menu1),
              QStringList({"Сортировать", "Установить", "Печать", "Изображение", "MS Paint"}));
    for (const char* branch : {"Сортировать", "Установить"}) {
        QMenu* top = submenu(menu1, QString::fromUtf8(branch));
        EXPECT_EQ(captionsOf(top), QStringList({"Предмет", "Уровень", "Урок"}));
        QMenu* subject = submenu(top, QStringLiteral("Предмет"));
        EXPECT_EQ(captionsOf(subject), QStringList({"Геометрия", "Алгебра"}));
        EXPECT_EQ(captionsOf(submenu(subject, QStringLiteral("Геометрия"))),
                  QStringList({"7 класс", "8 класс", "9 класс", "10 класс", "11 класс"}));
        EXPECT_EQ(captionsOf(submenu(subject, QStringLiteral("Алгебра"))),
                  QStringList({"7 класс", "8 класс", "9 класс"}));
        EXPECT_EQ(captionsOf(submenu(top, QStringLiteral("Уровень"))),
                  QStringList({"1", "2", "3", "4", "5"}));
    }
    EXPECT_EQ(captionsOf(submenu(menu1, QStringLiteral("Печать"))),
              QStringList({"Конспект", "Отчеты", "Бланки"}));
    // Both the "Изображение" submenu and the picture view's menu must offer these four in this
    // order, so one list serves both checks.
    const QStringList pictureCommands{"Вставить из файла", "Вставить из буфера",
                                      "Скопировать в файл", "Скопировать в буфер"};
    EXPECT_EQ(captionsOf(submenu(menu1, QStringLiteral("Изображение"))), pictureCommands);
    EXPECT_EQ(captionsOf(named<QMenu>(*m_form, "PopupMenu2")), pictureCommands);
}

TEST_F(MenuTest, LessonMenusDifferOnlyInTheControlLessonOfTheSetBranch) {
    startForm();
    QMenu* sortLessons = item(*m_form, "N4")->menu();
    QMenu* setLessons = item(*m_form, "N88")->menu();
    EXPECT_EQ(entryCount(sortLessons), 118);
    EXPECT_EQ(entryCount(setLessons), 110);
    EXPECT_EQ(captionsOf(sortLessons), captionsOf(setLessons));
    // Asserted rather than expected, because the next check reads index 13.
    ASSERT_EQ(sortLessons->actions().size(), 14);
    EXPECT_EQ(captionOf(sortLessons->actions()[13]),
              QStringLiteral("Занятие в кружке (клуб по интересам)"));

    // The blanks at the end of the last two captions belong to them; the comparison is exact.
    const QStringList workForms{"Проблемная ситуация",
                                "Фронтальный опрос",
                                "Парная работа",
                                "Групповая работа",
                                "Индивидуальная работа",
                                "Индивидуализированная работа ",
                                "Индивидуализировано-групповая работа "};
    QMenu* explanation = sortLessons->actions()[0]->menu();
    EXPECT_EQ(captionsOf(explanation),
              QStringList({"Целеполагание", "Актуализация знаний", "Применение полученных знаний",
                           "Формирование способов действий", "Итог урока"}));
    for (int stage : {1, 2, 3})
        EXPECT_EQ(captionsOf(explanation->actions()[stage]->menu()), workForms);

    // The fourth lesson of the set branch has no "Актуализация знаний", so the stages with work
    // forms are numbers 1 and 2 here, not 1 to 3 as in the first lesson.
    QMenu* control = setLessons->actions()[3]->menu();
    EXPECT_EQ(captionsOf(control), QStringList({"Целеполагание", "Применение полученных знаний",
                                                "Формирование способов действий", "Итог урока"}));
    for (int stage : {1, 2})
        EXPECT_EQ(captionsOf(control->actions()[stage]->menu()), workForms);

    QStringList sortOutline = outline(sortLessons);
    const QStringList setOutline = outline(setLessons);
    // The inner search finds the heading of the control lesson, and the outer one starts from
    // there. Searching from the top would hit the stage of the same name in the first lesson. The
    // leading blank is the indent that outline gives to the second level.
    const qsizetype update = sortOutline.indexOf(
        QStringLiteral(" Актуализация знаний"),
        sortOutline.indexOf(QStringLiteral("Контрольный урок (контроль и самоконтроль)")));
    // Cuts the stage and its 7 work forms, 8 lines, which is the whole difference between 118 and
    // 110.
    sortOutline.remove(update, 1 + workForms.size());
    EXPECT_EQ(sortOutline, setOutline);
}

// The image is an index into the form's ImageList1, or noImage for an entry that must have no
// icon.
struct ImageCase {
    const char* name;
    int image;
};

TEST_F(MenuTest, MenuEntriesShowTheirImages) {
    using namespace kordemon;
    startForm();
    const ImageCase cases[] = {
        {"N12", fileImage},       {"N10", clipboardImage},  {"N2", printImage},
        {"N193", pictureImage},   {"N3", paintImage},       {"N13", subjectImage},
        {"N7", subjectImage},     {"N15", functionsImage},  {"N14", functionsImage},
        {"N8", functionsImage},   {"N9", functionsImage},   {"N16", levelImage},
        {"N1", levelImage},       {"N4", lessonImage},      {"N88", lessonImage},
        {"N194", fileImage},      {"N195", clipboardImage}, {"N196", fileImage},
        {"N197", clipboardImage}, {"N5", fileImage},        {"N6", clipboardImage},
        {"N192", noImage},        {"N191", noImage},        {"N85", noImage},
        {"N78", noImage},         {"N11", noImage},
    };
    for (const ImageCase& c : cases) {
        const TMenuItem* entry = item(*m_form, c.name);
        ASSERT_NE(entry, nullptr) << c.name;
        // Copies of a QIcon share their cache key, so equal keys show that the entry uses the icon
        // from the list itself and not one that merely looks like it.
        if (c.image == noImage)
            EXPECT_TRUE(entry->icon().isNull()) << c.name;
        else
            EXPECT_EQ(entry->icon().cacheKey(), m_form->ImageList1[c.image].cacheKey()) << c.name;
    }
    // The table above names selected entries; this total spans the whole drop-down menu, so an
    // image that turns up on an entry the table leaves out changes the sum.
    int withImage = 0;
    forEachEntryPath(
        named<QMenu>(*m_form, "PopupMenu1"),
        [&](TMenuItem* entry, const QStringList&) { withImage += !entry->icon().isNull(); });
    EXPECT_EQ(withImage, 19);
}

// Each submenu hands out its keys afresh: the level "1" and "10 класс" both get 1, and the 7th
// class has its 7 under either subject. Only within one submenu do entries compete, which is why
// "11 класс" goes without.
TEST_F(MenuTest, AccessKeysAreGivenPerLevel) {
    startForm();
    EXPECT_EQ(item(*m_form, "N3")->text(), QStringLiteral("&MS Paint"));
    EXPECT_EQ(item(*m_form, "N12")->text(), QStringLiteral("Сортировать"));
    EXPECT_EQ(item(*m_form, "N17")->text(), QStringLiteral("&1"));
    EXPECT_EQ(item(*m_form, "N101")->text(), QStringLiteral("&10 класс"));
    EXPECT_EQ(item(*m_form, "N111")->text(), QStringLiteral("11 класс"));
    EXPECT_EQ(item(*m_form, "N77")->text(), QStringLiteral("&7 класс"));
    int marked = 0;
    forEachEntryPath(named<QMenu>(*m_form, "PopupMenu1"),
                     [&](TMenuItem* entry, const QStringList&) {
                         marked += entry->text().contains(QLatin1Char('&'));
                     });
    // "MS Paint" is the 1. Each of the two branches adds 4 of the 5 geometry classes, the 3
    // algebra classes and the 5 levels, which makes 25 in all.
    EXPECT_EQ(marked, 1 + 2 * (4 + 3 + 5));
}

struct FilterCase {
    const char* path;
    const char* name;
    const char* filter;
};

// Pr numbers the classes straight through both subjects: 1 to 5 are geometry 7 to 11, and 6 to 8
// are algebra 7 to 9. These numbers agree with the codes in the status line test, where 3 gives
// geometry 9 and 7 gives algebra 8.
const FilterCase sortCases[] = {
    {"Сортировать → Предмет → Геометрия → 7 класс", "N78", "Pr=1"},
    {"Сортировать → Предмет → Геометрия → 8 класс", "N83", "Pr=2"},
    {"Сортировать → Предмет → Геометрия → 9 класс", "N93", "Pr=3"},
    {"Сортировать → Предмет → Геометрия → 10 класс", "N101", "Pr=4"},
    {"Сортировать → Предмет → Геометрия → 11 класс", "N111", "Pr=5"},
    {"Сортировать → Предмет → Алгебра → 7 класс", "N77", "Pr=6"},
    {"Сортировать → Предмет → Алгебра → 8 класс", "N82", "Pr=7"},
    {"Сортировать → Предмет → Алгебра → 9 класс", "N92", "Pr=8"},
    {"Сортировать → Уровень → 1", "N17", "Level=1"},
    {"Сортировать → Уровень → 2", "N22", "Level=2"},
    {"Сортировать → Уровень → 3", "N32", "Level=3"},
    {"Сортировать → Уровень → 4", "N42", "Level=4"},
    {"Сортировать → Уровень → 5", "N52", "Level=5"},
};

// GoogleTest finds this by argument-dependent lookup. Without it a failing row would be printed as
// raw bytes, mostly pointers.
void PrintTo(const FilterCase& c, std::ostream* out) {
    *out << c.name;
}

// A row's name in test names: the entry's designer name (N78 is N78Click's entry).
template <typename Case> std::string designerName(const ::testing::TestParamInfo<Case>& info) {
    // Test names may hold only ASCII letters, digits and underscores, so the captions of the path
    // could not serve here.
    return info.param.name;
}

// MenuTest already brings the GoogleTest base class, so the parameter comes from
// WithParamInterface; TestWithParam would add that base a second time.
class SortEntryTest : public MenuTest, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(SortEntryTest, FiltersTheTableByWhatItsCaptionSays) {
    writeTable({{"a", 1, 1}});
    startForm();
    const FilterCase& c = GetParam();
    TMenuItem* entry = entryAt(named<QMenu>(*m_form, "PopupMenu1"), pathOf(c.path));
    ASSERT_NE(entry, nullptr) << c.path;
    // Ties the caption path to the designer name, so two entries with swapped captions fail here
    // even before their commands are compared.
    EXPECT_EQ(entry->objectName(), QString::fromLatin1(c.name)) << c.path;
    entry->trigger();
    EXPECT_EQ(m_form->Table1.Filter(), c.filter) << c.path;
    EXPECT_TRUE(m_form->Table1.Filtered()) << c.path;
    // Errors are recorded rather than thrown at the test, so a command could set the filter,
    // report a failure and otherwise go unnoticed.
    EXPECT_TRUE(m_boxes.errors.isEmpty()) << m_boxes.errors.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Menus, SortEntryTest, ::testing::ValuesIn(sortCases),
                         designerName<FilterCase>);

struct SetCase {
    const char* path;
    const char* name;
    const char* column;
    int value;
};

// Values follow the numbering of sortCases, so an entry stores the number that its counterpart in
// the other branch filters by.
const SetCase setCases[] = {
    {"Установить → Предмет → Геометрия → 7 класс", "N71", "Pr", 1},
    {"Установить → Предмет → Геометрия → 8 класс", "N72", "Pr", 2},
    {"Установить → Предмет → Геометрия → 9 класс", "N73", "Pr", 3},
    {"Установить → Предмет → Геометрия → 10 класс", "N74", "Pr", 4},
    {"Установить → Предмет → Геометрия → 11 класс", "N75", "Pr", 5},
    {"Установить → Предмет → Алгебра → 7 класс", "N76", "Pr", 6},
    {"Установить → Предмет → Алгебра → 8 класс", "N81", "Pr", 7},
    {"Установить → Предмет → Алгебра → 9 класс", "N91", "Pr", 8},
    {"Установить → Уровень → 1", "N11", "Level", 1},
    {"Установить → Уровень → 2", "N21", "Level", 2},
    {"Установить → Уровень → 3", "N31", "Level", 3},
    {"Установить → Уровень → 4", "N41", "Level", 4},
    {"Установить → Уровень → 5", "N51", "Level", 5},
};

void PrintTo(const SetCase& c, std::ostream* out) {
    *out << c.name;
}

class SetEntryTest : public MenuTest, public ::testing::WithParamInterface<SetCase> {};

TEST_P(SetEntryTest, StoresWhatItsCaptionSays) {
    // Level and Pr start out null, so a number found afterwards can only come from the triggered
    // entry.
    writeTable({{"a", std::nullopt, std::nullopt}});
    startForm();
    const SetCase& c = GetParam();
    TMenuItem* entry = entryAt(named<QMenu>(*m_form, "PopupMenu1"), pathOf(c.path));
    ASSERT_NE(entry, nullptr) << c.path;
    EXPECT_EQ(entry->objectName(), QString::fromLatin1(c.name)) << c.path;
    entry->trigger();
    EXPECT_EQ(storedInteger(1, c.column), c.value) << c.path;
    EXPECT_TRUE(m_boxes.errors.isEmpty()) << m_boxes.errors.join('\n').toStdString();
    // The entry must finish its own edit: the table is back in browse mode and the value is
    // already stored.
    EXPECT_EQ(m_form->Table1.State(), kordemon::TDataSetState::dsBrowse);
}

INSTANTIATE_TEST_SUITE_P(Menus, SetEntryTest, ::testing::ValuesIn(setCases), designerName<SetCase>);

// The entries whose command PictureTest.cpp checks by what it does, in the drop-down menu and
// in the picture view's menu.
const char* const pictureCommandPaths[] = {
    "Изображение → Вставить из файла",
    "Изображение → Вставить из буфера",
    "Изображение → Скопировать в файл",
    "Изображение → Скопировать в буфер",
    "MS Paint",
};
// Paths begin at the menu that is walked, so the heading "Изображение" does not appear in these.
const char* const viewCommandPaths[] = {
    "Вставить из файла",
    "Вставить из буфера",
    "Скопировать в файл",
    "Скопировать в буфер",
};

// Every entry that runs a command, by the path the user takes to it.
QStringList commandPaths(bool viewMenu) {
    QStringList paths;
    if (viewMenu) {
        for (const char* path : viewCommandPaths)
            paths.append(QString::fromUtf8(path));
        return paths;
    }
    // The drop-down menu's list is 13 filter entries, 13 set entries and 5 picture commands, the
    // 31 that the last test subtracts.
    for (const FilterCase& c : sortCases)
        paths.append(QString::fromUtf8(c.path));
    for (const SetCase& c : setCases)
        paths.append(QString::fromUtf8(c.path));
    for (const char* path : pictureCommandPaths)
        paths.append(QString::fromUtf8(path));
    return paths;
}

// Each command entry is checked by what it does, in the tests above and in PictureTest.cpp;
// triggering any other entry, a submenu's included, changes nothing a command would change: the
// table's filter, mode and stored values, the clipboard, the files, the paint program.
TEST_F(MenuTest, EntriesWithoutCommandChangeNothing) {
    // Level 6 and Pr 9 lie outside what the set entries store (1 to 5 and 1 to 8), so even a
    // single stray store would show in the checks below.
    writeTable({{"a", 6, 9}});
    startForm();
    QClipboard& clipboard = *QGuiApplication::clipboard();
    for (const bool editing : {false, true}) {
        SCOPED_TRACE(editing ? "edit mode" : "browse mode");
        if (editing)
            named<QToolButton>(*m_form, "ToolButton5")->click();
        const auto state = m_form->Table1.State();
        // If the click failed to start editing, the second round would only repeat the first, so
        // the test stops here.
        ASSERT_EQ(state,
                  editing ? kordemon::TDataSetState::dsEdit : kordemon::TDataSetState::dsBrowse);
        // Set anew in each round, so that a copy command run by mistake would replace a known
        // text.
        clipboard.setText(QStringLiteral("kept"));
        int triggered = 0;
        for (const bool viewMenu : {false, true}) {
            const QStringList commands = commandPaths(viewMenu);
            int found = 0;
            forEachEntryPath(viewMenu ? named<QMenu>(*m_form, "PopupMenu2")
                                      : named<QMenu>(*m_form, "PopupMenu1"),
                             [&](TMenuItem* entry, const QStringList& path) {
                                 // Commands are recognised by their captions and skipped. If a
                                 // caption changed, its entry would be triggered as though it had
                                 // no command; the count of found entries then falls short of the
                                 // list and points to the cause.
                                 if (commands.contains(pathText(path))) {
                                     ++found;
                                     return;
                                 }
                                 entry->trigger();
                                 ++triggered;
                             });
            EXPECT_EQ(found, commands.size()) << "every command entry is where its test looks";
        }
        // All 4 entries of the picture view's menu are commands and add nothing, so the 245 come
        // from the drop-down menu alone, headings of submenus included.
        EXPECT_EQ(triggered, 276 - 31);
        EXPECT_TRUE(m_boxes.errors.isEmpty()) << m_boxes.errors.join('\n').toStdString();
        EXPECT_TRUE(m_boxes.messages.isEmpty());
        EXPECT_EQ(m_form->Table1.State(), state);
        EXPECT_FALSE(m_form->Table1.Filtered());
        EXPECT_EQ(storedInteger(1, "Level"), 6);
        EXPECT_EQ(storedInteger(1, "Pr"), 9);
        EXPECT_EQ(clipboard.text(), QStringLiteral("kept"));
        EXPECT_TRUE(m_processHost.calls.empty());
    }
}

} // namespace
