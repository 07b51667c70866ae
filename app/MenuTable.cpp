/*
 * Builds the contents of the two popup menus as trees of `MenuEntry` values; it creates no widgets
 * and connects nothing. Small helpers make leaves and submenus, and the larger functions combine
 * them from the inside out, so a finished tree holds its whole content by value. The sort and
 * assign branches come from one function, `classification`, and differ in their names, their
 * handlers and one lesson stage. Both menus take their picture commands from `pictureEntries`.
 * Each call builds a new tree, and the only shared state is the constant command table.
 */
#include "app/MenuTable.h"

#include "app/UiTexts.h"
#include "commands/SubjectCodes.h"

#include <array>

namespace kordemon {

namespace {

// An entry's name and its handler, kept together so that they cannot drift apart. The name is read
// as Latin-1 and held as a bare pointer, so it should be a string literal.
struct Command {
    const char* name;
    TNotifyEvent onClick;
};

// An entry with a caption only: no name, image, handler or submenu. The initialiser follows the
// field order of `MenuEntry`, as do those in `commandEntry` and `submenu`.
MenuEntry plain(const QString& caption) {
    return {{}, caption, noImage, nullptr, {}};
}

std::vector<MenuEntry> plainEntries(std::initializer_list<QString> captions) {
    std::vector<MenuEntry> entries;
    for (const QString& caption : captions)
        entries.push_back(plain(caption));
    return entries;
}

MenuEntry commandEntry(const Command& command, const QString& caption, int image = noImage) {
    return {QString::fromLatin1(command.name), caption, image, command.onClick, {}};
}

// The handler is null because a submenu only opens its items. These are taken by value and moved
// in, which spares copying a whole subtree.
MenuEntry submenu(const QString& name, const QString& caption, int image,
                  std::vector<MenuEntry> items) {
    return {name, caption, image, nullptr, std::move(items)};
}

// The two commands of one row of `subjectCodes`. The link is the row number alone: a row added to
// or moved in the code table needs the same change in `subjectCommands`. A missing last row would
// still compile, leaving null names and handlers.
struct SubjectCommands {
    Command sort;
    Command assign;
};

// The "Сортировать" and "Установить" entries of each subject-and-grade code, in the order of
// the code table, which gives their captions.
const std::array<SubjectCommands, subjectCodes.size()> subjectCommands{{
    {{"N78", &TForm1::N78Click}, {"N71", &TForm1::N71Click}},
    {{"N83", &TForm1::N83Click}, {"N72", &TForm1::N72Click}},
    {{"N93", &TForm1::N93Click}, {"N73", &TForm1::N73Click}},
    {{"N101", &TForm1::N101Click}, {"N74", &TForm1::N74Click}},
    {{"N111", &TForm1::N111Click}, {"N75", &TForm1::N75Click}},
    {{"N77", &TForm1::N77Click}, {"N76", &TForm1::N76Click}},
    {{"N82", &TForm1::N82Click}, {"N81", &TForm1::N81Click}},
    {{"N92", &TForm1::N92Click}, {"N91", &TForm1::N91Click}},
}};

// Chooses which command of a `SubjectCommands` pair the grade entries get.
enum class Branch { Sort, Assign };

// The grade entries of one subject, in the order of their codes.
std::vector<MenuEntry> grades(Branch branch, Subject subject) {
    std::vector<MenuEntry> entries;
    // `i` indexes both tables at once, so rows of other subjects are skipped, not filtered out
    // beforehand, which would shift the pairing. A subject with no codes gives an empty list.
    for (std::size_t i = 0; i < subjectCodes.size(); ++i) {
        if (subjectCodes[i].subject != subject)
            continue;
        const SubjectCommands& commands = subjectCommands[i];
        entries.push_back(commandEntry(branch == Branch::Sort ? commands.sort : commands.assign,
                                       ui::gradeEntry.arg(subjectCodes[i].grade)));
    }
    return entries;
}

// The level entries "1" to "5", one per command.
std::vector<MenuEntry> levels(std::initializer_list<Command> commands) {
    std::vector<MenuEntry> entries;
    // The caption comes from the position in the list, not from the command's name: for sorting,
    // N17 becomes "1", N22 "2" and N52 "5". Reordering the commands therefore changes which level
    // each one stands for.
    int level = 1;
    for (const Command& command : commands)
        entries.push_back(commandEntry(command, QString::number(level++)));
    return entries;
}

// The names of the five submenus that `classification` makes. They are filled in by position and
// share one type, so the compiler does not notice two swapped names.
struct Names {
    const char* subject;
    const char* geometry;
    const char* algebra;
    const char* level;
    const char* lesson;
};

// Whether the control lesson lists the knowledge update stage. This is the only difference between
// the lesson menus of the two branches.
enum class ControlLesson { AllStages, WithoutKnowledgeUpdate };

std::vector<MenuEntry> workForms() {
    return plainEntries({ui::problemSituation, ui::frontalQuestioning, ui::pairWork, ui::groupWork,
                         ui::individualWork, ui::individualizedWork, ui::individualizedGroupWork});
}

// Each stage gets its own copy of the seven work forms, so changing one stage's items leaves the
// others alone.
MenuEntry stageWithWorkForms(const QString& caption) {
    MenuEntry stage = plain(caption);
    stage.items = workForms();
    return stage;
}

// The stages are added in menu order. With the knowledge update there are five, three of them with
// work forms; without it four, two with work forms. Goal setting and summary stay plain entries.
MenuEntry lessonKind(const QString& caption, bool withKnowledgeUpdate) {
    MenuEntry kind = plain(caption);
    kind.items.push_back(plain(ui::goalSetting));
    if (withKnowledgeUpdate)
        kind.items.push_back(stageWithWorkForms(ui::knowledgeUpdate));
    kind.items.push_back(stageWithWorkForms(ui::knowledgeUse));
    kind.items.push_back(stageWithWorkForms(ui::methodForming));
    kind.items.push_back(plain(ui::lessonSummary));
    return kind;
}

// Gives 14 entries: four lesson kinds with their stages, then ten that are captions only. None has
// a name or a handler.
std::vector<MenuEntry> lessonMenu(ControlLesson control) {
    std::vector<MenuEntry> entries{
        lessonKind(ui::explanationLesson, true),
        lessonKind(ui::consolidationLesson, true),
        lessonKind(ui::preparatoryLesson, true),
        lessonKind(ui::controlLesson, control == ControlLesson::AllStages),
    };
    // The temporary vector lives until the loop ends, and the non-const reference allows its
    // entries to be moved out.
    for (MenuEntry& type : plainEntries({ui::combinedLesson, ui::experimentalLesson, ui::excursion,
                                         ui::homework, ui::conference, ui::lecture, ui::seminars,
                                         ui::auxiliaryLesson, ui::elective, ui::club}))
        entries.push_back(std::move(type));
    return entries;
}

// "Сортировать" and "Установить" share their shape: subject, level, lesson.
std::vector<MenuEntry> classification(const Names& names, Branch branch,
                                      std::vector<MenuEntry> levelEntries, ControlLesson control) {
    const auto name = [](const char* designerName) { return QString::fromLatin1(designerName); };
    // The order here is the order on screen. `levelEntries` is moved from, so it must not be used
    // after this.
    return {
        submenu(name(names.subject), ui::subject, subjectImage,
                {submenu(name(names.geometry), ui::geometry, functionsImage,
                         grades(branch, Subject::Geometry)),
                 submenu(name(names.algebra), ui::algebra, functionsImage,
                         grades(branch, Subject::Algebra))}),
        submenu(name(names.level), ui::level, levelImage, std::move(levelEntries)),
        submenu(name(names.lesson), ui::lesson, lessonImage, lessonMenu(control)),
    };
}

std::vector<MenuEntry> sortEntries() {
    // The names go by field order: N13 subject, N15 geometry, N14 algebra, N16 level, N4 lesson.
    // Geometry comes before algebra although its number is higher.
    return classification({"N13", "N15", "N14", "N16", "N4"}, Branch::Sort,
                          levels({{"N17", &TForm1::N17Click},
                                  {"N22", &TForm1::N22Click},
                                  {"N32", &TForm1::N32Click},
                                  {"N42", &TForm1::N42Click},
                                  {"N52", &TForm1::N52Click}}),
                          ControlLesson::AllStages);
}

std::vector<MenuEntry> assignEntries() {
    return classification({"N7", "N8", "N9", "N1", "N88"}, Branch::Assign,
                          levels({{"N11", &TForm1::N11Click},
                                  {"N21", &TForm1::N21Click},
                                  {"N31", &TForm1::N31Click},
                                  {"N41", &TForm1::N41Click},
                                  {"N51", &TForm1::N51Click}}),
                          ControlLesson::WithoutKnowledgeUpdate);
}

// These entries have names but keep the null handler from `plain`, so the table binds no command
// to them.
std::vector<MenuEntry> printEntries() {
    const auto entry = [](const char* name, const QString& caption) {
        MenuEntry printEntry = plain(caption);
        printEntry.name = QString::fromLatin1(name);
        return printEntry;
    };
    return {entry("N85", ui::notes), entry("N86", ui::reports), entry("N87", ui::blanks)};
}

// The four picture commands; the copy entries of the picture view's own menu have no image.
struct PictureNames {
    const char* fromFile;
    const char* fromClipboard;
    const char* toFile;
    const char* toClipboard;
    bool copyImages;
};

// Both menus share these four handlers, whatever the entries are called: N194 in the first menu
// and N5 in the second both lead to `DBImage2DblClick`. A change to a handler here affects both
// menus.
std::vector<MenuEntry> pictureEntries(const PictureNames& names) {
    // `int{...}` gives both arms of the conditional the same type, as `fileImage` is an enumerator
    // and `noImage` an int.
    const int copyToFileImage = names.copyImages ? int{fileImage} : noImage;
    const int copyToClipboardImage = names.copyImages ? int{clipboardImage} : noImage;
    return {
        commandEntry({names.fromFile, &TForm1::DBImage2DblClick}, ui::insertFromFile, fileImage),
        commandEntry({names.fromClipboard, &TForm1::N6Click}, ui::insertFromClipboard,
                     clipboardImage),
        commandEntry({names.toFile, &TForm1::N192Click}, ui::copyToFile, copyToFileImage),
        commandEntry({names.toClipboard, &TForm1::N191Click}, ui::copyToClipboard,
                     copyToClipboardImage),
    };
}

} // namespace

// Uses images past the toolbar's seven, up to `pictureImage` at 14, so the image list must have
// been through `addMenuImages` before these indexes are looked up.
std::vector<MenuEntry> popupMenu1Entries() {
    return {
        submenu(QStringLiteral("N12"), ui::sort, fileImage, sortEntries()),
        submenu(QStringLiteral("N10"), ui::assign, clipboardImage, assignEntries()),
        submenu(QStringLiteral("N2"), ui::print, printImage, printEntries()),
        submenu(QStringLiteral("N193"), ui::picture, pictureImage,
                pictureEntries({"N194", "N195", "N196", "N197", true})),
        commandEntry({"N3", &TForm1::N3Click}, ui::msPaint, paintImage),
    };
}

std::vector<MenuEntry> popupMenu2Entries() {
    // A flat menu of four commands. With `false`, the two copy entries get `noImage`, while the
    // insert entries keep images 12 and 11, which also lie past the toolbar's.
    return pictureEntries({"N5", "N6", "N192", "N191", false});
}

} // namespace kordemon
