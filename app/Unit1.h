#pragma once

#include "app/DesktopTrash.h"
#include "app/Draft.h"
#include "app/MessageBoxes.h"
#include "app/PictureClipboard.h"
#include "app/PictureDialog.h"
#include "commands/ModeFlags.h"
#include "commands/PaintProgram.h"
#include "store/Table.h"

#include <QAction>
#include <QIcon>
#include <QList>
#include <QWidget>

#include <vector>

class QFrame;
class QGroupBox;
class QLabel;
class QMenu;
class QTimer;
class QToolButton;
class TDBImage;
class TDBMemo;
class TDBNavigator;
class TForm1;

namespace kordemon {
class Clock;
struct MenuEntry;
} // namespace kordemon

using TNotifyEvent = void (TForm1::*)();

// A menu entry and the handler its click is bound to (none for entries without a command).
class TMenuItem : public QAction {
public:
    using QAction::QAction;
    TNotifyEvent OnClick = nullptr;
};

// What tests put in place of the outside world; whatever is left empty is the real thing.
struct TForm1Seams {
    kordemon::ProcessHost* processHost = nullptr;
};

// The main window. Components keep their designer names; every handler runs inside the guard
// that shows the error report.
class TForm1 : public QWidget, public kordemon::ModeFlags {
    Q_OBJECT
public:
    TForm1(kordemon::MessageBoxes& boxes, kordemon::Clock& clock, TForm1Seams seams = {});
    ~TForm1() override;

    kordemon::TTable Table1;
    kordemon::TField& Table1ID;
    kordemon::TField& Table1Kvex;
    kordemon::TField& Table1Level;
    kordemon::TField& Table1Dec;
    kordemon::TField& Table1Pr;

    // The toolbar's images, and from the first opening of a menu on the menus' too.
    QList<QIcon> ImageList1;
    kordemon::TOpenPictureDialog OpenPictureDialog1;

    int TaskCount = 0;

    void FormCreate();
    void Timer1Timer();

    void ToolButton3Click();
    void ToolButton4Click();
    void ToolButton5Click();
    void ToolButton6Click();
    void ToolButton7Click();
    void ToolButton9Click();

    void DBImage2DblClick();
    void N6Click();
    void N192Click();
    void N191Click();
    void N3Click();

    void Save(int n);
    void SavePr(int n);
    void Sort(int n);
    void SortPr(int n);

    void N78Click();
    void N83Click();
    void N93Click();
    void N101Click();
    void N111Click();
    void N77Click();
    void N82Click();
    void N92Click();
    void N17Click();
    void N22Click();
    void N32Click();
    void N42Click();
    void N52Click();
    void N71Click();
    void N72Click();
    void N73Click();
    void N74Click();
    void N75Click();
    void N76Click();
    void N81Click();
    void N91Click();
    void N11Click();
    void N21Click();
    void N31Click();
    void N41Click();
    void N51Click();

    void setControlEnabled(kordemon::ModeControl control, bool enabled) override;

    // Keeps the pending edit as a draft where the program ends without a close (a signal, a lost
    // display, the session's end); a failure is said on stderr.
    void keepDraftAtEnd() noexcept;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // The controls, by their designer names; tests and tools find them by these object names.
    QFrame* CoolBar1 = nullptr;
    QWidget* ToolBar1 = nullptr;
    QToolButton* ToolButton1 = nullptr;
    QFrame* ToolButton2 = nullptr;
    QToolButton* ToolButton3 = nullptr;
    QToolButton* ToolButton4 = nullptr;
    QToolButton* ToolButton5 = nullptr;
    QToolButton* ToolButton6 = nullptr;
    QToolButton* ToolButton7 = nullptr;
    QFrame* ToolButton8 = nullptr;
    QToolButton* ToolButton9 = nullptr;
    QFrame* Panel1 = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    TDBImage* DBImage2 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    TDBMemo* DBMemo1 = nullptr;
    TDBNavigator* DBNavigator1 = nullptr;
    QLabel* StatusBar1 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QMenu* PopupMenu2 = nullptr;
    QTimer* Timer1 = nullptr;

    void placeOnScreen();
    void createToolBar();
    void createPanel();
    void createMenus();
    void fillOnFirstShow(QMenu* menu, std::vector<kordemon::MenuEntry> (*entries)());
    void fillMenu(QMenu* menu, const std::vector<kordemon::MenuEntry>& entries);
    void placeComponents();
    void run(TNotifyEvent handler);
    bool keepDraftBeforeClosing();

    kordemon::MessageBoxes& m_boxes;
    kordemon::Clock& m_clock;
    kordemon::SystemProcessHost m_systemProcessHost;
    kordemon::ProcessHost& m_processHost;
    kordemon::QtPictureClipboard m_clipboard;
    kordemon::QtDesktopTrash m_trash;
    kordemon::PlainMessageBox m_plainMessage;
    kordemon::DraftKeeper m_draft;
    bool m_closeStoppedForDraft = false;
};

// The main window, set before its construction runs.
extern TForm1* Form1;
