#pragma once

#include "sheets/Collection.h"
#include "sheets/SheetLayout.h"
#include "store/NamedFile.h"

#include <QByteArray>

#include <filesystem>
#include <string>
#include <vector>

// Chosen tasks as a question bank for Moodle, in the XML format that Moodle's own question export
// writes and its import reads: what kvexdb export and the second window share.
namespace kordemon::sheets {

// The tasks with these IDs (each once), grouped into one category per subject and grade in the
// order the groups first come, each group in the given order. A task is a short-answer question
// with its answer where it has one, an essay question otherwise; its solution is the general
// feedback (and the grader's information of an essay). The wording is HTML with its picture
// embedded as a PNG file; the level and the free tags are the question's tags. Characters that
// XML 1.0 does not allow are left out. A picture that cannot be read is told through the report
// and its task goes out without it. Throws Failure for IDs that no task has.
QByteArray moodleXml(Collection& collection, const std::vector<int>& ids,
                     const SheetReport& report);

// Writes those tasks' Moodle XML into the named file as a worksheet is written (see saveSheet):
// made whole first, never over the collection itself, a failed write keeping an older file whole.
// Gives what is not certain once the file is in place; throws Failure with the teacher's message.
Uncertainty saveMoodleXml(Collection& collection, const std::vector<int>& ids,
                          const std::filesystem::path& output, const std::string& collectionPath,
                          const SheetReport& report);

} // namespace kordemon::sheets
