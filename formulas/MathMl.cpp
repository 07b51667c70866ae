/*
 * Turns a parsed formula tree into MathML text by walking it recursively. The dispatcher picks
 * markup by node kind and calls back into itself for the children, while row wraps each operand so
 * that it counts as one element. Text taken from the tree is escaped where it enters an element;
 * the strings passed upwards are finished markup and must not be escaped again.
 */
#include "formulas/MathMl.h"

namespace kordemon::formula {

namespace {

// Works byte by byte, so UTF-8 sequences pass unchanged. The cast to unsigned char matters where
// char is signed: without it the bytes from 0x80 up would compare as negative and be dropped with
// the control characters.
std::string escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            // XML 1.0 holds no other control characters.
            if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n')
                out += c;
        }
    }
    return out;
}

// Both strings go in as they are: the inside must already be markup or escaped text, and the
// attributes must bring their own leading space.
std::string element(const char* name, const std::string& inside,
                    const std::string& attributes = {}) {
    return std::string("<") + name + attributes + ">" + inside + "</" + name + ">";
}

// The refusal to stretch is written out too, because MathML lets brackets and bars grow by
// default.
std::string sign(const std::string& text, bool stretchy = false) {
    return element("mo", escaped(text), stretchy ? " stretchy=\"true\"" : " stretchy=\"false\"");
}

std::string of(const Node& node);

std::string children(const Node& node) {
    std::string inside;
    for (const Node& child : node.children)
        inside += of(child);
    return inside;
}

// Gives exactly one element whatever the node. Fractions, roots and scripts tell their parts apart
// by position, so a part that yielded several elements would shift the rest. A Row node gives its
// children directly, which avoids an mrow inside an mrow.
std::string row(const Node& node) {
    return element("mrow", node.kind == NodeKind::Row ? children(node) : of(node));
}

std::string accentMark(const std::string& accent) {
    if (accent == "overline")
        return "¯";
    if (accent == "vector")
        return "→";
    if (accent == "arc")
        return "⌢";
    return "^";
}

// The node's children are lines and theirs are cells. An environment name not matched below gives
// the bare grid without brackets.
std::string table(const Node& node) {
    std::string rows;
    for (const Node& line : node.children) {
        std::string cells;
        for (const Node& cell : line.children)
            cells += element("mtd", row(cell));
        rows += element("mtr", cells);
    }
    const bool cases = node.text == "cases";
    const std::string grid =
        element("mtable", rows, cases ? " columnalign=\"left\"" : std::string());
    if (cases) // Writer reads a brace without its pair as unbalanced; a fence may be open
        return element("mfenced", grid, " open=\"{\" close=\"\"");
    if (node.text == "pmatrix")
        return element("mrow", sign("(", true) + grid + sign(")", true));
    if (node.text == "bmatrix")
        return element("mrow", sign("[", true) + grid + sign("]", true));
    if (node.text == "vmatrix")
        return element("mrow", sign("|", true) + grid + sign("|", true));
    return grid;
}

std::string of(const Node& node) {
    switch (node.kind) {
    case NodeKind::Row:
        return element("mrow", children(node));
    case NodeKind::Letter:
        // The size is in bytes. A one-byte letter such as x keeps MathML's default italic for
        // single letters; a Greek or Cyrillic letter takes two bytes in UTF-8 and is set upright.
        return element("mi", escaped(node.text),
                       node.text.size() == 1 ? std::string() : " mathvariant=\"normal\"");
    case NodeKind::Number:
        return element("mn", escaped(node.text));
    case NodeKind::Sign:
        return sign(node.text);
    case NodeKind::Function:
        // U+2061 is the invisible "function application" operator. This kind therefore yields two
        // elements, one reason why operands go through row.
        return element("mi", escaped(node.text), " mathvariant=\"normal\"") + sign("\u2061");
    case NodeKind::Text:
        return element("mtext", escaped(node.text));
    case NodeKind::Space:
        return "<mspace width=\"" + std::to_string(node.em) + "em\"/>";
    case NodeKind::Fraction:
        return element("mfrac", row(node.children[0]) + row(node.children[1]));
    case NodeKind::Root:
        if (node.children.size() > 1)
            return element("mroot", row(node.children[0]) + row(node.children[1]));
        return element("msqrt", row(node.children[0]));
    case NodeKind::Scripts: {
        // The children stand in a fixed order: base, lower script, upper script. All three must be
        // present; a script that was not typed is a node without children.
        const bool sub = !node.children[1].children.empty();
        const bool sup = !node.children[2].children.empty();
        const std::string base = row(node.children[0]);
        if (sub && sup)
            return element("msubsup", base + row(node.children[1]) + row(node.children[2]));
        return sub ? element("msub", base + row(node.children[1]))
                   : element("msup", base + row(node.children[2]));
    }
    case NodeKind::Fenced:
        // A dot in place of a bracket means that this side has none, so nothing is written there;
        // the other side still stretches to the content.
        return element("mrow", (node.text == "." ? std::string() : sign(node.text, true)) +
                                   row(node.children[0]) +
                                   (node.close == "." ? std::string() : sign(node.close, true)));
    case NodeKind::Accent:
        if (node.text == "over")
            return element("mover", row(node.children[0]) + row(node.children[1]));
        return element("mover", row(node.children[0]) + sign(accentMark(node.text)),
                       " accent=\"true\"");
    case NodeKind::Table:
        return table(node);
    }
    return {};
}

} // namespace

std::string mathMl(const Node& formula, bool display) {
    return "<math xmlns=\"http://www.w3.org/1998/Math/MathML\" display=\"" +
           std::string(display ? "block" : "inline") + "\">" + row(formula) + "</math>";
}

} // namespace kordemon::formula
