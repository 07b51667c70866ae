// kvexdb init: creates the task table file that kordemon opens, empty or with a sample collection.

#include "sheets/NewCollection.h"
#include "store/Database.h"
#include "store/TaskRows.h"
#include "tools/Command.h"
#include "tools/CommandLine.h"
#include "tools/Messages.h"
#include "tools/SampleTasks.h"

#include <string>

namespace kordemon::kvexdb {

namespace {

void insertSample(Database& database) {
    // One writer and one copy of the picture serve the whole loop; the picture is built once,
    // before the first row.
    task::TaskRows rows(database, std::nullopt);
    const std::string picture = sampleTrianglePicture();
    for (const SampleTask& sample : sampleTasks()) {
        // Fresh values for each task keep a picture from carrying over into the next task, since
        // kDec is set only for samples that have one but is named in every insert.
        task::Values values;
        values[task::kKvex] = {false, 0, std::string(sample.text)};
        values[task::kLevel] = {false, sample.level, {}};
        values[task::kPr] = {false, sample.subjectCode, {}};
        if (sample.withPicture)
            values[task::kDec] = {false, 0, picture};
        rows.insert(values, {task::kKvex, task::kLevel, task::kPr, task::kDec});
    }
}

void createTaskTable(const std::string& path, bool withSample) {
    // The lambda runs inside the transaction that makes the collection, so the samples and the
    // table are committed together; without --sample it inserts nothing and the table stays empty.
    warnIfUncertain(path, makeNewCollection(path, [withSample](Database& database) {
                        if (withSample)
                            insertSample(database);
                    }));
}

} // namespace

int runInit(const CommandLine& line) {
    // Reads the first operand unchecked, so the line must already be known to have one.
    createTaskTable(std::string(line.operands[0]), line.has("--sample"));
    return exitDone;
}

} // namespace kordemon::kvexdb
