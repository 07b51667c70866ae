/*
 * Reads a Paradox table and its blob file into a vector of tasks and compares them with the
 * records they were made from. The overload for files in memory wraps them as byte sources and
 * hands over to the other one. The comparison normalises only the written side, so the reader
 * itself must report an empty text or picture as absent.
 */
#pragma once

#include "paradox/TaskTable.h"
#include "tests/paradox/ParadoxBuilder.h"

#include <gtest/gtest.h>

#include <vector>

namespace kordemon::testing {

inline std::vector<paradox::OldTask> readAll(const paradox::ByteSource& table,
                                             const paradox::ByteSource& blobs) {
    const paradox::TaskTableReader reader(table, &blobs);
    std::vector<paradox::OldTask> tasks;
    reader.forEachTask([&](const paradox::OldTask& task) { tasks.push_back(task); });
    return tasks;
}

inline std::vector<paradox::OldTask> readAll(const ParadoxFiles& files) {
    return readAll(paradox::MemorySource(files.table), paradox::MemorySource(files.blobs));
}

// An empty blob is stored as no blob at all.
inline std::optional<std::string> stored(const std::optional<std::string>& value) {
    return value && !value->empty() ? value : std::nullopt;
}

inline void expectSameTasks(const std::vector<OldRecord>& written,
                            const std::vector<paradox::OldTask>& read) {
    // Fatal, so the loop can index both vectors by the same i. It ends only this helper; the
    // calling test goes on.
    ASSERT_EQ(read.size(), written.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
        SCOPED_TRACE("record " + std::to_string(i));
        EXPECT_EQ(read[i].id, written[i].id);
        EXPECT_EQ(read[i].text, stored(written[i].text));
        EXPECT_EQ(read[i].level, written[i].level);
        EXPECT_EQ(read[i].subjectCode, written[i].subjectCode);
        EXPECT_EQ(read[i].picture, stored(written[i].picture));
    }
}

} // namespace kordemon::testing
