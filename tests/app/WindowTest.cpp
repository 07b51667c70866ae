/*
 * Checks the form from the outside: where its components sit, what its controls show, how its mode
 * flags switch them, and what the status line and the error reports say. Geometry is compared with
 * fixed numbers at two sizes and with kordemon::formLayout at several, where onWindow turns a
 * widget's place in its parent into window coordinates. The toolbar tests look for each image
 * pixel by pixel in a grab of its button. A test that needs a table writes it before startForm;
 * otherwise the form starts without one and reports that. The last tests need no form and call the
 * size and placement functions directly.
 */
#include "app/DBImage.h"
#include "app/DBMemo.h"
#include "app/DBNavigator.h"
#include "app/FormLayout.h"
#include "app/Images.h"
#include "app/Unit1.h"
#include "tests/app/FormFixture.h"
#include "tests/support/NamedRows.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontInfo>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

// The window as it opens, its layout, its mode flags, status line and errors.
class WindowTest : public FormTest {};

// A component's object name and the rectangle expected for it, in the coordinates of its parent
// and not of the window.
struct Place {
    const char* name;
    QRect geometry;
};

void expectPlaces(const TForm1& form, std::initializer_list<Place> places) {
    for (const Place& place : places) {
        const auto* widget = form.findChild<QWidget*>(QString::fromLatin1(place.name));
        // A missing component ends the helper here, before the null pointer is used. The places
        // after it are then not checked, and the calling test itself goes on.
        ASSERT_NE(widget, nullptr) << place.name;
        EXPECT_EQ(widget->geometry(), place.geometry) << place.name;
    }
}

TEST_F(WindowTest, ComponentsSitWhereTheDesignPutsThem) {
    startForm();
    m_form->show();
    // Pending show, resize and layout events have to be handled before the geometry is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(m_form->size(), QSize(475, 523));
    EXPECT_EQ(m_form->pos(), QPoint(261, 117));
    // The numbers fit together: the bands add up to the window height, 45 + 434 + 25 + 19 = 523,
    // and the nine toolbar parts to the toolbar width, 73 + 13 + 5 * 60 + 12 + 60 = 458. A changed
    // width in the toolbar therefore moves the parts to its right too.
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
    // Five buttons share the navigator's width equally: 475 / 5 = 95.
    for (auto which :
         {TDBNavigator::Button::First, TDBNavigator::Button::Prior, TDBNavigator::Button::Next,
          TDBNavigator::Button::Last, TDBNavigator::Button::Refresh})
        EXPECT_EQ(named<TDBNavigator>(*m_form, "DBNavigator1")->button(which)->width(), 95);
}

TEST_F(WindowTest, LargerWindowGivesAllExtraHeightToThePicture) {
    startForm();
    m_form->show();
    EXPECT_EQ(m_form->minimumSize(), QSize(475, 523));
    m_form->resize(800, 700);
    QCoreApplication::processEvents();
    // The window grows by 700 - 523 = 177 pixels in height. Panel1 goes from 434 to 611, GroupBox2
    // from 343 to 520 and DBImage2 from 326 to 503, each by 177, while the text box stays at 89
    // and the bars keep their heights.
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
    // At a width of 800 each button gets 160 pixels, so the fifth one starts at 4 * 160 = 640.
    EXPECT_EQ(named<TDBNavigator>(*m_form, "DBNavigator1")
                  ->button(TDBNavigator::Button::Refresh)
                  ->geometry(),
              QRect(640, 0, 160, 25));
}

// Where a component shows: its rectangle in the window's coordinates.
QRect onWindow(const QWidget& widget) {
    return {widget.mapTo(widget.window(), QPoint(0, 0)), widget.size()};
}

// Gives null when no component has the name, so callers check the result before using it.
QWidget* component(const TForm1& form, const char* name) {
    return form.findChild<QWidget*>(QString::fromLatin1(name));
}

// The layout table's rectangles, each in its parent's coordinates, by component name.
std::vector<std::pair<const char*, QRect>> layoutTable(QSize client) {
    const kordemon::FormLayout layout = kordemon::formLayout(client);
    return {{"CoolBar1", layout.coolBar},    {"ToolBar1", layout.toolBar},
            {"Panel1", layout.panel},        {"GroupBox1", layout.groupBox1},
            {"DBMemo1", layout.dbMemo},      {"GroupBox2", layout.groupBox2},
            {"DBImage2", layout.dbImage},    {"DBNavigator1", layout.navigator},
            {"StatusBar1", layout.statusBar}};
}

struct WindowSize {
    const char* name;
    QSize size;
};

// gtest prints the parameter of a failed test; without this overload it would show the bytes of
// the struct.
void PrintTo(const WindowSize& size, std::ostream* out) {
    *out << size.name;
}

// Adds the size parameter to the fixture of the plain window tests, so that startForm and the form
// are available here too.
class WindowLayoutTest : public WindowTest, public ::testing::WithParamInterface<WindowSize> {};

// At any size every component shows where the layout table puts it, the bars and the panel
// fill the window from top to bottom without a gap, and the two views fill the panel.
TEST_P(WindowLayoutTest, ComponentsShowWhereTheLayoutTablePutsThem) {
    startForm();
    m_form->show();
    m_form->resize(GetParam().size);
    QCoreApplication::processEvents();
    // The expected places follow from the window's real size. If the window did not take the
    // requested one, the test would check some other size than its name says, so it stops here.
    ASSERT_EQ(m_form->size(), GetParam().size);
    const QRect window(QPoint(0, 0), m_form->size());
    for (const auto& [name, place] : layoutTable(m_form->size())) {
        const QWidget* widget = component(*m_form, name);
        ASSERT_NE(widget, nullptr) << name;
        EXPECT_EQ(widget->geometry(), place) << name;
        EXPECT_TRUE(widget->isVisible()) << name;
        // Its geometry alone does not show that a component can be seen: a place that is right
        // within its parent could still reach beyond the window.
        EXPECT_TRUE(window.contains(onWindow(*widget))) << name;
    }

    const QRect coolBar = onWindow(*named<QFrame>(*m_form, "CoolBar1"));
    const QRect panel = onWindow(*named<QFrame>(*m_form, "Panel1"));
    const QRect navigator = onWindow(*named<TDBNavigator>(*m_form, "DBNavigator1"));
    const QRect status = onWindow(*named<QLabel>(*m_form, "StatusBar1"));
    for (const QRect& band : {coolBar, panel, navigator, status})
        EXPECT_EQ(band.width(), window.width());
    // QRect::bottom() is the last row inside the rectangle, so a band without a gap starts at
    // bottom() + 1. At the design size CoolBar1 covers rows 0 to 44 and Panel1 starts at 45.
    EXPECT_EQ(coolBar.top(), 0);
    EXPECT_EQ(panel.top(), coolBar.bottom() + 1);
    EXPECT_EQ(navigator.top(), panel.bottom() + 1);
    EXPECT_EQ(status.top(), navigator.bottom() + 1);
    EXPECT_EQ(status.bottom(), window.bottom());

    const QRect text = onWindow(*named<QGroupBox>(*m_form, "GroupBox1"));
    const QRect picture = onWindow(*named<QGroupBox>(*m_form, "GroupBox2"));
    EXPECT_EQ(text.height(), 89) << "the text box keeps its height";
    EXPECT_EQ(picture.top(), text.bottom() + 1);
    // One row at the bottom stays free for the panel's edge. At the design size the panel ends at
    // row 45 + 434 - 1 = 478 and the picture box at 45 + 90 + 343 - 1 = 477.
    EXPECT_EQ(picture.bottom(), panel.bottom() - 1) << "the picture box takes the rest";
    EXPECT_TRUE(text.contains(onWindow(*named<TDBMemo>(*m_form, "DBMemo1"))));
    EXPECT_TRUE(picture.contains(onWindow(*named<TDBImage>(*m_form, "DBImage2"))));
}

INSTANTIATE_TEST_SUITE_P(Sizes, WindowLayoutTest,
                         ::testing::Values(WindowSize{"Design", {475, 523}},
                                           WindowSize{"Larger", {800, 700}},
                                           WindowSize{"Taller", {475, 900}},
                                           WindowSize{"Wider", {1000, 523}}),
                         kordemon::testing::RowName());

// The pixels of `image` that `drawn` shows exactly, with the top-left corner of `image` at `at`;
// edge pixels that blend with the background are left out.
bool showsAt(const QImage& drawn, const QImage& image, QPoint at) {
    int compared = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            // Only fully opaque pixels keep their exact colour when drawn over the button's
            // background.
            if (qAlpha(pixel) != 255)
                continue;
            // The caller has to choose `at` so that the whole image lies inside `drawn`; the loop
            // limits in findImage see to that.
            if (drawn.pixel(at.x() + x, at.y() + y) != pixel)
                return false;
            ++compared;
        }
    // An image without a single opaque pixel would otherwise match at any position.
    return compared > 0;
}

// Where `image` shows in `drawn`, if it does.
std::optional<QPoint> findImage(const QImage& drawn, const QImage& image) {
    // The limits include the position where the image touches the right or bottom edge. An image
    // larger than `drawn` leaves no position to try, so the result is empty. Otherwise the first
    // match counts, searching row by row from the top and each row from the left.
    for (int y = 0; y + image.height() <= drawn.height(); ++y)
        for (int x = 0; x + image.width() <= drawn.width(); ++x)
            if (showsAt(drawn, image, {x, y}))
                return QPoint(x, y);
    return std::nullopt;
}

// One row per button: the name printed for the test, the widget's object name, and what the button
// must show. enabledAtStart applies to a window just opened on a table with a record, before any
// edit.
struct ToolbarButton {
    const char* name;
    const char* objectName;
    const char* caption;
    kordemon::ImageIndex image;
    bool enabledAtStart;
};

void PrintTo(const ToolbarButton& button, std::ostream* out) {
    *out << button.name;
}

// ToolButton2 and ToolButton8 are missing from this list because they are separators, QFrame
// widgets without caption or image.
const ToolbarButton toolbarButtons[] = {
    {"Functions", "ToolButton1", "Функции", kordemon::functionsImage, true},
    {"Add", "ToolButton3", "Добавить", kordemon::addImage, true},
    {"Save", "ToolButton4", "Сохранить", kordemon::saveImage, false},
    {"Change", "ToolButton5", "Изменить", kordemon::changeImage, true},
    {"Abandon", "ToolButton6", "Отменить", kordemon::abandonImage, false},
    {"Delete", "ToolButton7", "Удалить", kordemon::deleteImage, true},
    {"Exit", "ToolButton9", "Выход", kordemon::exitImage, true},
};

class ToolbarButtonTest : public WindowTest, public ::testing::WithParamInterface<ToolbarButton> {};

// What the user sees of each button: its caption, and its image drawn centred above it,
// greyed while the button is disabled.
TEST_P(ToolbarButtonTest, ShowsItsCaptionUnderItsImage) {
    writeTable({{"a", 1, 1}});
    startForm();
    m_form->show();
    QCoreApplication::processEvents();
    const ToolbarButton& row = GetParam();
    QToolButton* button = named<QToolButton>(*m_form, row.objectName);
    EXPECT_EQ(button->text(), QString::fromUtf8(row.caption));
    EXPECT_TRUE(button->isVisible());
    EXPECT_EQ(button->isEnabled(), row.enabledAtStart);

    // The icon is asked for the same mode the button draws with, since a disabled button shows a
    // greyed version that would not match the normal one.
    const QIcon::Mode mode = button->isEnabled() ? QIcon::Normal : QIcon::Disabled;
    const QImage image = m_form->ImageList1[row.image].pixmap(QSize(16, 16), mode).toImage();
    // Both images are brought to the same pixel format, so that equal colours compare as equal
    // values.
    const QImage drawn = button->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const std::optional<QPoint> at = findImage(drawn, image.convertToFormat(QImage::Format_ARGB32));
    ASSERT_TRUE(at.has_value()) << "the button does not show its image";
    // A split button centres its image in the part left of the arrow. With an arrow of 13 pixels,
    // for example, the 73 pixel wide button has its centre at (73 - 13) / 2 = 30, so a 16 pixel
    // image belongs at x = 22. One pixel of difference is allowed for rounding.
    const int arrow = button->popupMode() == QToolButton::MenuButtonPopup
                          ? button->style()->pixelMetric(QStyle::PM_MenuButtonIndicator)
                          : 0;
    EXPECT_LE(std::abs(at->x() + image.width() / 2 - (button->width() - arrow) / 2), 1)
        << "centred left of the drop-down arrow, if any";
    EXPECT_LE(at->y() + image.height() + button->fontMetrics().height(), button->height())
        << "room for the caption under the image";
}

INSTANTIATE_TEST_SUITE_P(Toolbar, ToolbarButtonTest, ::testing::ValuesIn(toolbarButtons),
                         kordemon::testing::RowName());

TEST_F(WindowTest, ToolbarButtonsSitSideBySideInTheToolBarWithTwoSeparators) {
    startForm();
    m_form->show();
    QCoreApplication::processEvents();
    const QRect toolBar = onWindow(*named<QWidget>(*m_form, "ToolBar1"));
    // Listed from left to right with both separators included, because each place is compared with
    // that of the part before it.
    const QList<QWidget*> inOrder{
        named<QToolButton>(*m_form, "ToolButton1"), named<QFrame>(*m_form, "ToolButton2"),
        named<QToolButton>(*m_form, "ToolButton3"), named<QToolButton>(*m_form, "ToolButton4"),
        named<QToolButton>(*m_form, "ToolButton5"), named<QToolButton>(*m_form, "ToolButton6"),
        named<QToolButton>(*m_form, "ToolButton7"), named<QFrame>(*m_form, "ToolButton8"),
        named<QToolButton>(*m_form, "ToolButton9")};
    for (qsizetype i = 0; i < inOrder.size(); ++i) {
        const QRect place = onWindow(*inOrder[i]);
        EXPECT_TRUE(inOrder[i]->isVisible()) << i;
        EXPECT_TRUE(toolBar.contains(place)) << i;
        if (i > 0) {
            // right() is the last column inside the rectangle, so two parts touch when the next
            // one starts one column further.
            EXPECT_EQ(place.left(), onWindow(*inOrder[i - 1]).right() + 1) << i;
        }
    }
    for (const QFrame* separator :
         {named<QFrame>(*m_form, "ToolButton2"), named<QFrame>(*m_form, "ToolButton8")})
        EXPECT_EQ(separator->frameShape(), QFrame::VLine);
}

// The functions button is split: its arrow drops down the functions menu, whole at its first
// opening, which is when its entries are made.
TEST_F(WindowTest, FunctionsButtonDropsDownTheFunctionsMenu) {
    startForm();
    m_form->show();
    EXPECT_EQ(named<QToolButton>(*m_form, "ToolButton1")->popupMode(),
              QToolButton::MenuButtonPopup);
    QMenu* menu = named<QMenu>(*m_form, "PopupMenu1");
    bool shown = false;
    qsizetype entries = 0;
    bool entriesInside = true;
    // The lambda runs while showMenu() below is still waiting for the menu to close, so the
    // captured locals are alive. It also has to close the menu itself, or showMenu() would not
    // return.
    QTimer::singleShot(50, menu, [menu, &shown, &entries, &entriesInside] {
        shown = menu->isVisible();
        entries = menu->actions().size();
        for (QAction* action : menu->actions())
            entriesInside = entriesInside && menu->rect().contains(menu->actionGeometry(action));
        menu->close();
    });
    named<QToolButton>(*m_form, "ToolButton1")->showMenu();
    EXPECT_TRUE(shown);
    // The count also guards the check after it: entriesInside starts as true and would stay so for
    // a menu without entries.
    EXPECT_EQ(entries, 5);
    EXPECT_TRUE(entriesInside) << "the menu is sized for the entries made as it opened";
}

TEST_F(WindowTest, WindowOpensInBrowseModeWithItsTitleIconAndStatusLine) {
    writeTable({{"a", 1, 1}});
    startForm();
    EXPECT_EQ(m_form->windowTitle(), QStringLiteral("ОРБЕН"));
    // QIcon may return a smaller pixmap than asked for but does not enlarge one, so an exact match
    // shows that the icon has a picture large enough for each size.
    for (int size : {16, 24, 32, 48})
        EXPECT_EQ(m_form->windowIcon().pixmap(size).size(), QSize(size, size)) << size;
    EXPECT_FALSE(named<QFrame>(*m_form, "Panel1")->isEnabled());
    EXPECT_TRUE(named<TDBNavigator>(*m_form, "DBNavigator1")->isEnabled());
    // Timer1 first fires after a second and the test has not waited for that, so the line still
    // shows the text it starts with.
    EXPECT_EQ(named<QLabel>(*m_form, "StatusBar1")->text(),
              QStringLiteral("Количество задач: Х Уровень задачи: У"));
    EXPECT_TRUE(named<QTimer>(*m_form, "Timer1")->isActive());
    EXPECT_EQ(named<QTimer>(*m_form, "Timer1")->interval(), 1000);
}

// The window resolves its font once, by its own look at the installed families: every control
// still shows the family Qt itself takes for the design list, in 8 points.
TEST_F(WindowTest, ControlsShowTheFamilyQtTakesForTheDesignFonts) {
    startForm();
    // This font names the design families in order of preference. QFontInfo then tells which
    // installed family Qt really uses for it, so the test holds on machines with different fonts.
    QFont design;
    design.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                        QStringLiteral("Arial"), QStringLiteral("Liberation Sans"),
                        QStringLiteral("DejaVu Sans Condensed")});
    design.setStyleHint(QFont::SansSerif);
    design.setPointSize(8);
    const QString family = QFontInfo(design).family();
    EXPECT_EQ(QFontInfo(m_form->font()).family(), family);
    for (const char* name :
         {"ToolButton1", "StatusBar1", "GroupBox1", "GroupBox2", "DBMemo1", "DBNavigator1"}) {
        const QWidget* control = named<QWidget>(*m_form, name);
        EXPECT_EQ(QFontInfo(control->font()).family(), family)
            << control->objectName().toStdString();
        EXPECT_EQ(control->font().pointSize(), 8) << control->objectName().toStdString();
    }
}

TEST_F(WindowTest, BoxesAreTitledInBoldAndTheTextIsBoldNavyWrappedWithAScrollBar) {
    startForm();
    EXPECT_EQ(named<QGroupBox>(*m_form, "GroupBox1")->title(), QStringLiteral("Текст"));
    EXPECT_EQ(named<QGroupBox>(*m_form, "GroupBox2")->title(), QStringLiteral("Изображение"));
    EXPECT_TRUE(named<QGroupBox>(*m_form, "GroupBox1")->font().bold());
    EXPECT_TRUE(named<QGroupBox>(*m_form, "GroupBox2")->font().bold());
    auto* memo = m_form->findChild<QPlainTextEdit*>(QStringLiteral("DBMemo1"));
    ASSERT_NE(memo, nullptr);
    EXPECT_TRUE(memo->font().bold());
    // The colour is navy: no red, no green and half of blue.
    EXPECT_EQ(memo->palette().color(QPalette::Text), QColor(0, 0, 128));
    EXPECT_EQ(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
}

TEST_F(WindowTest, ModeFlagsSwitchTheSevenControls) {
    writeTable({{"a", 1, 1}});
    startForm();
    // The seven controls are Panel1, the navigator and ToolButton3 to ToolButton7. Entering edit
    // mode turns on the panel, save and abandon, and turns off the other four; the functions and
    // exit buttons stay enabled in either mode.
    named<QToolButton>(*m_form, "ToolButton5")->click();
    EXPECT_TRUE(named<QFrame>(*m_form, "Panel1")->isEnabled());
    EXPECT_TRUE(named<QToolButton>(*m_form, "ToolButton4")->isEnabled());
    EXPECT_TRUE(named<QToolButton>(*m_form, "ToolButton6")->isEnabled());
    EXPECT_FALSE(named<QToolButton>(*m_form, "ToolButton3")->isEnabled());
    EXPECT_FALSE(named<QToolButton>(*m_form, "ToolButton5")->isEnabled());
    EXPECT_FALSE(named<QToolButton>(*m_form, "ToolButton7")->isEnabled());
    EXPECT_FALSE(named<TDBNavigator>(*m_form, "DBNavigator1")->isEnabled());
    EXPECT_TRUE(named<QToolButton>(*m_form, "ToolButton1")->isEnabled());
    EXPECT_TRUE(named<QToolButton>(*m_form, "ToolButton9")->isEnabled());
    EXPECT_EQ(m_form->Table1.State(), kordemon::TDataSetState::dsEdit);
}

TEST_F(WindowTest, MissingTableIsReportedOnceBeforeTheWindowShows) {
    // No table is written before the start, so opening it fails while the window is still being
    // set up.
    startForm();
    ASSERT_EQ(m_boxes.errors.size(), 1);
    EXPECT_TRUE(m_boxes.errors[0].contains(QStringLiteral("Kvex.db")))
        << m_boxes.errors[0].toStdString();
    EXPECT_EQ(m_boxes.windowShownAtError, std::vector<bool>{false});
    EXPECT_FALSE(m_form->Table1.Active());
    EXPECT_EQ(m_form->TaskCount, 0);
    EXPECT_EQ(Form1, m_form.get());
    EXPECT_TRUE(named<QTimer>(*m_form, "Timer1")->isActive());

    // The handler is called directly, which spares the test a wait of one second. Without an open
    // table the count is 0 and the level stays blank, and the line is still filled in without
    // another error.
    m_form->Timer1Timer();
    EXPECT_EQ(named<QLabel>(*m_form, "StatusBar1")->text(),
              QStringLiteral("Количество задач: 0;  Уровень задачи: ;  Геометрия: 6 Класс; Время: "
                             "14:05:09"));
    EXPECT_EQ(m_boxes.errors.size(), 1);
}

TEST_F(WindowTest, EmptyTableCountsZeroAndKeepsItAfterAdding) {
    writeTable({});
    startForm();
    EXPECT_TRUE(m_boxes.errors.isEmpty());
    EXPECT_EQ(m_form->TaskCount, 0);
    // The new record is saved, as the stored value below shows, but TaskCount is not raised by it.
    // The status line therefore still reports 0 tasks next to the level and class of the new
    // record.
    named<QToolButton>(*m_form, "ToolButton3")->click();
    named<QToolButton>(*m_form, "ToolButton4")->click();
    EXPECT_TRUE(m_boxes.errors.isEmpty()) << m_boxes.errors.join('\n').toStdString();
    EXPECT_EQ(storedInteger(1, "Pr"), 1);
    m_form->Timer1Timer();
    EXPECT_EQ(named<QLabel>(*m_form, "StatusBar1")->text(),
              QStringLiteral("Количество задач: 0;  Уровень задачи: 0;  Геометрия: 7 Класс; Время: "
                             "14:05:09"));
}

TEST_F(WindowTest, StatusLineFollowsTheCurrentRecordAndPendingValues) {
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
        EXPECT_EQ(named<QLabel>(*m_form, "StatusBar1")->text(), line);
        // On the last record Next is disabled, so the fourth click does nothing and the form stays
        // on that record.
        named<TDBNavigator>(*m_form, "DBNavigator1")->button(TDBNavigator::Button::Next)->click();
    }

    // The added record is not saved yet. The line already shows its starting values, level 0 and
    // class 7, while the count stays at 4.
    named<QToolButton>(*m_form, "ToolButton3")->click();
    m_form->Timer1Timer();
    EXPECT_EQ(named<QLabel>(*m_form, "StatusBar1")->text(),
              QStringLiteral("Количество задач: 4;  Уровень задачи: 0;  Геометрия: 7 Класс; Время: "
                             "14:05:09"));
    EXPECT_TRUE(m_boxes.errors.isEmpty()) << m_boxes.errors.join('\n').toStdString();
}

TEST_F(WindowTest, HandlerErrorsGoToTheReportWithTheirFullStop) {
    writeTable({});
    startForm();
    // Two failures follow each other: deleting from an open table without records, then changing a
    // closed one. The handlers must report each once, in this order and with the dataset's own
    // wording.
    named<QToolButton>(*m_form, "ToolButton7")->click();
    m_form->Table1.Close();
    named<QToolButton>(*m_form, "ToolButton5")->click();
    EXPECT_EQ(m_boxes.errors,
              QStringList({"Table1: Cannot perform this operation on an empty dataset.",
                           "Table1: Cannot perform this operation on a closed dataset."}));
}

TEST_F(WindowTest, ExitClosesTheTableDroppingTheNewRecordThenTheWindow) {
    writeTable({{"a", 1, 1}});
    startForm();
    m_form->show();
    // The added record is left unsaved. Exit has to drop it without a message, so that a second
    // record is not found in the table afterwards.
    named<QToolButton>(*m_form, "ToolButton3")->click();
    named<QToolButton>(*m_form, "ToolButton9")->click();
    EXPECT_FALSE(m_form->Table1.Active());
    EXPECT_FALSE(m_form->isVisible());
    EXPECT_FALSE(storedInteger(2, "Pr").has_value());
    EXPECT_TRUE(m_boxes.errors.isEmpty());
}

// Root writes through chmod, so the folder is made read-only by a bind mount where permitted.
class ReadOnlyWindowTest : public WindowTest {
protected:
    void SetUp() override {
        // The table has to be written before the mount, since the folder accepts no files
        // afterwards.
        writeTable({{"a", 1, 1}, {"b", 2, 2}});
        const std::string folder = m_folder.path().toStdString();
        // The first command mounts the folder onto itself, and the second makes just that mount
        // read-only, so the rest of the file system stays writable. The single quotes keep the
        // path one shell word.
        const std::string mount = "mount --bind '" + folder + "' '" + folder +
                                  "' 2>/dev/null && mount -o remount,bind,ro '" + folder +
                                  "' 2>/dev/null";
        m_mounted = std::system(mount.c_str()) == 0;
        if (!m_mounted) {
            // The first command may have succeeded and the second failed, which would leave a
            // mount behind. If neither worked, umount merely fails and its message is discarded.
            std::system(("umount '" + folder + "' 2>/dev/null").c_str());
            GTEST_SKIP() << "a read-only bind mount is not permitted here";
        }
    }
    void TearDown() override {
        // The form goes first because it may still have the table open, and a mount with open
        // files cannot be unmounted. TearDown also runs after a skipped SetUp, where m_mounted is
        // false and there is nothing to undo.
        m_form.reset();
        if (m_mounted)
            std::system(("umount '" + m_folder.path().toStdString() + "'").c_str());
    }
    bool m_mounted = false;
};

TEST_F(ReadOnlyWindowTest, ReadOnlyTableOpensWithoutMessageAndCannotBeChanged) {
    startForm();
    EXPECT_TRUE(m_boxes.errors.isEmpty());
    EXPECT_TRUE(m_form->Table1.Active());
    EXPECT_EQ(m_form->TaskCount, 2);
    // On a read-only table refresh is off although moving between records still works. Opening it
    // gives no message; only the attempt to change a record does.
    EXPECT_FALSE(named<TDBNavigator>(*m_form, "DBNavigator1")
                     ->button(TDBNavigator::Button::Refresh)
                     ->isEnabled());
    EXPECT_TRUE(named<TDBNavigator>(*m_form, "DBNavigator1")
                    ->button(TDBNavigator::Button::Next)
                    ->isEnabled());
    named<QToolButton>(*m_form, "ToolButton5")->click();
    EXPECT_EQ(m_boxes.errors, QStringList{"Table1: Cannot modify a read-only dataset."});
}

} // namespace

struct ScreenRoom {
    const char* name;
    QSize room;   // the free area below the title bar
    QSize window; // the window's first and smallest size there
};

void PrintTo(const ScreenRoom& given, std::ostream* out) {
    *out << given.name;
}

class FittedWindowSize : public ::testing::TestWithParam<ScreenRoom> {};

// Width and height are fitted separately, each being the smaller of the design and the room. A
// room of 910 x 482 keeps the design width of 475 but cuts the height from 523 to 482.
TEST_P(FittedWindowSize, IsTheDesignWhereItFitsAndTheRoomWhereNot) {
    EXPECT_EQ(kordemon::fittedClientSize(GetParam().room), GetParam().window);
}

INSTANTIATE_TEST_SUITE_P(Screens, FittedWindowSize,
                         ::testing::Values(ScreenRoom{"Roomy", {1280, 1000}, {475, 523}},
                                           ScreenRoom{"Exact", {475, 523}, {475, 523}},
                                           ScreenRoom{"LaptopAt150Percent", {910, 482}, {475, 482}},
                                           ScreenRoom{"NarrowAndLow", {400, 300}, {400, 300}}),
                         kordemon::testing::RowName());

TEST(FittedWindowPlace, MovesOnlyAsFarAsTheFrameNeedsToStayOnTheFreeArea) {
    // A frame that fits stays put: 78 + 300 = 378 is within 512. One of height 512 has to move up
    // to 0, and one of width 475 placed at x = 800 moves left to 910 - 475 = 435. In each case the
    // other coordinate is unchanged.
    const QRect screen(0, 0, 910, 512);
    EXPECT_EQ(kordemon::fittedPlace({174, 78}, {475, 300}, screen), QPoint(174, 78));
    EXPECT_EQ(kordemon::fittedPlace({174, 78}, {475, 512}, screen), QPoint(174, 0));
    EXPECT_EQ(kordemon::fittedPlace({800, 78}, {475, 400}, screen), QPoint(435, 78));
    // The free area need not start at 0. Here it begins at row 30, so a frame asked for at 10
    // moves down to 30.
    const QRect belowAPanel(0, 30, 910, 482);
    EXPECT_EQ(kordemon::fittedPlace({174, 10}, {475, 400}, belowAPanel), QPoint(174, 30));
}
