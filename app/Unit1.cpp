#include "app/Unit1.h"

#include "app/AccessKeys.h"
#include "app/Accessibility.h"
#include "app/Clock.h"
#include "app/DBImage.h"
#include "app/DBMemo.h"
#include "app/DBNavigator.h"
#include "app/Draft.h"
#include "app/ErrorReport.h"
#include "app/FormLayout.h"
#include "app/Images.h"
#include "app/MenuTable.h"
#include "app/StatusLine.h"
#include "app/UiTexts.h"
#include "commands/Commands.h"
#include "commands/SubjectCodes.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

#include <array>
#include <exception>

TForm1* Form1 = nullptr;

namespace {

constexpr QPoint designPlace{261, 117};
constexpr int timerIntervalMs = 1000;
const QColor navy{0, 0, 128};

// The design place counts screen pixels; Qt places a window in device-independent pixels, which
// it scales on a screen of more than 96 dpi. The size is meant to scale, the place is not.
QPoint inScreenPixels(QPoint place, const QScreen* screen) {
    const qreal ratio = screen != nullptr ? screen->devicePixelRatio() : 1.0;
    return (QPointF(place) / ratio).toPoint();
}

// What the window manager's title bar takes above the client area, as far as Qt can tell before
// the window is shown.
int titleBarAllowance(const QWidget& window) {
    return window.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &window);
}

QFont designFont() {
    QFont font;
    // Where the design font is missing, the narrowest look-alike keeps the captions whole.
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                      QStringLiteral("Arial"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("DejaVu Sans Condensed")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    return font;
}

// Qt takes the first family of a list that it has by that name, and only where it has none the
// fallbacks fontconfig gives for the first.
QString familyOf(const QFont& font) {
    const QStringList installed = QFontDatabase::families();
    for (const QString& family : font.families()) {
        for (const QString& entry : installed) {
            // A family of several foundries is listed once per foundry, as "Name [Foundry]".
            if (entry.section(QStringLiteral(" ["), 0, 0).compare(family, Qt::CaseInsensitive) == 0)
                return family;
        }
    }
    return QFontInfo(font).family();
}

// Qt walks a list of families anew for each font made from it (the bold one, each widget's), and
// asks fontconfig for the fallbacks of every family it misses on the way: the family it settles
// on is found once, and the window's fonts name that one alone.
QFont windowFont() {
    QFont font = designFont();
    font.setFamily(familyOf(font));
    return font;
}

QFont boldFont(const QFont& font) {
    QFont bold = font;
    bold.setBold(true);
    return bold;
}

// A disabled panel keeps its contents' normal look; it only stops their input.
void keepLookWhenDisabled(QWidget& widget) {
    QPalette palette = widget.palette();
    for (int role = 0; role < QPalette::NColorRoles; ++role) {
        const auto colorRole = static_cast<QPalette::ColorRole>(role);
        palette.setColor(QPalette::Disabled, colorRole, palette.color(QPalette::Active, colorRole));
    }
    widget.setPalette(palette);
}

// Enabling a running timer again would restart its count.
void setTimerEnabled(QTimer& timer, bool enabled) {
    if (enabled && !timer.isActive())
        timer.start();
    else if (!enabled)
        timer.stop();
}

QToolButton* toolButton(QWidget* toolBar, int number, const QString& caption, const QIcon& image) {
    auto* button = new QToolButton(toolBar);
    button->setObjectName(QStringLiteral("ToolButton%1").arg(number));
    button->setText(caption);
    button->setIcon(image);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setGeometry(kordemon::toolBarItemPlace(number));
    return button;
}

QFrame* separator(QWidget* toolBar, int number) {
    auto* line = new QFrame(toolBar);
    line->setObjectName(QStringLiteral("ToolButton%1").arg(number));
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setGeometry(kordemon::toolBarItemPlace(number));
    return line;
}

// The font before the caption, as the box measures its caption with each font it is given.
QGroupBox* groupBox(QWidget* panel, const char* name, const QString& caption, const QFont& font) {
    auto* box = new QGroupBox(panel);
    box->setObjectName(QString::fromLatin1(name));
    box->setFont(font);
    box->setTitle(caption);
    return box;
}

// X11 sends a button no leave event for a pointer that left it while its menu held the pointer,
// so the button would keep its raised look until the pointer crossed it again.
void forgetHoverUnlessPointed(QToolButton& button) {
    if (!button.underMouse() || button.rect().contains(button.mapFromGlobal(QCursor::pos())))
        return;
    button.setAttribute(Qt::WA_UnderMouse, false);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&button, &leave);
}

QStringList captionsOf(const std::vector<kordemon::MenuEntry>& entries) {
    QStringList captions;
    for (const kordemon::MenuEntry& entry : entries)
        captions.append(entry.caption);
    return captions;
}

} // namespace

TForm1::TForm1(kordemon::MessageBoxes& boxes, kordemon::Clock& clock, TForm1Seams seams)
    : Table1ID(Table1.ID())
    , Table1Kvex(Table1.Kvex())
    , Table1Level(Table1.Level())
    , Table1Dec(Table1.Dec())
    , Table1Pr(Table1.Pr())
    , ImageList1(kordemon::makeImageList())
    , OpenPictureDialog1(this)
    , m_boxes(boxes)
    , m_clock(clock)
    , m_processHost(seams.processHost != nullptr ? *seams.processHost : m_systemProcessHost)
    , m_plainMessage(boxes)
    , m_draft(Table1, [this] {
        DBMemo1->handOverEdits();
        DBImage2->handOverEdits();
    }) {
    Form1 = this;
    kordemon::installAccessibleRoles();
    setWindowTitle(kordemon::ui::formCaption);
    // The program's start gives the application this icon before the window, for the message
    // boxes too, and a window without an icon of its own shows the application's: it is drawn
    // once. A window made without that start draws its own.
    if (QGuiApplication::windowIcon().isNull())
        setWindowIcon(kordemon::applicationIcon());
    setFont(windowFont());
    placeOnScreen();

    createToolBar();
    createPanel();
    DBNavigator1 = new TDBNavigator(Table1, m_boxes, this);
    DBNavigator1->setObjectName(QStringLiteral("DBNavigator1"));
    StatusBar1 = new kordemon::StatusBarLabel(kordemon::ui::statusStart, this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setTextFormat(Qt::PlainText);
    StatusBar1->setFrameShape(QFrame::Panel);
    StatusBar1->setFrameShadow(QFrame::Sunken);
    createMenus();
    placeComponents();

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(timerIntervalMs);
    connect(Timer1, &QTimer::timeout, this, [this] { run(&TForm1::Timer1Timer); });
    Timer1->start();

    run(&TForm1::FormCreate);
#if QT_CONFIG(sessionmanager)
    // The session manager asks before a logout; the logout itself is never refused.
    connect(qGuiApp, &QGuiApplication::commitDataRequest, this, &TForm1::keepDraftAtEnd);
#endif
}

// The data-bound views leave the table before it closes.
TForm1::~TForm1() {
    delete Panel1;
    delete DBNavigator1;
    if (Form1 == this)
        Form1 = nullptr;
}

// At the design size and place where the screen has room for them. Dragging cannot shrink the
// window below that size; maximize still works.
void TForm1::placeOnScreen() {
    QSize size = kordemon::designClientSize;
    QPoint place = inScreenPixels(designPlace, screen());
    if (const QScreen* shown = screen()) {
        const QRect available = shown->availableGeometry();
        const QSize titleBar(0, titleBarAllowance(*this));
        size = kordemon::fittedClientSize(available.size() - titleBar);
        place = kordemon::fittedPlace(place, size + titleBar, available);
    }
    setMinimumSize(size);
    resize(size);
    move(place);
}

void TForm1::createToolBar() {
    CoolBar1 = new QFrame(this);
    CoolBar1->setObjectName(QStringLiteral("CoolBar1"));
    CoolBar1->setFrameShape(QFrame::StyledPanel);
    CoolBar1->setFrameShadow(QFrame::Raised);
    ToolBar1 = new QWidget(CoolBar1);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));

    using namespace kordemon::ui;
    ToolButton1 = toolButton(ToolBar1, 1, functionsButton, ImageList1[kordemon::functionsImage]);
    ToolButton1->setPopupMode(QToolButton::MenuButtonPopup);
    ToolButton2 = separator(ToolBar1, 2);
    ToolButton3 = toolButton(ToolBar1, 3, addButton, ImageList1[kordemon::addImage]);
    ToolButton4 = toolButton(ToolBar1, 4, saveButton, ImageList1[kordemon::saveImage]);
    ToolButton5 = toolButton(ToolBar1, 5, changeButton, ImageList1[kordemon::changeImage]);
    ToolButton6 = toolButton(ToolBar1, 6, abandonButton, ImageList1[kordemon::abandonImage]);
    ToolButton7 = toolButton(ToolBar1, 7, deleteButton, ImageList1[kordemon::deleteImage]);
    ToolButton8 = separator(ToolBar1, 8);
    ToolButton9 = toolButton(ToolBar1, 9, exitButton, ImageList1[kordemon::exitImage]);
    ToolButton4->setEnabled(false);
    ToolButton6->setEnabled(false);

    const std::array<std::pair<QToolButton*, TNotifyEvent>, 6> clicks{{
        {ToolButton3, &TForm1::ToolButton3Click},
        {ToolButton4, &TForm1::ToolButton4Click},
        {ToolButton5, &TForm1::ToolButton5Click},
        {ToolButton6, &TForm1::ToolButton6Click},
        {ToolButton7, &TForm1::ToolButton7Click},
        {ToolButton9, &TForm1::ToolButton9Click},
    }};
    for (const auto& click : clicks) {
        const TNotifyEvent handler = click.second;
        connect(click.first, &QToolButton::clicked, this, [this, handler] { run(handler); });
    }
}

void TForm1::createPanel() {
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameShape(QFrame::Panel);
    Panel1->setFrameShadow(QFrame::Raised);
    Panel1->setLineWidth(1);
    keepLookWhenDisabled(*Panel1);
    Panel1->setEnabled(false);

    const QFont captionFont = boldFont(font());
    GroupBox2 = groupBox(Panel1, "GroupBox2", kordemon::ui::picture, captionFont);
    DBImage2 = new TDBImage(Table1, Table1Dec, m_boxes, GroupBox2);
    DBImage2->setObjectName(QStringLiteral("DBImage2"));
    DBImage2->setAccessibleName(kordemon::ui::picture);
    connect(DBImage2, &TDBImage::doubleClicked, this, [this] { run(&TForm1::DBImage2DblClick); });

    GroupBox1 = groupBox(Panel1, "GroupBox1", kordemon::ui::text, captionFont);
    DBMemo1 = new TDBMemo(Table1, Table1Kvex, m_boxes, GroupBox1);
    DBMemo1->setObjectName(QStringLiteral("DBMemo1"));
    DBMemo1->setAccessibleName(kordemon::ui::text);
    DBMemo1->setFrameShape(QFrame::NoFrame);
    QPalette memoPalette = DBMemo1->palette();
    memoPalette.setColor(QPalette::Text, navy);
    DBMemo1->setPalette(memoPalette);
}

void TForm1::createMenus() {
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    fillOnFirstShow(PopupMenu1, &kordemon::popupMenu1Entries);
    ToolButton1->setMenu(PopupMenu1);
    // Queued: the pointer is the button's again only once the menu has closed.
    connect(
        PopupMenu1, &QMenu::aboutToHide, ToolButton1,
        [this] { forgetHoverUnlessPointed(*ToolButton1); }, Qt::QueuedConnection);

    PopupMenu2 = new QMenu(this);
    PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    fillOnFirstShow(PopupMenu2, &kordemon::popupMenu2Entries);
    DBImage2->setPopupMenu(PopupMenu2);
}

// The first paint shows no menu, and no entry has a shortcut that would need its action before:
// a menu's entries, its submenus' and their images are made as it opens for the first time.
void TForm1::fillOnFirstShow(QMenu* menu, std::vector<kordemon::MenuEntry> (*entries)()) {
    connect(
        menu, &QMenu::aboutToShow, this,
        [this, menu, entries] {
            kordemon::addMenuImages(ImageList1);
            fillMenu(menu, entries());
        },
        Qt::SingleShotConnection);
}

// Access keys are given level by level, as each level is one menu on the screen.
void TForm1::fillMenu(QMenu* menu, const std::vector<kordemon::MenuEntry>& entries) {
    const QStringList texts = kordemon::withAccessKeys(captionsOf(entries));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const kordemon::MenuEntry& entry = entries[i];
        auto* item = new TMenuItem(texts[static_cast<qsizetype>(i)], menu);
        item->setObjectName(entry.name);
        if (entry.image != kordemon::noImage)
            item->setIcon(ImageList1[entry.image]);
        if (!entry.items.empty()) {
            auto* submenu = new QMenu(menu);
            fillMenu(submenu, entry.items);
            item->setMenu(submenu);
        }
        item->OnClick = entry.onClick;
        if (item->OnClick != nullptr)
            connect(item, &QAction::triggered, this, [this, item] { run(item->OnClick); });
        menu->addAction(item);
    }
}

void TForm1::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeComponents();
}

void TForm1::placeComponents() {
    const kordemon::FormLayout layout = kordemon::formLayout(size());
    CoolBar1->setGeometry(layout.coolBar);
    ToolBar1->setGeometry(layout.toolBar);
    Panel1->setGeometry(layout.panel);
    GroupBox1->setGeometry(layout.groupBox1);
    DBMemo1->setGeometry(layout.dbMemo);
    GroupBox2->setGeometry(layout.groupBox2);
    DBImage2->setGeometry(layout.dbImage);
    DBNavigator1->setGeometry(layout.navigator);
    StatusBar1->setGeometry(layout.statusBar);
}

// Closing drops a pending edit without a question, as ever; a copy of it goes to the trash first.
void TForm1::closeEvent(QCloseEvent* event) {
    if (!keepDraftBeforeClosing()) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

// A draft that cannot be written stops the first close with the error report, so that the typed
// text is not lost unseen; the next close goes through whatever happens to its draft.
bool TForm1::keepDraftBeforeClosing() {
    if (m_closeStoppedForDraft) {
        m_draft.keepOrSay();
        return true;
    }
    try {
        m_draft.keep();
        return true;
    } catch (const std::exception& error) {
        m_closeStoppedForDraft = true;
        m_boxes.showError(kordemon::withFullStop(
            kordemon::ui::draftNotKept.arg(QString::fromUtf8(error.what()))));
        return false;
    }
}

void TForm1::keepDraftAtEnd() noexcept {
    m_draft.keepOrSay();
}

void TForm1::run(TNotifyEvent handler) {
    kordemon::guarded(m_boxes, [this, handler] { (this->*handler)(); });
}

void TForm1::setControlEnabled(kordemon::ModeControl control, bool enabled) {
    using kordemon::ModeControl;
    const std::array<std::pair<ModeControl, QWidget*>, 7> controls{{
        {ModeControl::Add, ToolButton3},
        {ModeControl::Save, ToolButton4},
        {ModeControl::Change, ToolButton5},
        {ModeControl::Cancel, ToolButton6},
        {ModeControl::Delete, ToolButton7},
        {ModeControl::Navigator, DBNavigator1},
        {ModeControl::TaskViews, Panel1},
    }};
    for (const auto& [which, widget] : controls) {
        if (which == control)
            widget->setEnabled(enabled);
    }
}

void TForm1::FormCreate() {
    setTimerEnabled(*Timer1, true);
    Table1.Open();
    TaskCount = Table1.RecordCount();
}

void TForm1::Timer1Timer() {
    StatusBar1->setText(kordemon::statusWithoutTime(
        TaskCount, QString::fromStdString(Table1Level.AsString()), Table1Pr.AsInteger()));
    StatusBar1->setText(StatusBar1->text() + kordemon::statusTimePiece(m_clock.timeText()));
}

void TForm1::ToolButton3Click() {
    kordemon::addTask(*this, Table1);
}

void TForm1::ToolButton4Click() {
    kordemon::saveTask(*this, Table1);
}

void TForm1::ToolButton5Click() {
    kordemon::changeTask(*this, Table1);
}

void TForm1::ToolButton6Click() {
    kordemon::abandonTask(*this, Table1);
}

void TForm1::ToolButton7Click() {
    kordemon::deleteTask(*this, Table1);
}

void TForm1::ToolButton9Click() {
    if (!keepDraftBeforeClosing())
        return;
    Table1.Close();
    close();
}

void TForm1::DBImage2DblClick() {
    kordemon::insertPictureFromFile(Table1, OpenPictureDialog1, m_plainMessage);
}

void TForm1::N6Click() {
    kordemon::insertPictureFromClipboard(Table1, m_clipboard);
}

void TForm1::N192Click() {
    kordemon::copyPictureToFile(Table1, OpenPictureDialog1, m_trash);
}

void TForm1::N191Click() {
    kordemon::copyPictureToClipboard(Table1, m_clipboard);
}

void TForm1::N3Click() {
    kordemon::startPaintProgram(m_processHost);
}

void TForm1::Save(int n) {
    kordemon::setLevel(Table1, n);
}

void TForm1::SavePr(int n) {
    kordemon::setSubjectCode(Table1, n);
}

void TForm1::Sort(int n) {
    kordemon::filterByLevel(Table1, n);
}

void TForm1::SortPr(int n) {
    kordemon::filterBySubjectCode(Table1, n);
}

using kordemon::Subject;
using kordemon::subjectCode;

// clang-format off
void TForm1::N78Click() { SortPr(subjectCode(Subject::Geometry, 7)); }
void TForm1::N83Click() { SortPr(subjectCode(Subject::Geometry, 8)); }
void TForm1::N93Click() { SortPr(subjectCode(Subject::Geometry, 9)); }
void TForm1::N101Click() { SortPr(subjectCode(Subject::Geometry, 10)); }
void TForm1::N111Click() { SortPr(subjectCode(Subject::Geometry, 11)); }
void TForm1::N77Click() { SortPr(subjectCode(Subject::Algebra, 7)); }
void TForm1::N82Click() { SortPr(subjectCode(Subject::Algebra, 8)); }
void TForm1::N92Click() { SortPr(subjectCode(Subject::Algebra, 9)); }
void TForm1::N17Click() { Sort(1); }
void TForm1::N22Click() { Sort(2); }
void TForm1::N32Click() { Sort(3); }
void TForm1::N42Click() { Sort(4); }
void TForm1::N52Click() { Sort(5); }
void TForm1::N71Click() { SavePr(subjectCode(Subject::Geometry, 7)); }
void TForm1::N72Click() { SavePr(subjectCode(Subject::Geometry, 8)); }
void TForm1::N73Click() { SavePr(subjectCode(Subject::Geometry, 9)); }
void TForm1::N74Click() { SavePr(subjectCode(Subject::Geometry, 10)); }
void TForm1::N75Click() { SavePr(subjectCode(Subject::Geometry, 11)); }
void TForm1::N76Click() { SavePr(subjectCode(Subject::Algebra, 7)); }
void TForm1::N81Click() { SavePr(subjectCode(Subject::Algebra, 8)); }
void TForm1::N91Click() { SavePr(subjectCode(Subject::Algebra, 9)); }
void TForm1::N11Click() { Save(1); }
void TForm1::N21Click() { Save(2); }
void TForm1::N31Click() { Save(3); }
void TForm1::N41Click() { Save(4); }
void TForm1::N51Click() { Save(5); }
// clang-format on
