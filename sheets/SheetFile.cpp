/*
 * Picks the PDF or ODT writer by the output's extension, runs it on an open descriptor and turns
 * its failures into messages that name the output. saveSheet settles the format and refuses the
 * collection first, then passes the writer to saveOutputFile, which repeats the refusal on the
 * stat data it is handed. Logging the use is a separate call that returns its failure as text
 * instead of throwing.
 */
#include "sheets/SheetFile.h"

#include "sheets/SheetError.h"
#include "sheets/SheetsTexts.h"
#include "store/Database.h"
#include "store/Error.h"

#include <cctype>
#include <optional>
#include <sys/stat.h>

namespace kordemon::sheets {

namespace {

// Writing the sheet over the collection would lose it. Asked by name before any work, and again
// of the file opened for writing, in case the name came to lead elsewhere in between.
void refuseCollectionAsOutput(const std::string& collection, const std::filesystem::path& output,
                              const struct stat& target) {
    // Device and inode decide, not the spelling of the path, so a symbolic or hard link to the
    // collection is refused too.
    struct stat source {};
    if (stat(collection.c_str(), &source) == 0 && source.st_dev == target.st_dev &&
        source.st_ino == target.st_ino)
        throw Failure(texts::fill(texts::outputIsCollection, {output.string()}));
}

NamedFileErrors sheetFileErrors(const std::filesystem::path& output) {
    // The path is captured by copy because the returned handlers outlive this call and its
    // reference parameter.
    const auto withReason = [output](std::string_view pattern) {
        return [output, pattern](const std::string& reason) {
            return Error(texts::fill(pattern, {output.string(), reason}));
        };
    };
    return {withReason(texts::cannotCreate), withReason(texts::cannotWrite)};
}

} // namespace

SheetFormat sheetFormatOf(const std::filesystem::path& output) {
    std::string extension = output.extension().string();
    // The cast matters: tolower is undefined for negative char values, which bytes of non-ASCII
    // names can be.
    for (char& c : extension)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    if (extension == ".pdf")
        return SheetFormat::Pdf;
    if (extension == ".odt")
        return SheetFormat::Odt;
    throw Failure(texts::fill(texts::unknownFormat, {output.extension().string()}));
}

void refuseCollectionAsOutput(const std::string& collection, const std::filesystem::path& output) {
    struct stat target {};
    // An output that cannot be examined, such as one that does not exist yet, passes here.
    if (stat(output.c_str(), &target) == 0)
        refuseCollectionAsOutput(collection, output, target);
}

Uncertainty saveSheet(Collection& collection, const SheetPlan& plan,
                      const std::filesystem::path& output, const std::string& collectionPath,
                      const SheetReport& report) {
    const SheetFormat format = sheetFormatOf(output);
    refuseCollectionAsOutput(collectionPath, output);
    return saveOutputFile(output, collectionPath, [&](int fd) {
        if (format == SheetFormat::Pdf)
            writePdfSheet(collection, plan, fd, report);
        else
            writeOdtSheet(collection, plan, fd, report);
        // Both writers report failure by throwing, so this is reached only after a complete sheet.
        return true;
    });
}

Uncertainty saveOutputFile(const std::filesystem::path& output, const std::string& collectionPath,
                           const ContentWriter& writer) {
    const auto notTheCollection = [&](const struct stat& target) -> std::optional<std::string> {
        refuseCollectionAsOutput(collectionPath, output, target);
        return std::nullopt;
    };
    // WriteFailure carries a bare reason and gets the file's name here. Any other Failure, such as
    // the collection refusal, matches neither handler and keeps its own message.
    try {
        return writeNamedFile(output.string(), writer, notTheCollection, sheetFileErrors(output));
    } catch (const WriteFailure& e) {
        throw Failure(texts::fill(texts::cannotWrite, {output.string(), e.what()}));
    } catch (const Error& e) {
        throw Failure(e.what()); // already in the teacher's words, naming the file
    }
}

std::optional<std::string> recordSheetUse(const std::string& collectionPath, const SheetPlan& plan,
                                          const backup::Moment& at) {
    try {
        Database database(collectionPath, Database::Access::ReadWrite);
        usage::record(database,
                      {plan.title.toStdString(), plan.className.toStdString(), plan.variants}, at);
        // An empty result means the use was recorded.
        return std::nullopt;
    } catch (const std::exception& e) {
        return oneLine(e.what());
    }
}

} // namespace kordemon::sheets
