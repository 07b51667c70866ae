#pragma once

#include "sheets/SheetsTexts.h"
#include "tools/Command.h"

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

// The one grammar of every kvexdb command: options before or after the plain arguments,
// `--name value` or `--name=value`, and `--` before plain arguments that begin with '-'.
namespace kordemon::kvexdb {

struct OptionRule {
    std::string_view name; // "--level"
    bool takesValue = true;
    std::string_view shortName = {}; // "-o", or none
    bool repeats = false;            // may be given more than once, each value kept
};

// What a command accepts. Its plain arguments are named as in its usage line; with
// `lastRepeats` the last of them may come any number of times (at least once), with
// `lastOptional` it may be left out.
struct Grammar {
    std::span<const OptionRule> options;
    std::span<const std::string_view> operands;
    bool lastRepeats = false;
    bool lastOptional = false;
};

struct GivenOption {
    std::string_view name; // the long name, also when the short one was given
    std::string_view value;
};

struct CommandLine {
    std::vector<std::string_view> operands;
    std::vector<GivenOption> options; // in the order given

    bool has(std::string_view name) const;
    std::optional<std::string_view> value(std::string_view name) const;
    // Every value of an option that repeats, in the order given.
    std::vector<std::string_view> values(std::string_view name) const;
};

// What the word stands for among an option's words; Failure with the message, the word filled
// in, for any other.
template <typename Meaning, std::size_t Count>
Meaning meaningOf(const std::array<std::pair<std::string_view, Meaning>, Count>& words,
                  std::string_view word, std::string_view message) {
    for (const auto& [known, meaning] : words)
        if (word == known)
            return meaning;
    throw Failure(sheets::texts::fill(message, {word}));
}

// Throws UsageError naming the word that does not fit: an unknown option, one given twice that
// does not repeat, an option without its value or with one it does not take, a plain argument too
// many or one missing.
CommandLine parseCommandLine(const Grammar& grammar, Arguments arguments);

} // namespace kordemon::kvexdb
