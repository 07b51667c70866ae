#pragma once

#include <stdexcept>
#include <string>

namespace kordemon {

// The one error type of the program: its message is the text the user reads in the error report.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace kordemon
