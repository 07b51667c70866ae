/*
 * Builds the row of filters and the search field, and turns their state into a sheets::Choice and
 * a query text. Edits reach listeners through the single signal changed(), which carries no
 * values: the listener calls choice() and query() to read the controls as they are then. Text
 * edits pass through the m_typing timer, while the other controls report at once. The grade list
 * depends on the subject, so offerGrades rebuilds it before a new subject is announced.
 */
#include "picker/FilterBar.h"

#include "commands/SubjectCodes.h"
#include "picker/PickerTexts.h"
#include "store/Usage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include <set>

namespace kordemon::picker {

namespace {

constexpr int typingPauseMs = 150;
// These limits also mean "no level filter": choice() sets a range only when the controls are
// narrower than 0 to 5.
constexpr int levelMin = 0;
constexpr int levelMax = 5;
constexpr int unusedDaysOffered = 30; // a month back, where a teacher looks first

// The buddy link lets the label's shortcut letter move the focus to the control.
QLabel* labelFor(const QString& text, QWidget* buddy) {
    auto* label = new QLabel(text);
    label->setBuddy(buddy);
    return label;
}

// Screen readers name a control by its label; a control without one gets its name here.
template <typename Widget> Widget* named(Widget* widget, const QString& name) {
    // The ampersand only marks a shortcut letter in a label and would be noise in a spoken name.
    widget->setAccessibleName(QString(name).remove(QLatin1Char('&')));
    return widget;
}

} // namespace

FilterBar::FilterBar(QWidget* parent)
    : QWidget(parent)
    , m_search(named(new QLineEdit, texts::searchLabel))
    , m_lowest(named(new QSpinBox, texts::levelLabel))
    , m_highest(named(new QSpinBox, texts::levelToLabel))
    , m_subject(named(new QComboBox, texts::subjectLabel))
    , m_grade(named(new QComboBox, texts::gradeLabel))
    , m_picture(named(new QComboBox, texts::pictureLabel))
    , m_tag(named(new QLineEdit, texts::tagLabel))
    , m_unused(named(new QCheckBox(texts::unusedLabel), texts::unusedLabel))
    , m_unusedClass(named(new QLineEdit, texts::unusedClassName))
    , m_unusedSince(named(new QDateEdit(QDate::currentDate().addDays(-unusedDaysOffered)),
                          texts::unusedSinceName)) {
    m_search->setPlaceholderText(texts::searchHint);
    m_search->setClearButtonEnabled(true);
    m_lowest->setRange(levelMin, levelMax);
    m_highest->setRange(levelMin, levelMax);
    m_lowest->setValue(levelMin);
    m_highest->setValue(levelMax);
    m_subject->addItems({texts::anySubject, texts::geometry, texts::algebra});
    // Needs the subject's entries in place: before them its index is -1, which subjectFits would
    // not take for "any".
    offerGrades();
    m_picture->addItems({texts::anyPicture, texts::withPicture, texts::withoutPicture});
    m_unusedClass->setPlaceholderText(texts::unusedClassHint);
    m_unusedSince->setCalendarPopup(true);

    auto* searchRow = new QHBoxLayout;
    searchRow->addWidget(labelFor(texts::searchLabel, m_search));
    searchRow->addWidget(m_search, 1);
    auto* filterRow = new QHBoxLayout;
    filterRow->addWidget(labelFor(texts::levelLabel, m_lowest));
    filterRow->addWidget(m_lowest);
    filterRow->addWidget(labelFor(texts::levelToLabel, m_highest));
    filterRow->addWidget(m_highest);
    filterRow->addSpacing(12);
    filterRow->addWidget(labelFor(texts::subjectLabel, m_subject));
    filterRow->addWidget(m_subject);
    filterRow->addWidget(labelFor(texts::gradeLabel, m_grade));
    filterRow->addWidget(m_grade);
    filterRow->addWidget(labelFor(texts::pictureLabel, m_picture));
    filterRow->addWidget(m_picture);
    filterRow->addWidget(labelFor(texts::tagLabel, m_tag));
    filterRow->addWidget(m_tag);
    filterRow->addStretch(1);
    auto* unusedRow = new QHBoxLayout;
    unusedRow->addWidget(m_unused);
    unusedRow->addWidget(m_unusedClass);
    unusedRow->addWidget(labelFor(texts::unusedSinceLabel, m_unusedSince));
    unusedRow->addWidget(m_unusedSince);
    unusedRow->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(searchRow);
    layout->addLayout(filterRow);
    layout->addLayout(unusedRow);

    m_typing.setSingleShot(true);
    m_typing.setInterval(typingPauseMs);
    connect(&m_typing, &QTimer::timeout, this, &FilterBar::changed);
    // Each keystroke starts the pause afresh. Letters typed 100 ms apart give one signal, 150 ms
    // after the last.
    connect(m_search, &QLineEdit::textChanged, this, [this] { m_typing.start(); });
    const auto changeNow = [this] {
        // Drops a pause still running, since the signal below already makes listeners read the
        // typed text; otherwise the same search would run twice.
        m_typing.stop();
        emit changed();
    };
    connect(m_search, &QLineEdit::returnPressed, this, changeNow);
    connect(m_tag, &QLineEdit::textChanged, this, [this] { m_typing.start(); });
    connect(m_tag, &QLineEdit::returnPressed, this, changeNow);
    connect(m_lowest, &QSpinBox::valueChanged, this, changeNow);
    connect(m_highest, &QSpinBox::valueChanged, this, changeNow);
    connect(m_subject, &QComboBox::currentIndexChanged, this, [this, changeNow] {
        // The grades come first, so that listeners never read a grade the new subject lacks.
        offerGrades();
        changeNow();
    });
    connect(m_grade, &QComboBox::currentIndexChanged, this, changeNow);
    connect(m_picture, &QComboBox::currentIndexChanged, this, changeNow);
    // The class and the day change the list only while the filter is on.
    connect(m_unused, &QCheckBox::toggled, this, changeNow);
    connect(m_unusedClass, &QLineEdit::textChanged, this, [this] {
        if (m_unused->isChecked())
            m_typing.start();
    });
    connect(m_unusedSince, &QDateEdit::dateChanged, this, [this, changeNow] {
        if (m_unused->isChecked())
            changeNow();
    });
}

// Only the grades the chosen subject has, so that subject and grade always name some code.
void FilterBar::offerGrades() {
    const QVariant kept = m_grade->currentData();
    // Clearing and refilling would emit currentIndexChanged and so changed() with a half-built
    // list. The subject's handler sends one signal once this is done.
    const QSignalBlocker quiet(m_grade);
    m_grade->clear();
    // This entry has no data, and codes() recognises "any grade" by that invalid value.
    m_grade->addItem(texts::anyGrade);
    // The set drops grades that several rows share and puts the rest in ascending order.
    std::set<std::int64_t> grades;
    for (const SubjectGrade& row : subjectCodes)
        if (subjectFits(row))
            grades.insert(row.grade);
    for (const std::int64_t grade : grades)
        m_grade->addItem(QString::number(grade), int(grade));
    // Keeps the grade chosen before if it is still offered. With grade 9 chosen and a subject
    // without it, findData gives -1 and the choice falls back to entry 0, any grade.
    m_grade->setCurrentIndex(std::max(0, m_grade->findData(kept)));
}

bool FilterBar::subjectFits(const SubjectGrade& row) const {
    const int subject = m_subject->currentIndex(); // 0 any, 1 geometry, 2 algebra
    // For algebra (2) the right side is false, so the rows that are not geometry fit; for geometry
    // (1) it is true and only geometry rows fit.
    return subject == 0 || (row.subject == Subject::Geometry) == (subject == 1);
}

// Gives the codes that match both subject and grade. With neither chosen the list is empty rather
// than full.
std::vector<int> FilterBar::codes() const {
    const QVariant grade = m_grade->currentData();
    if (m_subject->currentIndex() == 0 && !grade.isValid())
        return {};
    std::vector<int> codes;
    for (std::size_t i = 0; i < subjectCodes.size(); ++i) {
        const SubjectGrade& row = subjectCodes[i];
        // A code is the row's position counted from 1, so the row at index 3 has code 4.
        // Reordering subjectCodes would change what each code selects.
        if (subjectFits(row) && (!grade.isValid() || row.grade == grade.toInt()))
            codes.push_back(int(i) + 1);
    }
    return codes;
}

sheets::Choice FilterBar::choice() const {
    sheets::Choice choice;
    // The two fields may be set in either order: 4 and 2 mean levels 2 to 4.
    const int lowest = std::min(m_lowest->value(), m_highest->value());
    const int highest = std::max(m_lowest->value(), m_highest->value());
    // The whole range lets through every task, one with a level no menu sets included.
    if (lowest > levelMin || highest < levelMax) {
        choice.lowestLevel = lowest;
        choice.highestLevel = highest;
    }
    choice.codes = codes();
    // Entry 0 leaves withPicture as it was; entry 1 sets it to true and entry 2 to false.
    if (m_picture->currentIndex() > 0)
        choice.withPicture = m_picture->currentIndex() == 1;
    choice.tag = m_tag->text().trimmed().toStdString();
    // The day goes over as ISO text, year first, and the class in the form that usage::classKey
    // gives it. While the box is off, neither field has any effect.
    if (m_unused->isChecked())
        choice.notUsedSince =
            sheets::NotUsedSince{m_unusedSince->date().toString(Qt::ISODate).toStdString(),
                                 usage::classKey(m_unusedClass->text().toStdString())};
    return choice;
}

QString FilterBar::query() const {
    // The text is passed on as typed, untrimmed, unlike the tag.
    return m_search->text();
}

} // namespace kordemon::picker
