#pragma once

#include <stdexcept>

// What the reader says about an old table, in the words the teacher reads.
namespace kordemon::paradox {

// Raised for a table that cannot be read: the message names the file and the reason.
class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace texts {
inline constexpr const char* truncated = "файл обрезан: данных меньше, чем указано в нём самом";
inline constexpr const char* notParadoxTable = "это не таблица Paradox или её заголовок повреждён";
inline constexpr const char* unknownVersion = "неизвестная версия таблицы Paradox";
inline constexpr const char* encrypted =
    "таблица защищена паролем; снимите пароль в старой программе или в Database Desktop и "
    "повторите";
inline constexpr const char* fieldMissing = "в таблице нет поля ";
inline constexpr const char* fieldOfOtherKind = "поле другого вида: ";
inline constexpr const char* damagedFieldList = "список полей таблицы повреждён";
inline constexpr const char* damagedBlockChain = "цепочка блоков данных повреждена";
inline constexpr const char* damagedBlock = "блок данных повреждён: ";
inline constexpr const char* blobFileMissing = "рядом с таблицей нет файла текстов и рисунков ";
inline constexpr const char* blobFileDamaged = "файл текстов и рисунков повреждён";
inline constexpr const char* blobTooLong =
    "задача %s: текст или рисунок длиной %s байт, а коллекция вмещает не больше %s байт";
inline constexpr const char* blobReferenceDamaged =
    "ссылка на текст или рисунок повреждена, задача ";
} // namespace texts

} // namespace kordemon::paradox
