#pragma once

#include "sheets/Choice.h"
#include "store/Backup.h"
#include "tools/CommandLine.h"

#include <array>
#include <optional>
#include <string>

// The command-line options that choose tasks, the same for every command that chooses.
namespace kordemon::kvexdb {

inline constexpr std::array choiceOptions{
    OptionRule{"--level"},
    OptionRule{"--subject"},
    OptionRule{"--grade"},
    OptionRule{"--code"},
    OptionRule{"--id"},
    OptionRule{"--text"},
    OptionRule{"--random"},
    OptionRule{"--seed"},
    OptionRule{"--search"},
    OptionRule{"--tag"},
    OptionRule{"--not-used-since"},
    OptionRule{"--class"},
};

// What --class says in a command: only which class --not-used-since asks about (list, export),
// or also the class a sheet is for, printed on it and recorded with its use.
enum class ClassOption { OnlyForUse, OnTheSheet };

// The choice options as they are being read; subject and grade only make codes once all are in.
class ChoiceParser {
public:
    // Days before `now` count back from its day.
    explicit ChoiceParser(const backup::Moment& now = backup::localNow());

    // Takes the option when it is a choice option; false when it is not. Throws Failure with the
    // teacher's message for a wrong value.
    bool take(const GivenOption& option);

    // Throws Failure for --class without --not-used-since where it says nothing else.
    Choice finish(ClassOption classOption = ClassOption::OnlyForUse) const;

private:
    backup::Moment m_now;
    Choice m_choice;
    std::optional<int> m_unusedDays;
    std::optional<std::string> m_class;
    std::optional<std::string> m_subject;
    std::optional<int> m_grade;
    std::optional<int> m_code;
};

// The choice that the command line's choice options make; its other options are left alone.
Choice choiceOf(const CommandLine& line, ClassOption classOption = ClassOption::OnlyForUse,
                const backup::Moment& now = backup::localNow());

} // namespace kordemon::kvexdb
