#include "DBNavigator.h"
#include "FormFixture.h"
#include "Unit1.h"

#include <QCoreApplication>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTimer>
#include <QToolButton>

#include <cstdlib>

namespace {

struct Place {
    const char* name;
    QRect geometry;
};

void expectPlaces(const TForm1& form, std::initializer_list<Place> places) {
    for (const Place& place : places) {
        const auto* widget = form.findChild<QWidget*>(QString::fromLatin1(place.name));
        ASSERT_NE(widget, nullptr) << place.name;
        EXPECT_EQ(widget->geometry(), place.geometry) << place.name;
    }
}

TEST_F(FormTest, ComponentsSitWhereTheDesignPutsThem) {
    startForm();
    m_form->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(m_form->size(), QSize(475, 523));
    EXPECT_EQ(m_form->pos(), QPoint(261, 117));
    expectPlaces(*m_form, {
                              {"CoolBar1", {0, 0, 475, 45}},
                              {"ToolBar1", {9, 0, 458, 41}},
                              {"ToolButton1", {0, 2, 73, 36}},
                              {"ToolButton2", {73, 2, 13, 36}},
                              {"ToolButton3", {86, 2, 60, 36}},
                              {"ToolButton4", {146, 2, 60, 36}},
                              {"ToolButton5", {206, 2, 60, 36}},
                              {"ToolButton6", {266, 2, 60, 36}},
                              {"ToolButton7", {326, 2, 60, 36}},
                              {"ToolButton8", {386, 2, 12, 36}},
                              {"ToolButton9", {398, 2, 60, 36}},
                              {"Panel1", {0, 45, 475, 434}},
                              {"GroupBox2", {1, 90, 473, 343}},
                              {"DBImage2", {2, 15, 469, 326}},
                              {"GroupBox1", {1, 1, 473, 89}},
                              {"DBMemo1", {2, 15, 469, 72}},
                              {"DBNavigator1", {0, 479, 475, 25}},
                              {"StatusBar1", {0, 504, 475, 19}},
                          });
    for (auto which :
         {TDBNavigator::Button::First, TDBNavigator::Button::Prior, TDBNavigator::Button::Next,
          TDBNavigator::Button::Last, TDBNavigator::Button::Refresh})
        EXPECT_EQ(m_form->DBNavigator1->button(which)->width(), 95);
}

TEST_F(FormTest, LargerWindowGivesAllExtraHeightToThePicture) {
    startForm();
    m_form->show();
    EXPECT_EQ(m_form->minimumSize(), QSize(475, 523));
    m_form->resize(800, 700);
    QCoreApplication::processEvents();
    expectPlaces(*m_form, {
                              {"CoolBar1", {0, 0, 800, 45}},
                              {"Panel1", {0, 45, 800, 611}},
                              {"GroupBox1", {1, 1, 798, 89}},
                              {"DBMemo1", {2, 15, 794, 72}},
                              {"GroupBox2", {1, 90, 798, 520}},
                              {"DBImage2", {2, 15, 794, 503}},
                              {"DBNavigator1", {0, 656, 800, 25}},
                              {"StatusBar1", {0, 681, 800, 19}},
                          });
    EXPECT_EQ(m_form->DBNavigator1->button(TDBNavigator::Button::Refresh)->geometry(),
              QRect(640, 0, 160, 25));
}

TEST_F(FormTest, WindowOpensInBrowseModeWithItsDesignSettings) {
    writeTable({{"a", 1, 1}});
    startForm();
    EXPECT_EQ(m_form->windowTitle(), QStringLiteral("ОРБЕН"));
    for (int size : {16, 24, 32, 48})
        EXPECT_EQ(m_form->windowIcon().pixmap(size).size(), QSize(size, size)) << size;
    EXPECT_FALSE(m_form->Panel1->isEnabled());
    EXPECT_FALSE(m_form->ToolButton4->isEnabled());
    EXPECT_FALSE(m_form->ToolButton6->isEnabled());
    const QList<QWidget*> enabledAtStart{m_form->ToolButton1, m_form->ToolButton3,
                                         m_form->ToolButton5, m_form->ToolButton7,
                                         m_form->ToolButton9, m_form->DBNavigator1};
    for (const QWidget* enabled : enabledAtStart)
        EXPECT_TRUE(enabled->isEnabled()) << enabled->objectName().toStdString();
    EXPECT_EQ(m_form->StatusBar1->text(), QStringLiteral("Количество задач: Х Уровень задачи: У"));
    EXPECT_TRUE(m_form->Timer1->isActive());
    EXPECT_EQ(m_form->Timer1->interval(), 1000);

    const QStringList captions{"Функции",  "Добавить", "Сохранить", "Изменить",
                               "Отменить", "Удалить",  "Выход"};
    const QList<QToolButton*> buttons{m_form->ToolButton1, m_form->ToolButton3, m_form->ToolButton4,
                                      m_form->ToolButton5, m_form->ToolButton6, m_form->ToolButton7,
                                      m_form->ToolButton9};
    const int images[] = {0, 1, 2, 3, 4, 5, 6};
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        EXPECT_EQ(buttons[i]->text(), captions[i]);
        EXPECT_EQ(buttons[i]->icon().cacheKey(), m_form->ImageList1[images[i]].cacheKey());
        EXPECT_EQ(buttons[i]->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    }
    EXPECT_EQ(m_form->ToolButton1->popupMode(), QToolButton::MenuButtonPopup);
    EXPECT_EQ(m_form->ToolButton1->menu(), m_form->PopupMenu1);

    EXPECT_EQ(m_form->GroupBox1->title(), QStringLiteral("Текст"));
    EXPECT_EQ(m_form->GroupBox2->title(), QStringLiteral("Изображение"));
    EXPECT_TRUE(m_form->GroupBox1->font().bold());
    EXPECT_TRUE(m_form->GroupBox2->font().bold());
    auto* memo = m_form->findChild<QPlainTextEdit*>(QStringLiteral("DBMemo1"));
    EXPECT_TRUE(memo->font().bold());
    EXPECT_EQ(memo->palette().color(QPalette::Text), QColor(0, 0, 128));
    EXPECT_EQ(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
}

TEST_F(FormTest, ModeFlagsSwitchTheSevenControls) {
    writeTable({{"a", 1, 1}});
    startForm();
    m_form->ToolButton5->click();
    EXPECT_TRUE(m_form->Panel1->isEnabled());
    EXPECT_TRUE(m_form->ToolButton4->isEnabled());
    EXPECT_TRUE(m_form->ToolButton6->isEnabled());
    EXPECT_FALSE(m_form->ToolButton3->isEnabled());
    EXPECT_FALSE(m_form->ToolButton5->isEnabled());
    EXPECT_FALSE(m_form->ToolButton7->isEnabled());
    EXPECT_FALSE(m_form->DBNavigator1->isEnabled());
    EXPECT_TRUE(m_form->ToolButton1->isEnabled());
    EXPECT_TRUE(m_form->ToolButton9->isEnabled());
    EXPECT_EQ(m_form->Table1.State(), kordemon::TDataSetState::dsEdit);
}

TEST_F(FormTest, MissingTableIsReportedOnceBeforeTheWindowShows) {
    startForm();
    ASSERT_EQ(m_boxes.errors.size(), 1);
    EXPECT_TRUE(m_boxes.errors[0].contains(QStringLiteral("Kvex.db")))
        << m_boxes.errors[0].toStdString();
    EXPECT_EQ(m_boxes.windowShownAtError, std::vector<bool>{false});
    EXPECT_FALSE(m_form->Table1.Active());
    EXPECT_EQ(m_form->TaskCount, 0);
    EXPECT_EQ(Form1, m_form.get());
    EXPECT_TRUE(m_form->Timer1->isActive());

    m_form->Timer1Timer();
    EXPECT_EQ(m_form->StatusBar1->text(),
              QStringLiteral("Количество задач: 0;  Уровень задачи: ;  Геометрия: 6 Класс; Время: "
                             "14:05:09"));
    EXPECT_EQ(m_boxes.errors.size(), 1);
}

TEST_F(FormTest, EmptyTableCountsZeroAndKeepsItAfterAdding) {
    writeTable({});
    startForm();
    EXPECT_TRUE(m_boxes.errors.isEmpty());
    EXPECT_EQ(m_form->TaskCount, 0);
    m_form->ToolButton3->click();
    m_form->ToolButton4->click();
    EXPECT_TRUE(m_boxes.errors.isEmpty()) << m_boxes.errors.join('\n').toStdString();
    EXPECT_EQ(storedInteger(1, "Pr"), 1);
    m_form->Timer1Timer();
    EXPECT_EQ(m_form->StatusBar1->text(),
              QStringLiteral("Количество задач: 0;  Уровень задачи: 0;  Геометрия: 7 Класс; Время: "
                             "14:05:09"));
}

TEST_F(FormTest, StatusLineFollowsTheCurrentRecordAndPendingValues) {
    writeTable({{"a", 4, 3}, {"b", 2, 7}, {"c", std::nullopt, 9}, {"d", 1, -1}});
    startForm();
    EXPECT_EQ(m_form->TaskCount, 4);
    const QStringList expected{
        "Количество задач: 4;  Уровень задачи: 4;  Геометрия: 9 Класс; Время: 14:05:09",
        "Количество задач: 4;  Уровень задачи: 2;  Алгебра: 8 Класс; Время: 14:05:09",
        "Количество задач: 4;  Уровень задачи: ;  Алгебра: 10 Класс; Время: 14:05:09",
        "Количество задач: 4;  Уровень задачи: 1;  Геометрия: 5 Класс; Время: 14:05:09",
    };
    for (const QString& line : expected) {
        m_form->Timer1Timer();
        EXPECT_EQ(m_form->StatusBar1->text(), line);
        m_form->DBNavigator1->button(TDBNavigator::Button::Next)->click();
    }

    m_form->ToolButton3->click();
    m_form->Timer1Timer();
    EXPECT_EQ(m_form->StatusBar1->text(),
              QStringLiteral("Количество задач: 4;  Уровень задачи: 0;  Геометрия: 7 Класс; Время: "
                             "14:05:09"));
    EXPECT_TRUE(m_boxes.errors.isEmpty()) << m_boxes.errors.join('\n').toStdString();
}

TEST_F(FormTest, HandlerErrorsGoToTheReportWithTheirFullStop) {
    writeTable({});
    startForm();
    m_form->ToolButton7->click();
    m_form->Table1.Close();
    m_form->ToolButton5->click();
    EXPECT_EQ(m_boxes.errors,
              QStringList({"Table1: Cannot perform this operation on an empty dataset.",
                           "Table1: Cannot perform this operation on a closed dataset."}));
}

TEST_F(FormTest, ExitClosesTheTableDroppingTheNewRecordThenTheWindow) {
    writeTable({{"a", 1, 1}});
    startForm();
    m_form->show();
    m_form->ToolButton3->click();
    m_form->ToolButton9->click();
    EXPECT_FALSE(m_form->Table1.Active());
    EXPECT_FALSE(m_form->isVisible());
    EXPECT_FALSE(storedInteger(2, "Pr").has_value());
    EXPECT_TRUE(m_boxes.errors.isEmpty());
}

// Root writes through chmod, so the folder is made read-only by a bind mount where permitted.
class ReadOnlyFormTest : public FormTest {
protected:
    void SetUp() override {
        writeTable({{"a", 1, 1}, {"b", 2, 2}});
        const std::string folder = m_folder.path().toStdString();
        const std::string mount = "mount --bind '" + folder + "' '" + folder +
                                  "' 2>/dev/null && mount -o remount,bind,ro '" + folder +
                                  "' 2>/dev/null";
        m_mounted = std::system(mount.c_str()) == 0;
        if (!m_mounted) {
            std::system(("umount '" + folder + "' 2>/dev/null").c_str());
            GTEST_SKIP() << "a read-only bind mount is not permitted here";
        }
    }
    void TearDown() override {
        m_form.reset();
        if (m_mounted)
            std::system(("umount '" + m_folder.path().toStdString() + "'").c_str());
    }
    bool m_mounted = false;
};

TEST_F(ReadOnlyFormTest, ReadOnlyTableOpensWithoutMessageAndCannotBeChanged) {
    startForm();
    EXPECT_TRUE(m_boxes.errors.isEmpty());
    EXPECT_TRUE(m_form->Table1.Active());
    EXPECT_EQ(m_form->TaskCount, 2);
    EXPECT_FALSE(m_form->DBNavigator1->button(TDBNavigator::Button::Refresh)->isEnabled());
    EXPECT_TRUE(m_form->DBNavigator1->button(TDBNavigator::Button::Next)->isEnabled());
    m_form->ToolButton5->click();
    EXPECT_EQ(m_boxes.errors, QStringList{"Table1: Cannot modify a read-only dataset."});
}

} // namespace
