#pragma once

#include "commands/SubjectCodes.h"
#include "sheets/Choice.h"

#include <QTimer>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QSpinBox;

namespace kordemon::picker {

// The filters that combine (level range, subject, grade, picture, tag, not used by a class since
// a day) and the search field above the task table. Typing waits for a short pause before it asks
// again, so a word typed fast is one search.
class FilterBar : public QWidget {
    Q_OBJECT
public:
    explicit FilterBar(QWidget* parent = nullptr);

    // The choice that the filters make.
    sheets::Choice choice() const;
    QString query() const;

    QLineEdit* searchField() const { return m_search; }
    QSpinBox* lowestLevel() const { return m_lowest; }
    QSpinBox* highestLevel() const { return m_highest; }
    QComboBox* subject() const { return m_subject; }
    QComboBox* grade() const { return m_grade; }
    QComboBox* picture() const { return m_picture; }
    QLineEdit* tag() const { return m_tag; }
    QCheckBox* unused() const { return m_unused; }
    QLineEdit* unusedClass() const { return m_unusedClass; }
    QDateEdit* unusedSince() const { return m_unusedSince; }

signals:
    void changed();

private:
    void offerGrades();
    bool subjectFits(const SubjectGrade& row) const;
    std::vector<int> codes() const;

    QLineEdit* m_search;
    QSpinBox* m_lowest;
    QSpinBox* m_highest;
    QComboBox* m_subject;
    QComboBox* m_grade;
    QComboBox* m_picture;
    QLineEdit* m_tag;
    QCheckBox* m_unused;
    QLineEdit* m_unusedClass;
    QDateEdit* m_unusedSince;
    QTimer m_typing;
};

} // namespace kordemon::picker
