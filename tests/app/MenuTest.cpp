#include "FormFixture.h"
#include "Unit1.h"

#include <QMenu>

#include <functional>

namespace {

// The caption without its access-key mark.
QString captionOf(const QAction* action) {
    QString caption;
    const QString text = action->text();
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && i + 1 < text.size())
            ++i;
        caption += text[i];
    }
    return caption;
}

int entryCount(const QMenu* menu) {
    int count = 0;
    for (const QAction* action : menu->actions())
        count += 1 + (action->menu() != nullptr ? entryCount(action->menu()) : 0);
    return count;
}

QStringList captionsOf(const QMenu* menu) {
    QStringList captions;
    for (const QAction* action : menu->actions())
        captions.append(captionOf(action));
    return captions;
}

void forEachEntry(const QMenu* menu, const std::function<void(TMenuItem*)>& visit) {
    for (QAction* action : menu->actions()) {
        visit(static_cast<TMenuItem*>(action));
        if (action->menu() != nullptr)
            forEachEntry(action->menu(), visit);
    }
}

const QMenu* submenu(const QMenu* menu, const QString& caption) {
    for (const QAction* action : menu->actions())
        if (captionOf(action) == caption)
            return action->menu();
    return nullptr;
}

TMenuItem* item(const TForm1& form, const char* name) {
    return form.findChild<TMenuItem*>(QString::fromLatin1(name));
}

// The lesson menu as one line per entry, depth shown by indentation.
QStringList outline(const QMenu* menu, const QString& indent = {}) {
    QStringList lines;
    for (const QAction* action : menu->actions()) {
        lines.append(indent + captionOf(action));
        if (action->menu() != nullptr)
            lines += outline(action->menu(), indent + QLatin1Char(' '));
    }
    return lines;
}

TEST_F(FormTest, MenusHoldTheirEntriesInOrder) {
    startForm();
    const QMenu* menu1 = m_form->PopupMenu1;
    EXPECT_EQ(entryCount(menu1), 276);
    EXPECT_EQ(entryCount(m_form->PopupMenu2), 4);
    EXPECT_EQ(captionsOf(menu1),
              QStringList({"Сортировать", "Установить", "Печать", "Изображение", "MS Paint"}));
    for (const char* branch : {"Сортировать", "Установить"}) {
        const QMenu* top = submenu(menu1, QString::fromUtf8(branch));
        EXPECT_EQ(captionsOf(top), QStringList({"Предмет", "Уровень", "Урок"}));
        const QMenu* subject = submenu(top, QStringLiteral("Предмет"));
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
    const QStringList pictureCommands{"Вставить из файла", "Вставить из буфера",
                                      "Скопировать в файл", "Скопировать в буфер"};
    EXPECT_EQ(captionsOf(submenu(menu1, QStringLiteral("Изображение"))), pictureCommands);
    EXPECT_EQ(captionsOf(m_form->PopupMenu2), pictureCommands);
}

TEST_F(FormTest, LessonMenusDifferOnlyInTheControlLessonOfTheSetBranch) {
    startForm();
    const QMenu* sortLessons = item(*m_form, "N4")->menu();
    const QMenu* setLessons = item(*m_form, "N88")->menu();
    EXPECT_EQ(entryCount(sortLessons), 118);
    EXPECT_EQ(entryCount(setLessons), 110);
    EXPECT_EQ(captionsOf(sortLessons), captionsOf(setLessons));
    ASSERT_EQ(sortLessons->actions().size(), 14);
    EXPECT_EQ(captionOf(sortLessons->actions()[13]),
              QStringLiteral("Занятие в кружке (клуб по интересам)"));

    const QStringList workForms{"Проблемная ситуация",
                                "Фронтальный опрос",
                                "Парная работа",
                                "Групповая работа",
                                "Индивидуальная работа",
                                "Индивидуализированная работа ",
                                "Индивидуализировано-групповая работа "};
    const QMenu* explanation = sortLessons->actions()[0]->menu();
    EXPECT_EQ(captionsOf(explanation),
              QStringList({"Целеполагание", "Актуализация знаний", "Применение полученных знаний",
                           "Формирование способов действий", "Итог урока"}));
    for (int stage : {1, 2, 3})
        EXPECT_EQ(captionsOf(explanation->actions()[stage]->menu()), workForms);

    const QMenu* control = setLessons->actions()[3]->menu();
    EXPECT_EQ(captionsOf(control), QStringList({"Целеполагание", "Применение полученных знаний",
                                                "Формирование способов действий", "Итог урока"}));
    for (int stage : {1, 2})
        EXPECT_EQ(captionsOf(control->actions()[stage]->menu()), workForms);

    QStringList sortOutline = outline(sortLessons);
    const QStringList setOutline = outline(setLessons);
    const qsizetype update = sortOutline.indexOf(
        QStringLiteral(" Актуализация знаний"),
        sortOutline.indexOf(QStringLiteral("Контрольный урок (контроль и самоконтроль)")));
    sortOutline.remove(update, 1 + workForms.size());
    EXPECT_EQ(sortOutline, setOutline);
}

struct ImageCase {
    const char* name;
    int image;
};

TEST_F(FormTest, MenuEntriesShowTheirImages) {
    startForm();
    const ImageCase cases[] = {
        {"N12", 12},  {"N10", 11}, {"N2", 13}, {"N193", 14}, {"N3", 8},    {"N13", 7},
        {"N7", 7},    {"N15", 0},  {"N14", 0}, {"N8", 0},    {"N9", 0},    {"N16", 10},
        {"N1", 10},   {"N4", 9},   {"N88", 9}, {"N194", 12}, {"N195", 11}, {"N196", 12},
        {"N197", 11}, {"N5", 12},  {"N6", 11}, {"N192", -1}, {"N191", -1}, {"N85", -1},
        {"N78", -1},  {"N11", -1},
    };
    for (const ImageCase& c : cases) {
        const TMenuItem* entry = item(*m_form, c.name);
        ASSERT_NE(entry, nullptr) << c.name;
        if (c.image < 0)
            EXPECT_TRUE(entry->icon().isNull()) << c.name;
        else
            EXPECT_EQ(entry->icon().cacheKey(), m_form->ImageList1[c.image].cacheKey()) << c.name;
    }
    int withImage = 0;
    forEachEntry(m_form->PopupMenu1,
                 [&](TMenuItem* entry) { withImage += !entry->icon().isNull(); });
    EXPECT_EQ(withImage, 19);
}

TEST_F(FormTest, AccessKeysAreGivenPerLevel) {
    startForm();
    EXPECT_EQ(item(*m_form, "N3")->text(), QStringLiteral("&MS Paint"));
    EXPECT_EQ(item(*m_form, "N12")->text(), QStringLiteral("Сортировать"));
    EXPECT_EQ(item(*m_form, "N17")->text(), QStringLiteral("&1"));
    EXPECT_EQ(item(*m_form, "N101")->text(), QStringLiteral("&10 класс"));
    EXPECT_EQ(item(*m_form, "N111")->text(), QStringLiteral("11 класс"));
    EXPECT_EQ(item(*m_form, "N77")->text(), QStringLiteral("&7 класс"));
    int marked = 0;
    forEachEntry(m_form->PopupMenu1,
                 [&](TMenuItem* entry) { marked += entry->text().contains(QLatin1Char('&')); });
    EXPECT_EQ(marked, 1 + 2 * (4 + 3 + 5));
}

// The entry at the end of a path of captions from the drop-down menu, or null.
TMenuItem* entryAt(const QMenu* menu, const QStringList& path) {
    for (qsizetype depth = 0; menu != nullptr; ++depth) {
        QAction* found = nullptr;
        for (QAction* action : menu->actions())
            if (captionOf(action) == path[depth])
                found = action;
        if (found == nullptr || depth + 1 == path.size())
            return static_cast<TMenuItem*>(found);
        menu = found->menu();
    }
    return nullptr;
}

QStringList pathOf(const char* path) {
    return QString::fromUtf8(path).split(QStringLiteral(" → "));
}

struct FilterCase {
    const char* path;
    const char* name;
    const char* filter;
};

TEST_F(FormTest, SortEntriesFilterTheTableByWhatTheirCaptionsSay) {
    writeTable({{"a", 1, 1}});
    startForm();
    const FilterCase cases[] = {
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
    for (const FilterCase& c : cases) {
        TMenuItem* entry = entryAt(m_form->PopupMenu1, pathOf(c.path));
        ASSERT_NE(entry, nullptr) << c.path;
        EXPECT_EQ(entry->objectName(), QString::fromLatin1(c.name)) << c.path;
        entry->trigger();
        EXPECT_EQ(m_form->Table1.Filter(), c.filter) << c.path;
        EXPECT_TRUE(m_form->Table1.Filtered()) << c.path;
    }
    EXPECT_TRUE(m_boxes.errors.isEmpty()) << m_boxes.errors.join('\n').toStdString();
}

struct SetCase {
    const char* path;
    const char* name;
    const char* column;
    int value;
};

TEST_F(FormTest, SetEntriesStoreWhatTheirCaptionsSay) {
    writeTable({{"a", std::nullopt, std::nullopt}});
    startForm();
    const SetCase cases[] = {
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
    for (const SetCase& c : cases) {
        TMenuItem* entry = entryAt(m_form->PopupMenu1, pathOf(c.path));
        ASSERT_NE(entry, nullptr) << c.path;
        EXPECT_EQ(entry->objectName(), QString::fromLatin1(c.name)) << c.path;
        entry->trigger();
        EXPECT_EQ(storedInteger(1, c.column), c.value) << c.path;
    }
    EXPECT_TRUE(m_boxes.errors.isEmpty()) << m_boxes.errors.join('\n').toStdString();
    EXPECT_EQ(m_form->Table1.State(), kordemon::TDataSetState::dsBrowse);
}

struct BindingCase {
    const char* name;
    TNotifyEvent handler;
};

TEST_F(FormTest, PictureAndPaintEntriesAreBoundToTheirHandlers) {
    startForm();
    const BindingCase cases[] = {
        {"N194", &TForm1::DBImage2DblClick},
        {"N5", &TForm1::DBImage2DblClick},
        {"N195", &TForm1::N6Click},
        {"N6", &TForm1::N6Click},
        {"N196", &TForm1::N192Click},
        {"N192", &TForm1::N192Click},
        {"N197", &TForm1::N191Click},
        {"N191", &TForm1::N191Click},
        {"N3", &TForm1::N3Click},
        {"N78", &TForm1::N78Click},
    };
    for (const BindingCase& c : cases)
        EXPECT_TRUE(item(*m_form, c.name)->OnClick == c.handler) << c.name;

    int bound = 0;
    forEachEntry(m_form->PopupMenu1, [&](TMenuItem* entry) {
        bound += entry->OnClick != nullptr;
        if (entry->menu() != nullptr) {
            EXPECT_TRUE(entry->OnClick == nullptr) << captionOf(entry).toStdString();
        }
    });
    EXPECT_EQ(bound, 31);
}

TEST_F(FormTest, EntriesWithoutCommandChangeNothing) {
    writeTable({{"a", 2, 3}});
    startForm();
    forEachEntry(m_form->PopupMenu1, [&](TMenuItem* entry) {
        if (entry->OnClick == nullptr)
            entry->trigger();
    });
    EXPECT_TRUE(m_boxes.errors.isEmpty());
    EXPECT_TRUE(m_boxes.messages.isEmpty());
    EXPECT_EQ(m_form->Table1.State(), kordemon::TDataSetState::dsBrowse);
    EXPECT_FALSE(m_form->Table1.Filtered());
    EXPECT_EQ(storedInteger(1, "Level"), 2);
    EXPECT_EQ(storedInteger(1, "Pr"), 3);
}

} // namespace
