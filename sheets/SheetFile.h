#pragma once

#include "sheets/Collection.h"
#include "sheets/SheetLayout.h"
#include "store/NamedFile.h"
#include "store/Usage.h"

#include <filesystem>
#include <optional>
#include <string>

// A worksheet written into the file the teacher names, as kvexdb sheet and the second window
// both write it.
namespace kordemon::sheets {

enum class SheetFormat { Pdf, Odt };

// The format the name's extension asks for (.pdf, .odt, in any case); throws Failure for any
// other.
SheetFormat sheetFormatOf(const std::filesystem::path& output);

// Throws Failure when the output is the collection itself: the sheet would take its place.
void refuseCollectionAsOutput(const std::string& collection, const std::filesystem::path& output);

// Writes into the named file what the writer gives, as every file the teacher names is written (see
// writeNamedFile), never over the collection: a failed write keeps the old file whole. Gives what
// is not certain once the file is in place; throws Failure with the teacher's message when it
// cannot be written.
Uncertainty saveOutputFile(const std::filesystem::path& output, const std::string& collectionPath,
                           const ContentWriter& writer);

// Writes the sheet into the named file in the format of its extension, as every file the teacher
// names is written (see writeNamedFile): a failed write keeps the old file whole. Gives what is
// not certain once the sheet is in place; throws Failure with the teacher's message when it
// cannot be written.
Uncertainty saveSheet(Collection& collection, const SheetPlan& plan,
                      const std::filesystem::path& output, const std::string& collectionPath,
                      const SheetReport& report);

// Records in the collection's usage log that the sheet's tasks went on a sheet written or printed
// at the moment. The sheet stands whatever happens here: a log that cannot be written is only
// told, by its reason in one line.
std::optional<std::string> recordSheetUse(const std::string& collectionPath, const SheetPlan& plan,
                                          const backup::Moment& at);

} // namespace kordemon::sheets
