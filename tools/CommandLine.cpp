/*
 * Sorts a command's words into plain arguments and options by its Grammar, in one pass from left
 * to right, and counts the plain arguments at the end. Options are stored under their long names,
 * which the lookups of CommandLine search for. The result holds views, so the argument texts and
 * the grammar's names must outlive it.
 */
#include "tools/CommandLine.h"

#include "tools/CommandTexts.h"

#include <algorithm>
#include <string>

namespace kordemon::kvexdb {

namespace {

[[noreturn]] void refuse(std::string_view pattern, std::string_view word) {
    throw UsageError(texts::fill(pattern, {word}));
}

const OptionRule* findOption(const Grammar& grammar, std::string_view name) {
    const auto found =
        std::find_if(grammar.options.begin(), grammar.options.end(), [&](const OptionRule& rule) {
            return rule.name == name || (!rule.shortName.empty() && rule.shortName == name);
        });
    return found == grammar.options.end() ? nullptr : &*found;
}

// A lone "-" is a plain argument, while "-5" counts as an option unless "--" came before it.
bool looksLikeOption(std::string_view word) {
    return word.size() > 1 && word.front() == '-';
}

// With two named arguments and lastOptional, one is enough. lastOptional needs at least one name
// in the grammar, or the unsigned subtraction would wrap around.
void checkOperandCount(const Grammar& grammar, const std::vector<std::string_view>& operands) {
    const std::size_t named = grammar.operands.size();
    if (operands.size() < named - (grammar.lastOptional ? 1 : 0))
        refuse(texts::operandMissing, grammar.operands[operands.size()]);
    if (operands.size() > named && !grammar.lastRepeats)
        refuse(texts::operandExtra, operands[named]);
}

} // namespace

// An option that takes no value is stored with an empty one, so it is found here too.
bool CommandLine::has(std::string_view name) const {
    return value(name).has_value();
}

std::optional<std::string_view> CommandLine::value(std::string_view name) const {
    for (const GivenOption& option : options)
        if (option.name == name)
            return option.value;
    return std::nullopt;
}

std::vector<std::string_view> CommandLine::values(std::string_view name) const {
    std::vector<std::string_view> given;
    for (const GivenOption& option : options)
        if (option.name == name)
            given.push_back(option.value);
    return given;
}

CommandLine parseCommandLine(const Grammar& grammar, Arguments arguments) {
    CommandLine line;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view word = arguments[i];
        if (optionsEnded || !looksLikeOption(word)) {
            line.operands.push_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        std::string_view name = word;
        std::optional<std::string_view> value;
        // Only the first '=' splits: "--text=a=b" has the value "a=b". "--text=" has an empty
        // value, which still counts as given, so the next word is not taken for it.
        if (const std::size_t equals = word.find('=');
            word.starts_with("--") && equals != word.npos) {
            name = word.substr(0, equals);
            value = word.substr(equals + 1);
        }
        const OptionRule* rule = findOption(grammar, name);
        if (!rule)
            refuse(texts::unknownOption, name);
        // Compares the long name, so the short form followed by the long one is a repeat too.
        if (!rule->repeats && line.has(rule->name))
            refuse(texts::repeatedOption, rule->name);
        if (!rule->takesValue && value)
            refuse(texts::optionTakesNoValue, word);
        if (rule->takesValue && !value) {
            if (i + 1 == arguments.size())
                refuse(texts::optionNeedsValue, rule->name);
            // The next word is the value even if it begins with '-' or is "--"; the increment
            // keeps the loop from reading it again.
            value = arguments[++i];
        }
        line.options.push_back({rule->name, value.value_or(std::string_view())});
    }
    checkOperandCount(grammar, line.operands);
    return line;
}

} // namespace kordemon::kvexdb
