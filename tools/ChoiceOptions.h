#pragma once

#include "Choice.h"
#include "CommandLine.h"

#include <array>
#include <optional>
#include <string>

// The command-line options that choose tasks, the same for every command that chooses.
namespace kordemon::kvexdb {

inline constexpr std::array choiceOptions{
    OptionRule{"--level"},  OptionRule{"--subject"}, OptionRule{"--grade"},  OptionRule{"--code"},
    OptionRule{"--id"},     OptionRule{"--text"},    OptionRule{"--random"}, OptionRule{"--seed"},
    OptionRule{"--search"}, OptionRule{"--tag"},
};

// The choice options as they are being read; subject and grade only make codes once all are in.
class ChoiceParser {
public:
    // Takes the option when it is a choice option; false when it is not. Throws Failure with the
    // teacher's message for a wrong value.
    bool take(const GivenOption& option);

    Choice finish() const;

private:
    Choice m_choice;
    std::optional<std::string> m_subject;
    std::optional<int> m_grade;
    std::optional<int> m_code;
};

// The choice that the command line's choice options make; its other options are left alone.
Choice choiceOf(const CommandLine& line);

} // namespace kordemon::kvexdb
