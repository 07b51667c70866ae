/*
 * Builds the pane where a worksheet is put together and keeps its print preview in step with it.
 * The list widget itself records which tasks are on the sheet and in what order: a row carries its
 * task's ID under Qt::UserRole, and taskIds() reads them back. plan() joins those IDs with the
 * input fields, and paintOn() paints the result. Edits do not repaint at once but restart m_pause,
 * whose timeout makes the preview ask for painting. The buttons only emit signals, so a removed
 * task leaves the list when setTasks() is called without it.
 */
#include "picker/SheetPanel.h"

#include "picker/PickerTexts.h"
#include "sheets/SheetsTexts.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSpinBox>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace kordemon::picker {

namespace {

constexpr int mostVariants = 100;
constexpr int largestSeed = 999'999;
constexpr int previewPauseMs = 300;
constexpr int itemTextLength = 80;

// The accessible name drops the shortcut mark and the ellipsis, so a screen reader gets plain
// words: "&Open…" is announced as "Open".
QPushButton* button(const QString& text) {
    auto* made = new QPushButton(text);
    made->setAccessibleName(QString(text).remove(QLatin1Char('&')).remove(QChar(0x2026)));
    return made;
}

} // namespace

SheetPanel::SheetPanel(sheets::Collection& collection, QWidget* parent)
    : QWidget(parent)
    , m_collection(collection)
    , m_tasks(new QListWidget)
    , m_title(new QLineEdit(QString::fromUtf8(sheets::texts::defaultTitle.data(),
                                              qsizetype(sheets::texts::defaultTitle.size()))))
    , m_class(new QLineEdit)
    , m_variants(new QSpinBox)
    , m_seed(new QSpinBox)
    , m_randomCount(new QSpinBox)
    , m_answers(new QComboBox)
    , m_previewPrinter(std::make_unique<QPrinter>(QPrinter::HighResolution))
    , m_preview(nullptr) {
    m_tasks->setDragDropMode(QAbstractItemView::InternalMove);
    m_tasks->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_tasks->setAccessibleName(texts::sheetTasksLabel);
    m_title->setAccessibleName(QString(texts::titleLabel).remove(QLatin1Char('&')));
    m_class->setAccessibleName(QString(texts::classLabel).remove(QLatin1Char('&')));
    m_variants->setRange(1, mostVariants);
    m_variants->setAccessibleName(QString(texts::variantsLabel).remove(QLatin1Char('&')));
    m_seed->setRange(0, largestSeed);
    // bounded() excludes its upper limit, hence the + 1: the start value lies between 0 and
    // 999999, the range of the field.
    m_seed->setValue(int(QRandomGenerator::global()->bounded(largestSeed + 1)));
    m_seed->setAccessibleName(QString(texts::seedLabel).remove(QLatin1Char('&')));
    m_randomCount->setRange(1, 1000);
    m_randomCount->setValue(10);
    m_randomCount->setAccessibleName(QString(texts::randomLabel).remove(QLatin1Char('&')));

    // Each entry carries its enum value as data, and plan() casts that back, so the entries can be
    // reordered without changing what they mean.
    m_answers->addItem(texts::noAnswers, int(sheets::Answers::None));
    m_answers->addItem(texts::answersOnKeyPage, int(sheets::Answers::Key));
    m_answers->addItem(texts::answersAfterTasks, int(sheets::Answers::After));
    m_answers->setAccessibleName(QString(texts::answersLabel).remove(QLatin1Char('&')));

    // The printer gets its resolution and page before the preview widget is built on it. The
    // widget only borrows the printer.
    m_previewPrinter->setResolution(sheets::sheetResolution);
    sheets::setSheetPage(*m_previewPrinter);
    m_preview = new QPrintPreviewWidget(m_previewPrinter.get(), this);
    m_preview->setAccessibleName(texts::previewLabel);
    m_preview->setZoomMode(QPrintPreviewWidget::FitToWidth);
    // The handler stops exceptions here because they must not travel through Qt's signal code; the
    // message goes out as previewFailed instead.
    connect(m_preview, &QPrintPreviewWidget::paintRequested, this, [this](QPrinter* printer) {
        try {
            paintOn(*printer);
        } catch (const std::exception& e) {
            emit previewFailed(QString::fromUtf8(e.what()));
        }
    });

    auto* remove = button(texts::removeFromSheet);
    auto* takeRandom = button(texts::takeRandom);
    auto* savePdf = button(texts::savePdf);
    auto* saveOdt = button(texts::saveOdt);
    auto* print = button(texts::print);

    auto* form = new QFormLayout;
    form->addRow(texts::titleLabel, m_title);
    form->addRow(texts::variantsLabel, m_variants);
    form->addRow(texts::seedLabel, m_seed);
    form->addRow(texts::classLabel, m_class);
    form->addRow(texts::answersLabel, m_answers);
    auto* randomRow = new QHBoxLayout;
    randomRow->addWidget(m_randomCount);
    randomRow->addWidget(takeRandom);
    auto* randomLabel = new QLabel(texts::randomLabel);
    // addRow() sets no buddy when the field is a layout, so the label's shortcut has to be tied to
    // the spin box by hand.
    randomLabel->setBuddy(m_randomCount);
    form->addRow(randomLabel, randomRow);
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(savePdf);
    fileRow->addWidget(saveOdt);
    fileRow->addWidget(print);

    auto* left = new QWidget;
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->addWidget(new QLabel(texts::sheetTasksLabel));
    leftLayout->addWidget(m_tasks, 1);
    leftLayout->addWidget(remove);
    leftLayout->addLayout(form);
    leftLayout->addLayout(fileRow);
    auto* splitter = new QSplitter;
    splitter->setObjectName(QStringLiteral("sheetSplitter"));
    splitter->addWidget(left);
    splitter->addWidget(m_preview);
    splitter->setStretchFactor(1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(splitter);

    // The keyboard goes through the sheet in the order the teacher makes it.
    const std::array<QWidget*, 13> order{m_tasks, remove,    m_title,       m_variants, m_seed,
                                         m_class, m_answers, m_randomCount, takeRandom, savePdf,
                                         saveOdt, print,     m_preview};
    // Each step links a neighbouring pair, so 13 widgets need 12 links. This has to follow the
    // layout code, since the widgets must already share a window to be linked.
    for (std::size_t i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);

    // Each start() begins the 300 ms again, so a title typed without longer gaps is painted once,
    // after the last letter.
    m_pause.setSingleShot(true);
    m_pause.setInterval(previewPauseMs);
    connect(&m_pause, &QTimer::timeout, m_preview, &QPrintPreviewWidget::updatePreview);
    const auto later = [this] { m_pause.start(); };
    connect(m_title, &QLineEdit::textChanged, this, later);
    connect(m_class, &QLineEdit::textChanged, this, later);
    connect(m_variants, &QSpinBox::valueChanged, this, later);
    connect(m_seed, &QSpinBox::valueChanged, this, later);
    connect(m_answers, &QComboBox::currentIndexChanged, this, later);
    // Only dragging has to be watched here, because setTasks() starts the pause itself after
    // adding or removing rows.
    connect(m_tasks->model(), &QAbstractItemModel::rowsMoved, this, later);
    connect(remove, &QPushButton::clicked, this, [this] {
        // The selection is copied before the first signal, so a slot that runs at once may delete
        // the row it was told about, but not one still waiting its turn.
        for (QListWidgetItem* item : m_tasks->selectedItems())
            emit removed(item->data(Qt::UserRole).toInt());
    });
    connect(takeRandom, &QPushButton::clicked, this,
            [this] { emit randomAsked(m_randomCount->value()); });
    connect(savePdf, &QPushButton::clicked, this, &SheetPanel::savePdfAsked);
    connect(saveOdt, &QPushButton::clicked, this, &SheetPanel::saveOdtAsked);
    connect(print, &QPushButton::clicked, this, &SheetPanel::printAsked);
}

// The preview goes before the printer it paints on.
SheetPanel::~SheetPanel() {
    // Members are destroyed before QWidget deletes its children, so a preview left to its parent
    // would outlive m_previewPrinter.
    delete m_preview;
}

std::vector<int> SheetPanel::taskIds() const {
    std::vector<int> ids;
    for (int row = 0; row < m_tasks->count(); ++row)
        ids.push_back(m_tasks->item(row)->data(Qt::UserRole).toInt());
    return ids;
}

// Line breaks and runs of spaces become single spaces, and a start longer than 80 characters is
// cut to 80 plus an ellipsis. A task the collection does not find gets its number alone. The text
// is filled in last, so a "%1" inside it is not taken for a placeholder.
QString SheetPanel::itemText(int id) {
    const auto row = m_collection.row(id);
    QString start = row ? QString::fromStdString(row->start).simplified() : QString();
    if (start.size() > itemTextLength)
        start = start.left(itemTextLength) + QChar(0x2026);
    return QStringLiteral("%1. %2").arg(id).arg(start);
}

// With rows 5, 3, 8 and ids 3, 8, 9 the list becomes 3, 8, 9: row 5 goes, and 9 is appended. The
// order of ids matters only for the new tasks.
void SheetPanel::setTasks(const std::vector<int>& ids) {
    // Rows are visited from the last to the first, so taking one out does not shift those still to
    // be checked. takeItem() hands over ownership, hence the delete.
    for (int row = m_tasks->count() - 1; row >= 0; --row)
        if (std::find(ids.begin(), ids.end(), m_tasks->item(row)->data(Qt::UserRole).toInt()) ==
            ids.end())
            delete m_tasks->takeItem(row);
    // Read once, after the removals and before anything is added, so ids must not repeat a new
    // task.
    const std::vector<int> shown = taskIds();
    for (const int id : ids) {
        if (std::find(shown.begin(), shown.end(), id) != shown.end())
            continue;
        auto* item = new QListWidgetItem(itemText(id));
        item->setData(Qt::UserRole, id);
        m_tasks->addItem(item);
    }
    m_pause.start();
}

// Built afresh from the widgets on each call, so it reflects edits the delayed preview may not
// show yet. The second value is true only from two variants up.
sheets::SheetPlan SheetPanel::plan() const {
    const int variantCount = m_variants->value();
    const sheets::Variants dealt = sheets::dealVariants(taskIds(), sheets::Choice{}, variantCount,
                                                        std::uint64_t(m_seed->value()));
    return {m_title->text(), variantCount > 1, dealt.ids,
            sheets::Answers(m_answers->currentData().toInt()), m_class->text()};
}

void SheetPanel::paintOn(QPrinter& printer) {
    const sheets::SheetPlan sheet = plan();
    // An empty sheet leaves the printer untouched. The order of the tests matters, as front()
    // needs at least one variant.
    if (sheet.variants.empty() || sheet.variants.front().empty())
        return;
    sheets::paintSheet(m_collection, sheet, printer, {});
}

} // namespace kordemon::picker
