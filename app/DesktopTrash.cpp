#include "app/DesktopTrash.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace kordemon {

namespace {

QString fromLocal(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

// Qt falls back to the home trash and, where it cannot make that either, takes the working
// folder for a trash (Qt 6.4: "files" and "info" appear there, beside the collection). So the
// home trash is made first, as Qt makes it, and nothing goes to a trash without it.
bool homeTrashIsThere() {
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (dataHome.isEmpty() || !QFileInfo(dataHome).isDir())
        return false;
    const QDir folder(dataHome);
    const QString trash = QStringLiteral("Trash");
    return folder.mkdir(trash, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner) ||
           QFileInfo(folder.filePath(trash)).isDir();
}

// "$trash/files/NAME" is described by "$trash/info/NAME.trashinfo".
QString trashInfoOf(const QString& trashed) {
    const QFileInfo file(trashed);
    QDir trash = file.dir();
    trash.cdUp();
    return trash.filePath(QStringLiteral("info/") + file.fileName() + QStringLiteral(".trashinfo"));
}

} // namespace

std::optional<std::string> QtDesktopTrash::moveToTrash(const std::string& path) {
    if (!homeTrashIsThere())
        return std::nullopt;
    QFile file(fromLocal(path));
    if (!file.moveToTrash())
        return std::nullopt;
    return QFile::encodeName(file.fileName()).toStdString();
}

void QtDesktopTrash::putBack(const std::string& trashed, const std::string& path) {
    const QString inTrash = fromLocal(trashed);
    if (QFile::rename(inTrash, fromLocal(path)))
        QFile::remove(trashInfoOf(inTrash));
}

} // namespace kordemon
