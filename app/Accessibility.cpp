/*
 * Supplies Qt's accessibility layer with interfaces for three of the program's widget classes. Qt
 * calls the factory with a class name and the object; the name decides the role, and the status
 * bar gets an interface of its own that reads its name from the label at each query.
 */
#include "app/Accessibility.h"

#include "app/DBImage.h"
#include "app/Unit1.h"

#include <QAccessibleWidget>

namespace kordemon {

namespace {

// The status bar's name is its text, as a screen reader reads a status bar by its name.
class StatusBarAccessible : public QAccessibleWidget {
public:
    explicit StatusBarAccessible(StatusBarLabel* label)
        : QAccessibleWidget(label, QAccessible::StatusBar) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name)
            return static_cast<const QLabel*>(widget())->text();
        return QAccessibleWidget::text(kind);
    }
};

QAccessibleInterface* accessibleFor(const QString& className, QObject* object) {
    if (className == QLatin1String(TForm1::staticMetaObject.className()))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    if (className == QLatin1String(StatusBarLabel::staticMetaObject.className()))
        return new StatusBarAccessible(static_cast<StatusBarLabel*>(object));
    if (className == QLatin1String(TDBImage::staticMetaObject.className()))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Graphic);
    // Null leaves the class to Qt, which goes on with other factories and the base classes.
    return nullptr;
}

} // namespace

void installAccessibleRoles() {
    // A function-local static is initialised once, so later calls skip the lambda.
    static const bool installed = [] {
        QAccessible::installFactory(accessibleFor);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace kordemon
