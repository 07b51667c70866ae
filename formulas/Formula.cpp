/*
 * Splits a wording into plain text and dollar-marked formulas, and parses the source of one
 * formula into a tree of nodes. The two steps are separate: splitWording only cuts out the source,
 * and parse reads it with a fresh Parser. The parser is a recursive descent over one shared
 * position: a row collects atoms with their scripts, and an atom may be a group or command that
 * reads rows again. The constant tables decide which names and signs are known and how they are
 * classed. A formula that cannot be read ends in a ParseError, not in a partial tree.
 */
#include "formulas/Formula.h"

#include "formulas/FormulaTexts.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>

namespace kordemon::formula {

namespace {

// A formula nested deeper than this is not a school formula: refused before the stack is.
constexpr int deepestNesting = 48;

// The name is what follows the backslash; the sign is the UTF-8 text that goes into the node.
// Entries that leave out the node kind become signs, while the Greek letters pass L to become
// letters.
struct SymbolCommand {
    std::string_view name;
    std::string_view sign;
    SignClass kind;
    NodeKind node = NodeKind::Sign;
};

constexpr auto L = NodeKind::Letter;

// Several names may lead to one sign, as le, leq and leqslant do. The one-character names at the
// end match commandName, which takes a single byte after the backslash when that byte is not a
// Latin letter.
constexpr std::array symbolCommands{
    SymbolCommand{"alpha", "α", SignClass::Ordinary, L},
    SymbolCommand{"beta", "β", SignClass::Ordinary, L},
    SymbolCommand{"gamma", "γ", SignClass::Ordinary, L},
    SymbolCommand{"delta", "δ", SignClass::Ordinary, L},
    SymbolCommand{"varepsilon", "ε", SignClass::Ordinary, L},
    SymbolCommand{"epsilon", "ε", SignClass::Ordinary, L},
    SymbolCommand{"zeta", "ζ", SignClass::Ordinary, L},
    SymbolCommand{"eta", "η", SignClass::Ordinary, L},
    SymbolCommand{"theta", "θ", SignClass::Ordinary, L},
    SymbolCommand{"varphi", "φ", SignClass::Ordinary, L},
    SymbolCommand{"phi", "φ", SignClass::Ordinary, L},
    SymbolCommand{"lambda", "λ", SignClass::Ordinary, L},
    SymbolCommand{"mu", "μ", SignClass::Ordinary, L},
    SymbolCommand{"nu", "ν", SignClass::Ordinary, L},
    SymbolCommand{"xi", "ξ", SignClass::Ordinary, L},
    SymbolCommand{"pi", "π", SignClass::Ordinary, L},
    SymbolCommand{"rho", "ρ", SignClass::Ordinary, L},
    SymbolCommand{"sigma", "σ", SignClass::Ordinary, L},
    SymbolCommand{"tau", "τ", SignClass::Ordinary, L},
    SymbolCommand{"omega", "ω", SignClass::Ordinary, L},
    SymbolCommand{"Delta", "Δ", SignClass::Ordinary, L},
    SymbolCommand{"Sigma", "Σ", SignClass::Ordinary, L},
    SymbolCommand{"Omega", "Ω", SignClass::Ordinary, L},
    SymbolCommand{"Phi", "Φ", SignClass::Ordinary, L},
    SymbolCommand{"pm", "±", SignClass::Binary},
    SymbolCommand{"mp", "∓", SignClass::Binary},
    SymbolCommand{"cdot", "·", SignClass::Binary},
    SymbolCommand{"times", "×", SignClass::Binary},
    SymbolCommand{"div", "÷", SignClass::Binary},
    SymbolCommand{"cup", "∪", SignClass::Binary},
    SymbolCommand{"cap", "∩", SignClass::Binary},
    SymbolCommand{"setminus", "∖", SignClass::Binary},
    SymbolCommand{"le", "≤", SignClass::Relation},
    SymbolCommand{"leq", "≤", SignClass::Relation},
    SymbolCommand{"leqslant", "≤", SignClass::Relation},
    SymbolCommand{"ge", "≥", SignClass::Relation},
    SymbolCommand{"geq", "≥", SignClass::Relation},
    SymbolCommand{"geqslant", "≥", SignClass::Relation},
    SymbolCommand{"ne", "≠", SignClass::Relation},
    SymbolCommand{"neq", "≠", SignClass::Relation},
    SymbolCommand{"approx", "≈", SignClass::Relation},
    SymbolCommand{"equiv", "≡", SignClass::Relation},
    SymbolCommand{"sim", "∼", SignClass::Relation},
    SymbolCommand{"perp", "⊥", SignClass::Relation},
    SymbolCommand{"parallel", "∥", SignClass::Relation},
    SymbolCommand{"in", "∈", SignClass::Relation},
    SymbolCommand{"notin", "∉", SignClass::Relation},
    SymbolCommand{"subset", "⊂", SignClass::Relation},
    SymbolCommand{"to", "→", SignClass::Relation},
    SymbolCommand{"rightarrow", "→", SignClass::Relation},
    SymbolCommand{"Rightarrow", "⇒", SignClass::Relation},
    SymbolCommand{"Leftrightarrow", "⇔", SignClass::Relation},
    SymbolCommand{"angle", "∠", SignClass::Ordinary},
    SymbolCommand{"triangle", "△", SignClass::Ordinary},
    SymbolCommand{"circ", "°", SignClass::Ordinary},
    SymbolCommand{"degree", "°", SignClass::Ordinary},
    SymbolCommand{"infty", "∞", SignClass::Ordinary},
    SymbolCommand{"emptyset", "∅", SignClass::Ordinary},
    SymbolCommand{"varnothing", "∅", SignClass::Ordinary},
    SymbolCommand{"ldots", "…", SignClass::Ordinary},
    SymbolCommand{"dots", "…", SignClass::Ordinary},
    SymbolCommand{"cdots", "⋯", SignClass::Ordinary},
    SymbolCommand{"prime", "′", SignClass::Ordinary},
    SymbolCommand{"smile", "⌣", SignClass::Ordinary},
    SymbolCommand{"frown", "⌢", SignClass::Ordinary},
    SymbolCommand{"mid", "|", SignClass::Relation},
    SymbolCommand{"{", "{", SignClass::Open},
    SymbolCommand{"}", "}", SignClass::Close},
    SymbolCommand{"lvert", "|", SignClass::Open},
    SymbolCommand{"rvert", "|", SignClass::Close},
    SymbolCommand{"langle", "⟨", SignClass::Open},
    SymbolCommand{"rangle", "⟩", SignClass::Close},
    SymbolCommand{"%", "%", SignClass::Ordinary},
    SymbolCommand{"$", "$", SignClass::Ordinary},
    SymbolCommand{"#", "#", SignClass::Ordinary},
    SymbolCommand{"&", "&", SignClass::Ordinary},
    SymbolCommand{"_", "_", SignClass::Ordinary},
    SymbolCommand{"|", "∥", SignClass::Ordinary},
};

// The name itself becomes the node's text, so an entry here is all a new function needs.
constexpr auto functionNames = std::to_array<std::string_view>({
    "sin",    "cos", "tg", "ctg", "tan", "cot", "arcsin", "arccos", "arctg", "arcctg",
    "arctan", "log", "lg", "ln",  "exp", "lim", "max",    "min",    "sgn",
});

// Width in em, copied unchanged into the space node: \quad gives 1, \, a sixth and \! a node of
// width 0.
struct SpaceCommand {
    std::string_view name;
    double em;
};

constexpr std::array spaceCommands{
    SpaceCommand{",", 1.0 / 6}, SpaceCommand{":", 2.0 / 9}, SpaceCommand{";", 5.0 / 18},
    SpaceCommand{" ", 1.0 / 3}, SpaceCommand{"quad", 1},    SpaceCommand{"qquad", 2},
    SpaceCommand{"!", 0},
};

// The accent is a key stored as the node's text, not a sign to draw. overset writes the same "arc"
// and "vector" keys by hand, so a renamed key must change there too.
struct AccentCommand {
    std::string_view name;
    std::string_view accent;
};

constexpr std::array accentCommands{
    AccentCommand{"overline", "overline"}, AccentCommand{"bar", "overline"},
    AccentCommand{"vec", "vector"},        AccentCommand{"overrightarrow", "vector"},
    AccentCommand{"hat", "hat"},           AccentCommand{"widehat", "hat"},
    AccentCommand{"overarc", "arc"},       AccentCommand{"wideparen", "arc"},
};

// Signs typed as they are, by their class; any other character is an ordinary symbol.
struct TypedSign {
    std::string_view sign;
    SignClass kind;
};

// Both the hyphen and the real minus are listed, since atom looks the character up before it swaps
// one for the other. A comma gets here only when number has not taken it as a decimal comma.
constexpr std::array typedSigns{
    TypedSign{"+", SignClass::Binary},      TypedSign{"-", SignClass::Binary},
    TypedSign{"*", SignClass::Binary},      TypedSign{"=", SignClass::Relation},
    TypedSign{"<", SignClass::Relation},    TypedSign{">", SignClass::Relation},
    TypedSign{":", SignClass::Relation},    TypedSign{",", SignClass::Punctuation},
    TypedSign{";", SignClass::Punctuation}, TypedSign{"(", SignClass::Open},
    TypedSign{"[", SignClass::Open},        TypedSign{")", SignClass::Close},
    TypedSign{"]", SignClass::Close},       TypedSign{"±", SignClass::Binary},
    TypedSign{"·", SignClass::Binary},      TypedSign{"×", SignClass::Binary},
    TypedSign{"÷", SignClass::Binary},      TypedSign{"−", SignClass::Binary},
    TypedSign{"≤", SignClass::Relation},    TypedSign{"≥", SignClass::Relation},
    TypedSign{"≠", SignClass::Relation},    TypedSign{"≈", SignClass::Relation},
    TypedSign{"⊥", SignClass::Relation},    TypedSign{"∥", SignClass::Relation},
    TypedSign{"→", SignClass::Relation},    TypedSign{"∈", SignClass::Relation},
};

// Written as they stand in the source, backslash included; delimiter turns the commands into the
// signs they stand for.
constexpr auto delimiters = std::to_array<std::string_view>({
    "(",
    ")",
    "[",
    "]",
    "|",
    ".",
    "\\{",
    "\\}",
    "\\lvert",
    "\\rvert",
    "\\|",
    "\\langle",
    "\\rangle",
});

// A name outside this list is refused. environmentName also reads stars, so pmatrix* is reported
// under its full name as unknown.
constexpr auto tableEnvironments = std::to_array<std::string_view>({
    "cases",
    "matrix",
    "pmatrix",
    "bmatrix",
    "vmatrix",
    "array",
});

// Works for tables whose entries have a name member and returns the table's end when nothing
// matches, so callers must compare before using the result.
template <typename Table> auto findIn(const Table& table, std::string_view name) {
    return std::find_if(table.begin(), table.end(),
                        [name](const auto& entry) { return entry.name == name; });
}

bool isLatin(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The bytes of the UTF-8 character that starts at `at`.
std::size_t characterLength(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    // The lead byte tells the expected length and the loop below accepts only continuation bytes,
    // so a cut or malformed character yields fewer bytes but at least one. The minus sign E2 88 92
    // gives 3; a lone E2 at the end gives 1.
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    std::size_t end = at + 1;
    while (end < text.size() && end < at + length &&
           (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        ++end;
    return end - at;
}

// Greek and Cyrillic letters are letters too: only their look differs.
bool isNonLatinLetter(std::string_view character) {
    if (character.size() != 2)
        return false;
    const auto lead = static_cast<unsigned char>(character[0]);
    // Lead bytes CE to D1 cover U+0380 to U+047F. Other two-byte characters, such as the degree
    // sign (C2 B0) or the multiplication sign (C3 97), stay signs.
    return lead >= 0xCE && lead <= 0xD1;
}

Node sign(std::string text, SignClass kind) {
    Node node;
    node.kind = NodeKind::Sign;
    node.text = std::move(text);
    node.sign = kind;
    return node;
}

// Sets no kind and so relies on the default kind of Node. Without children it also serves as the
// empty script in withScripts.
Node row(std::vector<Node> children = {}) {
    Node node;
    node.children = std::move(children);
    return node;
}

// Reads one formula from left to right without going back. Each method starts at m_at and leaves
// it just after what it has read; rowUntil leaves the character that ended the row for its caller
// to check and consume.
class Parser {
public:
    explicit Parser(std::string_view source)
        : m_source(source) {}

    Node formula() {
        Node whole = rowUntil({});
        // A row also ends at marks that only an enclosing construct can use, so anything left at
        // the top level has no partner: "a}b" fails on the brace.
        if (!atEnd())
            fail(std::string(texts::unexpected) + std::string(1, peek()));
        return whole;
    }

private:
    bool atEnd() const { return m_at >= m_source.size(); }
    // Does not check the bounds: callers test atEnd first.
    char peek() const { return m_source[m_at]; }

    // Being noreturn lets command and delimiter end in a failure without returning a node or
    // string.
    [[noreturn]] void fail(const std::string& why) const { throw ParseError(why); }

    void skipSpaces() {
        // The cast matters: the bytes of non-ASCII characters can be negative as char, which
        // std::isspace does not accept.
        while (!atEnd() && std::isspace(static_cast<unsigned char>(peek())))
            ++m_at;
    }

    bool startsWith(std::string_view text) const {
        return m_source.substr(m_at).substr(0, text.size()) == text;
    }

    // Items up to a closing brace, `&`, `\\`, \right or \end, or the end; `stop` ends it too.
    Node rowUntil(std::optional<char> stop) {
        // Rows and atoms both count, so a pair of braces inside a row costs two levels: 23 nested
        // pairs around a letter reach 48 and pass, and a 24th is refused. A script's braces cost
        // one, because its base atom is already finished.
        Guard guard(*this);
        Node items = row();
        for (;;) {
            skipSpaces();
            // The stop character counts only in this row. A nested group reads its own row without
            // it, so a bracket inside braces does not end a root's index.
            if (atEnd() || peek() == '}' || peek() == '&' || (stop && peek() == *stop) ||
                startsWith("\\\\") || startsWith("\\right") || startsWith("\\end"))
                return items;
            // atom consumes at least one byte or throws, which is what keeps this loop moving.
            items.children.push_back(withScripts(atom()));
        }
    }

    // Gathers the marks after a base in either order, so x_1^2 and x^2_1 give the same node. A
    // base without marks is returned as it is, not wrapped.
    Node withScripts(Node base) {
        Node sub = row();
        Node sup = row();
        bool scripted = false;
        for (;;) {
            skipSpaces();
            if (atEnd() || (peek() != '^' && peek() != '_' && peek() != '\''))
                break;
            const char mark = peek();
            ++m_at;
            scripted = true;
            if (mark == '\'') {
                // Primes add up in the superscript row: f'' holds two of them.
                sup.children.push_back(sign("′", SignClass::Ordinary));
                continue;
            }
            Node& script = mark == '^' ? sup : sub;
            // A script that already has content cannot be set again: x_1_2 is refused.
            if (!script.children.empty())
                fail(std::string(texts::doubleScript));
            // The wrapping row makes even an empty group count as content, so x_{}_2 is a double
            // script as well.
            script = row({argument()});
        }
        if (!scripted)
            return base;
        Node node;
        node.kind = NodeKind::Scripts;
        // The order is base, subscript, superscript. A missing script stays as an empty row, so
        // the positions do not shift.
        node.children = {std::move(base), std::move(sub), std::move(sup)};
        return node;
    }

    // What a command or a script takes: a group in braces, or one character or command.
    Node argument() {
        skipSpaces();
        if (atEnd())
            fail(std::string(texts::missingArgument));
        if (peek() == '{')
            return group();
        // Without braces only one digit is taken, unlike in number: x^23 has the script 2 followed
        // by the number 3, and \frac12 is one half.
        if (isDigit(peek())) {
            ++m_at;
            Node digit;
            digit.kind = NodeKind::Number;
            digit.text = std::string(1, m_source[m_at - 1]);
            return digit;
        }
        return atom();
    }

    // Expects m_at on the opening brace. The row may also end at a mark other than the closing
    // brace, and expect then refuses it, as in "{a & b}".
    Node group() {
        ++m_at; // {
        Node inside = rowUntil({});
        expect('}');
        return inside;
    }

    void expect(char c) {
        skipSpaces();
        if (atEnd() || peek() != c)
            fail(std::string(texts::expected) + c);
        ++m_at;
    }

    // Must not be called at the end of the source, since it peeks at once. The ASCII cases come
    // first; what is left is read as a whole UTF-8 character, so no sign is split between nodes.
    Node atom() {
        Guard guard(*this);
        const char c = peek();
        if (c == '{')
            return group();
        if (c == '\\')
            return command();
        // withScripts takes the marks that follow a base, so one that arrives here has nothing to
        // stand on, as in "^2".
        if (c == '^' || c == '_')
            fail(std::string(texts::scriptWithoutBase));
        if (isDigit(c))
            return number();
        if (isLatin(c)) {
            ++m_at;
            Node letter;
            letter.kind = NodeKind::Letter;
            letter.text = std::string(1, c);
            return letter;
        }
        const std::size_t length = characterLength(m_source, m_at);
        std::string character(m_source.substr(m_at, length));
        m_at += length;
        if (isNonLatinLetter(character)) {
            Node letter;
            letter.kind = NodeKind::Letter;
            letter.text = std::move(character);
            return letter;
        }
        // A tie is as wide as the command of a backslash and a space.
        if (character == "~")
            return space(1.0 / 3);
        const auto typed = std::find_if(typedSigns.begin(), typedSigns.end(),
                                        [&](const TypedSign& s) { return s.sign == character; });
        // The typed hyphen becomes a real minus sign. The lookup above has already run, and both
        // characters are in the table as binary signs.
        if (character == "-")
            character = "−";
        return sign(std::move(character),
                    typed == typedSigns.end() ? SignClass::Ordinary : typed->kind);
    }

    // Digits with a decimal point or comma between digits: "3,14" is one number.
    Node number() {
        Node node;
        node.kind = NodeKind::Number;
        // A separator is taken only with a digit right after it. "3, 14" is therefore a number, a
        // comma and another number, while the 1,2 in "(1,2)" is read as one number.
        while (!atEnd() && (isDigit(peek()) ||
                            ((peek() == '.' || peek() == ',') && m_at + 1 < m_source.size() &&
                             isDigit(m_source[m_at + 1]) && !node.text.empty())))
            node.text += m_source[m_at++];
        return node;
    }

    static Node space(double em) {
        Node node;
        node.kind = NodeKind::Space;
        node.em = em;
        return node;
    }

    // Expects m_at on the backslash. A name is the longest run of Latin letters or else a single
    // byte: \alpha2 gives alpha and leaves the 2, and \alphax is looked up as alphax.
    std::string commandName() {
        ++m_at; // backslash
        if (atEnd())
            fail(std::string(texts::lonelyBackslash));
        const std::size_t start = m_at;
        if (!isLatin(peek()))
            return std::string(m_source.substr(m_at++, 1));
        while (!atEnd() && isLatin(peek()))
            ++m_at;
        return std::string(m_source.substr(start, m_at - start));
    }

    // Reads the name, then looks for it in the tables and among the commands with a syntax of
    // their own. No name occurs in two of these places, so the order of the lookups does not
    // affect the result. Arguments are read only after the name is known, because it decides how
    // many there are.
    Node command() {
        const std::string name = commandName();
        if (const auto symbol = findIn(symbolCommands, name); symbol != symbolCommands.end()) {
            Node node = sign(std::string(symbol->sign), symbol->kind);
            node.kind = symbol->node;
            return node;
        }
        if (const auto spacing = findIn(spaceCommands, name); spacing != spaceCommands.end())
            return space(spacing->em);
        if (const auto accent = findIn(accentCommands, name); accent != accentCommands.end())
            return accented(std::string(accent->accent), argument());
        // A function takes no argument: in \sin x the x becomes the next item of the same row.
        if (std::find(functionNames.begin(), functionNames.end(), name) != functionNames.end()) {
            Node node;
            node.kind = NodeKind::Function;
            node.text = name;
            return node;
        }
        // The three spellings give the same node, so their difference in size is not kept.
        if (name == "frac" || name == "dfrac" || name == "tfrac") {
            Node node;
            node.kind = NodeKind::Fraction;
            // Numerator first, then denominator, in separate statements because each call moves
            // the position.
            node.children.push_back(argument());
            node.children.push_back(argument());
            return node;
        }
        if (name == "sqrt")
            return root();
        if (name == "overset")
            return overset();
        if (name == "left")
            return fenced();
        if (name == "text" || name == "mathrm" || name == "textrm" || name == "mbox")
            return text();
        if (name == "begin")
            return table();
        fail(std::string(texts::unknownCommand) + name);
    }

    static Node accented(std::string accent, Node base) {
        Node node;
        node.kind = NodeKind::Accent;
        node.text = std::move(accent);
        node.children.push_back(std::move(base));
        return node;
    }

    // The optional index comes first in the source but is stored second, so the radicand is the
    // first child with or without it: \sqrt[3]{x} has the children x and 3.
    Node root() {
        Node node;
        node.kind = NodeKind::Root;
        skipSpaces();
        std::optional<Node> index;
        if (!atEnd() && peek() == '[') {
            ++m_at;
            index = rowUntil(']');
            expect(']');
        }
        node.children.push_back(argument());
        if (index)
            node.children.push_back(std::move(*index));
        return node;
    }

    // \overset{\smile}{AB} and \overset{\frown}{AB} are arcs; any other mark stands over its base.
    Node overset() {
        Node mark = argument();
        Node base = argument();
        // The mark may come bare or as a group of one, so \overset\frown{AB} and
        // \overset{\frown}{AB} are treated alike. The pointer looks into mark, which must not be
        // moved from until the comparisons are done.
        const Node* only = mark.kind == NodeKind::Row && mark.children.size() == 1
                               ? &mark.children.front()
                               : &mark;
        // These signs must stay the same as those the symbol table gives for \smile and \frown, or
        // the arcs would become plain marks.
        if (only->text == "⌣" || only->text == "⌢")
            return accented("arc", std::move(base));
        if (only->text == "→")
            return accented("vector", std::move(base));
        Node over;
        over.kind = NodeKind::Accent;
        over.text = "over";
        // The base goes first, as in accented, so the first child of an accent node is what the
        // mark stands over.
        over.children = {std::move(base), std::move(mark)};
        return over;
    }

    std::string delimiter() {
        skipSpaces();
        for (const std::string_view d : delimiters)
            if (startsWith(d) && !(d.size() > 2 && m_at + d.size() < m_source.size() &&
                                   isLatin(m_source[m_at + d.size()]))) {
                m_at += d.size();
                if (d == "\\{")
                    return "{";
                if (d == "\\}")
                    return "}";
                if (d == "\\lvert" || d == "\\rvert")
                    return "|";
                // As a delimiter this command gives a different character from the one the symbol
                // table gives it inside a row.
                if (d == "\\|")
                    return "‖";
                if (d == "\\langle")
                    return "⟨";
                if (d == "\\rangle")
                    return "⟩";
                // The remaining delimiters stand for themselves, including the dot, which is
                // returned as "." and not as an empty string.
                return std::string(d);
            }
        fail(std::string(texts::badDelimiter));
    }

    // The opening delimiter goes into text, the closing one into close and the content into a
    // single child row. The two are not compared, so half-open intervals such as \left[0; 1\right)
    // are accepted. An inner pair is read in full by its own call, which leaves the outer closing
    // command for this one.
    Node fenced() {
        Node node;
        node.kind = NodeKind::Fenced;
        node.text = delimiter();
        node.children.push_back(rowUntil({}));
        skipSpaces();
        if (!startsWith("\\right"))
            fail(std::string(texts::missingRight));
        m_at += std::string_view("\\right").size();
        node.close = delimiter();
        return node;
    }

    // The braces' content as typed, braces inside it kept in pairs.
    Node text() {
        skipSpaces();
        if (atEnd() || peek() != '{')
            fail(std::string(texts::missingArgument));
        ++m_at;
        Node node;
        node.kind = NodeKind::Text;
        // Depth starts at 1 for the brace already passed. In {a{b}c} the inner brace brings it
        // from 2 back to 1 and is kept, and the last one brings it to 0 and ends the loop, giving
        // a{b}c. Spaces and backslashes are copied like any other byte.
        for (int depth = 1;; ++m_at) {
            if (atEnd())
                fail(std::string(texts::expected) + '}');
            if (peek() == '{')
                ++depth;
            else if (peek() == '}' && --depth == 0)
                break;
            node.text += peek();
        }
        // The loop breaks with m_at still on the closing brace.
        ++m_at;
        return node;
    }

    std::string environmentName() {
        expect('{');
        const std::size_t start = m_at;
        while (!atEnd() && (isLatin(peek()) || peek() == '*'))
            ++m_at;
        std::string name(m_source.substr(start, m_at - start));
        expect('}');
        return name;
    }

    Node table() {
        Node node;
        node.kind = NodeKind::Table;
        node.text = environmentName();
        if (std::find(tableEnvironments.begin(), tableEnvironments.end(), node.text) ==
            tableEnvironments.end())
            fail(std::string(texts::unknownEnvironment) + node.text);
        // The column group is parsed only to get past it, and its node is dropped.
        if (node.text == "array") // its column letters say nothing a school sheet needs
            group();
        Node line = row();
        for (;;) {
            // Each pass reads one cell. An empty cell is kept as an empty row, so "a && b" has
            // three cells and later columns do not slide to the left.
            line.children.push_back(rowUntil({}));
            skipSpaces();
            if (atEnd())
                fail(std::string(texts::missingEnd) + node.text);
            if (peek() == '&') {
                ++m_at;
                continue;
            }
            node.children.push_back(std::move(line));
            // The old line has just been moved away, so a fresh one is needed before the next cell
            // is added.
            line = row();
            if (startsWith("\\\\")) {
                m_at += 2;
                continue;
            }
            // The row may have ended at a mark that has no place in a table, such as a stray
            // closing brace.
            if (!startsWith("\\end"))
                fail(std::string(texts::missingEnd) + node.text);
            m_at += std::string_view("\\end").size();
            // The closing name must repeat the opening one. A nested table has already consumed
            // its own ending inside rowUntil.
            if (environmentName() != node.text)
                fail(std::string(texts::missingEnd) + node.text);
            return node;
        }
    }

    // Counts the nesting of the one parse it guards.
    class Guard {
    public:
        explicit Guard(Parser& parser)
            : m_parser(parser) {
            // If this throws, the destructor does not run and the count stays one too high. That
            // does no harm, because nothing in the parser catches the error and the parser goes
            // with it.
            if (++m_parser.m_depth > deepestNesting)
                m_parser.fail(std::string(texts::tooDeep));
        }
        ~Guard() { --m_parser.m_depth; }
        // A copy would lower the count twice for one raise.
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        Parser& m_parser;
    };

    // A view, not a copy: the source must stay alive until formula returns.
    std::string_view m_source;
    // Byte index of the next unread character; it may equal the source's size but must not pass
    // it, or substr in startsWith would throw.
    std::size_t m_at = 0;
    int m_depth = 0;
};

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Where the formula that a `$` at `open` starts ends (its closing `$`), if it is one.
std::optional<std::size_t> closingDollar(std::string_view wording, std::size_t open, bool display) {
    const std::size_t start = open + (display ? 2 : 1);
    // A dollar at the very end or before a space is plain text, as in "5 $ each".
    if (start >= wording.size() || isSpace(wording[start]))
        return std::nullopt;
    for (std::size_t at = start; at < wording.size(); ++at) {
        if (wording[at] == '\\') {
            // Steps over the escaped character, so a dollar after a backslash does not close the
            // formula.
            ++at;
            continue;
        }
        if (wording[at] != '$')
            continue;
        if (display) {
            if (at + 1 < wording.size() && wording[at + 1] == '$')
                return at;
            // A single dollar inside a display formula rules the whole formula out; the search
            // does not go on.
            return std::nullopt;
        }
        // Tells prices from formulas. In "$5-$10" the second dollar is followed by a digit, and in
        // "$5 and $10" it follows a space, so neither closes anything. Reading at - 1 is in range
        // because the content starts after the opening dollar.
        if (isSpace(wording[at - 1]) || (at + 1 < wording.size() && isDigit(wording[at + 1])))
            return std::nullopt;
        return at;
    }
    return std::nullopt;
}

// Joins neighbouring text, so an escaped dollar does not break a sentence in two: "a\$b" arrives
// as "a" and "$b" and becomes the one piece "a$b". Empty text adds no piece.
void addText(std::vector<Piece>& pieces, std::string_view text) {
    if (text.empty())
        return;
    if (!pieces.empty() && pieces.back().kind == Piece::Kind::Text)
        pieces.back().text += text;
    else
        pieces.push_back({Piece::Kind::Text, std::string(text)});
}

} // namespace

// Walks the wording once, with textStart marking the first byte not yet put into a piece. Pieces
// keep their order, formulas lose their dollars and are not parsed here, and an empty wording
// gives no pieces.
std::vector<Piece> splitWording(std::string_view wording) {
    std::vector<Piece> pieces;
    std::size_t textStart = 0;
    for (std::size_t at = 0; at < wording.size(); ++at) {
        if (wording[at] == '\\' && at + 1 < wording.size() && wording[at + 1] == '$') {
            addText(pieces, wording.substr(textStart, at - textStart));
            // The position now rests on the dollar and the loop steps past it, so it cannot open a
            // formula.
            textStart = ++at; // the dollar stays, the backslash goes
            continue;
        }
        if (wording[at] != '$')
            continue;
        const bool display = at + 1 < wording.size() && wording[at + 1] == '$';
        const std::optional<std::size_t> close = closingDollar(wording, at, display);
        if (!close) {
            // Skips the second dollar of a failed pair, which would otherwise be tried as the
            // start of an inline formula. textStart has not moved, so both dollars stay in the
            // text.
            if (display)
                ++at;
            continue;
        }
        addText(pieces, wording.substr(textStart, at - textStart));
        const std::size_t start = at + (display ? 2 : 1);
        pieces.push_back({display ? Piece::Kind::Display : Piece::Kind::Inline,
                          std::string(wording.substr(start, *close - start))});
        // Rests on the last closing dollar for the loop to step past. In "x $a$ y" the dollars are
        // at 2 and 4, so the next text starts at 5; in "$$a$$" the closing pair starts at 3 and
        // the position becomes 4.
        at = *close + (display ? 1 : 0);
        textStart = at + 1;
    }
    // When a formula ends the wording, textStart equals its size and the empty rest is dropped by
    // addText.
    addText(pieces, wording.substr(std::min(textStart, wording.size())));
    return pieces;
}

// Takes the source without its dollars. A new parser for each call means that no position or depth
// carries over, even after a ParseError.
Node parse(std::string_view source) {
    return Parser(source).formula();
}

} // namespace kordemon::formula
