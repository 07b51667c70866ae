// Makes a task table file for the shell tests from the tests' own copy of the contract.
//
//   make_task_file FILE [WORDING...]   one task of level 1, code 1 for each wording, IDs 1, 2, ...

#include "tests/support/TaskFile.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_task_file FILE [WORDING...]\n");
        return 2;
    }
    std::vector<kordemon::testing::TaskRow> rows;
    for (int i = 2; i < argc; ++i)
        rows.push_back({argv[i], 1, 1, {}});
    try {
        kordemon::testing::createTaskFile(argv[1], rows);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_task_file: %s\n", e.what());
        return 1;
    }
    return 0;
}
