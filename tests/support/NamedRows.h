#pragma once

#include <string>

namespace kordemon::testing {

// Names each row of a parameterised test by the row's `name`, so that `--gtest_filter` and
// `ctest -R` can run one case alone and a failure says which case it was.
struct RowName {
    template <class Info> std::string operator()(const Info& info) const {
        return std::string(info.param.name);
    }
};

} // namespace kordemon::testing
