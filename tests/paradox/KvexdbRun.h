/*
 * Starts the kvexdb program through the shell, captures its output and exit code, and compares a
 * written database with the records it was made from. kvexdb() joins quoted() arguments into one
 * command and returns an Outcome. expectImportedFile() opens the database as a RawDb, checks the
 * row count first and then each record by its ID, with nullable() giving the text that an absent
 * value is compared as.
 */
#pragma once

#include "store/TextCodec.h"
#include "tests/paradox/ParadoxBuilder.h"
#include "tests/support/TaskFile.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

// Runs the real kvexdb binary (its path comes from the build), and checks the collections it wrote.
namespace kordemon::testing {

struct Outcome {
    int exitCode;
    std::string output;
};

// The shell takes everything inside single quotes literally, so only the quote itself needs care:
// it's becomes 'it'\''s'.
inline std::string quoted(const std::string& argument) {
    std::string result = "'";
    for (char c : argument)
        result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return result + "'";
}

inline Outcome kvexdb(const std::vector<std::string>& arguments) {
    std::string command = quoted(KVEXDB_PATH);
    for (const std::string& argument : arguments)
        command += " " + quoted(argument);
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    Outcome run{-1, {}};
    char buffer[4096];
    while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe))
        run.output.append(buffer, got);
    // pclose comes after the read loop has reached the end of the pipe; -1 stands for a shell that
    // did not exit normally.
    const int status = ::pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

inline std::string nullable(const std::optional<std::int32_t>& value) {
    return value ? std::to_string(*value) : "NULL";
}

// An empty string counts as NULL too, because the table builder stores both as the same zero
// bytes.
inline std::string nullable(const std::optional<std::string>& value) {
    return value && !value->empty() ? *value : "NULL";
}

// Every field of every task, compared byte for byte with what the old table held.
inline void expectImportedFile(const std::filesystem::path& file,
                               const std::vector<OldRecord>& tasks, CodePage codePage) {
    RawDb db(file);
    // Stops here on a wrong count, since the loop below looks up only the expected IDs and would
    // miss extra rows.
    ASSERT_EQ(db.scalar("SELECT count(*) FROM Kvex"), std::to_string(tasks.size()));
    for (const OldRecord& task : tasks) {
        const std::string where = " FROM Kvex WHERE ID = " + std::to_string(*task.id);
        SCOPED_TRACE("ID " + std::to_string(*task.id));
        const std::string text =
            task.text && !task.text->empty() ? codePageToUtf8(*task.text, codePage) : "NULL";
        EXPECT_EQ(db.scalar("SELECT Kvex" + where), text);
        EXPECT_EQ(db.scalar("SELECT Level" + where), nullable(task.level));
        EXPECT_EQ(db.scalar("SELECT Pr" + where), nullable(task.subjectCode));
        EXPECT_EQ(db.scalar("SELECT Dec" + where), nullable(task.picture));
        EXPECT_EQ(db.scalar("SELECT typeof(Dec) IN ('blob', 'null') AND typeof(Kvex) IN "
                            "('text', 'null')" +
                            where),
                  "1");
    }
}

} // namespace kordemon::testing
