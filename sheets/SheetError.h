#pragma once

#include <stdexcept>

namespace kordemon::sheets {

// Stops reading the collection or making a sheet; its message is the teacher's.
class Failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The writer could not write the sheet's file; its message is the reason.
class WriteFailure : public Failure {
public:
    using Failure::Failure;
};

} // namespace kordemon::sheets
