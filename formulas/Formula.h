#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Formulas in a task's wording: `$…$` in the line, `$$…$$` on a line of their own, in the part
// of TeX that school mathematics needs. Nothing here draws: the tree is laid out by
// FormulaLayout.
namespace kordemon::formula {

// A piece of a wording: plain text, or a formula's source without its dollars.
struct Piece {
    enum class Kind { Text, Inline, Display };
    Kind kind = Kind::Text;
    std::string text; // UTF-8

    bool operator==(const Piece&) const = default;
};

// The wording cut into text and formulas. A `$` opens a formula only when a closing one follows,
// the opening one has no space after it, the closing one none before it and no digit after it:
// so "$20 and $30" stays text. `\$` is a dollar in the text.
std::vector<Piece> splitWording(std::string_view wording);

// How a sign spaces itself from its neighbours.
enum class SignClass { Ordinary, Binary, Relation, Punctuation, Open, Close };

enum class NodeKind {
    Row,      // children side by side
    Letter,   // a variable: italic when Latin
    Number,   // digits, with a decimal point or comma inside
    Sign,     // an operator, relation, bracket or symbol, in `sign`
    Function, // sin, log…: upright, a thin space after
    Text,     // \text{…}: upright, as typed
    Space,    // `em` wide
    Fraction, // children: numerator, denominator
    Root,     // children: radicand, and an index for an n-th root
    Scripts,  // children: base, subscript, superscript (an empty row where there is none)
    Fenced,   // children: content; `text` the opening delimiter, `close` the closing one
    Accent,   // children: base; `text` names it: overline, vector, arc, hat
    Table,    // children: rows, each a Row of cells (Rows); `text` the environment
};

struct Node {
    NodeKind kind = NodeKind::Row;
    std::string text; // UTF-8
    std::string close;
    SignClass sign = SignClass::Ordinary;
    double em = 0;
    std::vector<Node> children;
};

// A formula's source that is not in the notation; its message is in Russian.
class ParseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Parses a formula's source (without its dollars). Throws ParseError.
Node parse(std::string_view source);

} // namespace kordemon::formula
