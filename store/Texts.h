#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

// The texts of the table component's own errors; each is shown behind the component's name.
namespace kordemon::texts {

inline constexpr const char* closedDataset = "Cannot perform this operation on a closed dataset";
inline constexpr const char* notEditing = "Dataset not in edit or insert mode";
inline constexpr const char* readOnlyDataset = "Cannot modify a read-only dataset";
inline constexpr const char* emptyDataset = "Cannot perform this operation on an empty dataset";
inline constexpr const char* fieldNotFound = "Field '%s' not found";
inline constexpr const char* typeMismatch =
    "Type mismatch for field '%s', expecting: %s actual: %s";
inline constexpr const char* unsupportedFilter =
    "Unsupported filter condition '%s': expected Level=n or Pr=n";
inline constexpr const char* fieldReadOnly = "Field '%s' cannot be modified";
inline constexpr const char* recordDeleted = "The record was deleted by another program";
inline constexpr const char* recordChanged = "The record was changed by another program";
inline constexpr const char* noSuchTable = "no such table: %s";
inline constexpr const char* notATable =
    "'%s' is a %s, not a table; copy the tasks into a new file with: kvexdb convert \"%s\" NEW";
inline constexpr const char* notRowKey =
    "Field 'ID' is not the table's row key (INTEGER PRIMARY KEY); copy the tasks into a new file "
    "with: kvexdb convert \"%s\" NEW";
inline constexpr const char* noDeclaredType = "(no type)";
inline constexpr const char* entryNotTaken =
    "Trash entry %s did not go back into the table as it was; nothing was restored";
inline constexpr const char* statementStopped =
    "A query ran for more than %s ms and was stopped; the file may hold a view or trigger that "
    "never ends";

// Texts of the blob streams, shown without the component's name.
inline constexpr const char* cannotOpenFile = "Cannot open file \"%s\". %s";
inline constexpr const char* cannotCreateFile = "Cannot create file \"%s\". %s";
inline constexpr const char* streamWriteError = "Stream write error";
inline constexpr const char* notRegularFile = "Not a regular file";
inline constexpr const char* isTaskTable = "The file belongs to the open task table";

// What a name leads to when it is no regular file, said to the teacher by kvexdb.
inline constexpr const char* isFolder = "это папка";
inline constexpr const char* isFifo = "это именованный канал (FIFO)";
inline constexpr const char* isDevice = "это устройство";
inline constexpr const char* isSocket = "это сокет";
inline constexpr const char* isOtherThanFile = "это не обычный файл";

// What stands in the way of a new file, or is not certain about one in place.
inline constexpr const char* fileExists = "файл уже есть и оставлен как есть";
inline constexpr const char* journalBeside =
    "рядом лежит %s — журнал прерванной записи; SQLite применил бы его к новому файлу и испортил "
    "бы его. Уберите журнал или выберите другое имя";
inline constexpr const char* leftoverJournalCause =
    "рядом остался журнал прерванной записи %s, и его нельзя применить, не меняя файл. Если файл "
    "после сбоя не заменяли, откройте коллекцию в окне Кордемона: журнал будет применён. Если "
    "заменяли, журнал остался от прежнего файла и испортил бы новый: уберите его";
inline constexpr const char* folderNotSynced =
    "файл на месте, но запись папки на диск не подтверждена (%s): при сбое питания он может "
    "пропасть";

// Why the search index of the tasks cannot be used at all.
inline constexpr const char* searchWithoutFts5 =
    "в SQLite нет модуля FTS5: поиск по задачам невозможен";
inline constexpr const char* searchIndexUnopened = "не удаётся открыть поисковый индекс %s";
inline constexpr const char* searchTokenizerMissing =
    "поисковый индекс не знает разбиения текста на слова";

// What a search query that says nothing searchable is told.
inline constexpr const char* searchQuoteOpen = "в запросе не закрыта кавычка";
inline constexpr const char* searchOrAlone = "ИЛИ (OR) должно стоять между двумя словами";
inline constexpr const char* searchNoWords = "в запросе нет слов для поиска";
inline constexpr const char* searchOnlyExcluded =
    "в запросе только исключённые слова: нужно и слово, которое ищется";

// What a change of a task's answer, solution or tags is refused with.
inline constexpr const char* sideNoTask = "в коллекции нет задачи с ID %s";
inline constexpr const char* sideEmptyTag = "метка не может быть пустой";
inline constexpr const char* sideTagControl =
    "в метке «%s» есть управляющий символ (табуляция, перевод строки)";

} // namespace kordemon::texts

namespace kordemon {

// Puts each argument in place of the next "%s" of the pattern.
inline std::string fillIn(std::string_view pattern, std::initializer_list<std::string_view> args) {
    std::string text;
    auto arg = args.begin();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 's' &&
            arg != args.end()) {
            text += *arg++;
            ++i;
        } else {
            text += pattern[i];
        }
    }
    return text;
}

} // namespace kordemon
