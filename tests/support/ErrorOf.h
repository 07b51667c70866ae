#pragma once

#include <string>

namespace kordemon::testing {

// The text of the error of the kind given that the work raised, or "" when it raised none; any
// other exception goes on to fail the test.
template <class Raised, class Work> std::string errorOf(Work&& work) {
    try {
        work();
    } catch (const Raised& error) {
        return error.what();
    }
    return {};
}

} // namespace kordemon::testing
