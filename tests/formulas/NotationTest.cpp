/*
 * Checks the reading of formulas from wording to tree, and from tree to MathML. splitWording first
 * parts text from formulas at the dollars, parse turns a formula into Nodes, and mathMl writes
 * those out. To compare trees, shape() folds a Node into a short string. The remaining tests
 * expect a ParseError for broken sources and for nesting that goes too deep.
 */
#include "formulas/Formula.h"
#include "formulas/MathMl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kordemon::formula {
namespace {

using Kind = Piece::Kind;

struct SplitCase {
    const char* wording;
    std::vector<Piece> pieces;
};

TEST(Notation, DollarsOpenFormulasOnlyWhereTheyAreFormulas) {
    // In "$20, ручка $35" the second dollar is followed by a digit and cannot close a formula, so
    // the whole stays text. An escaped dollar loses its backslash in text but keeps it inside a
    // formula, where parse still has to see it. An empty wording gives no pieces at all.
    const std::vector<SplitCase> cases{
        {"Найдите $x^2$.", {{Kind::Text, "Найдите "}, {Kind::Inline, "x^2"}, {Kind::Text, "."}}},
        {"$$\\frac12$$ и всё", {{Kind::Display, "\\frac12"}, {Kind::Text, " и всё"}}},
        // Prices: a digit after the closing dollar, a space inside the dollars.
        {"Тетрадь $20, ручка $35.", {{Kind::Text, "Тетрадь $20, ручка $35."}}},
        {"от $ 5 до $ 7", {{Kind::Text, "от $ 5 до $ 7"}}},
        {"цена $x $ и $y$", {{Kind::Text, "цена $x $ и "}, {Kind::Inline, "y"}}},
        {"\\$5 и $a$", {{Kind::Text, "$5 и "}, {Kind::Inline, "a"}}},
        {"один $ без пары", {{Kind::Text, "один $ без пары"}}},
        {"$a\\$b$", {{Kind::Inline, "a\\$b"}}},
        {"$$x$ y", {{Kind::Text, "$$x$ y"}}},
        {"", {}},
    };
    for (const SplitCase& c : cases)
        EXPECT_EQ(splitWording(c.wording), c.pieces) << c.wording;
}

// The tree in a short written form: Row(...), Frac(a,b), Sup/Sub, Root, Fence, Accent, Table.
std::string shape(const Node& node) {
    auto list = [](const std::vector<Node>& nodes) {
        std::string text;
        for (const Node& child : nodes)
            text += (text.empty() ? "" : ",") + shape(child);
        return text;
    };
    switch (node.kind) {
    // A row of one is written as its child, so "{x}" and "x" look the same. An empty row becomes
    // "[]".
    case NodeKind::Row:
        return node.children.size() == 1 ? shape(node.children.front())
                                         : "[" + list(node.children) + "]";
    case NodeKind::Letter:
    case NodeKind::Number:
    case NodeKind::Text:
        return node.text;
    case NodeKind::Sign:
        // The prefix shows how the sign was classed, which its text alone does not tell: "bin−"
        // for a minus between operands, "rel=" for a comparison. Other signs, such as brackets,
        // stand bare.
        return node.sign == SignClass::Binary     ? "bin" + node.text
               : node.sign == SignClass::Relation ? "rel" + node.text
                                                  : node.text;
    case NodeKind::Function:
        return "fn:" + node.text;
    case NodeKind::Space:
        return "_";
    case NodeKind::Fraction:
        return "Frac(" + list(node.children) + ")";
    case NodeKind::Root:
        return "Root(" + list(node.children) + ")";
    // The children are the base, the lower and the upper script, in that order. A script that was
    // not written is an empty row: x^2 gives Scripts(x,[],2).
    case NodeKind::Scripts:
        return "Scripts(" + list(node.children) + ")";
    case NodeKind::Fenced:
        // The closing sign is kept apart from the opening one, since they need not match: "\left\{
        // x \right." gives "{x.".
        return "Fence" + node.text + list(node.children) + node.close;
    case NodeKind::Accent:
        return node.text + "(" + list(node.children) + ")";
    // The text is the environment's name and the children are its rows, so a 2 by 2 matrix gives
    // pmatrix([1,2],[3,4]).
    case NodeKind::Table:
        return node.text + "(" + list(node.children) + ")";
    }
    return "?";
}

struct ParseCase {
    const char* source;
    const char* shape;
};

TEST(Notation, ReadsTheSchoolNotation) {
    // Some rows pin down rules that are easy to break: "\frac12" takes one digit for each part,
    // "3,14" is one number with a decimal comma, a prime becomes an upper script, and "[0; 1)"
    // needs no matching brackets without \left and \right.
    const std::vector<ParseCase> cases{
        {"x^2 - 5x + 6 = 0", "[Scripts(x,[],2),bin−,5,x,bin+,6,rel=,0]"},
        {"\\frac{a+1}{2}", "Frac([a,bin+,1],2)"},
        {"\\frac12", "Frac(1,2)"},
        {"\\sqrt{x}", "Root(x)"},
        {"\\sqrt[3]{27}", "Root(27,3)"},
        {"a_1^{2}", "Scripts(a,1,2)"},
        {"f'(x)", "[Scripts(f,[],′),(,x,)]"},
        {"3,14 < \\pi", "[3,14,rel<,π]"},
        {"\\left( \\frac{1}{2} \\right)^2", "Scripts(Fence(Frac(1,2)),[],2)"},
        {"\\left| x \\right|", "Fence|x|"},
        {"\\left\\{ x \\right.", "Fence{x."},
        {"\\overline{AB}", "overline([A,B])"},
        {"\\vec{a}", "vector(a)"},
        {"\\overset{\\smile}{AC}", "arc([A,C])"},
        {"\\angle A = 30^\\circ", "[∠,A,rel=,Scripts(30,[],°)]"},
        {"\\sin^2\\alpha", "[Scripts(fn:sin,[],2),α]"},
        {"\\log_2 8", "[Scripts(fn:log,2,[]),8]"},
        {"\\text{км/ч}", "км/ч"},
        {"a \\le b \\ne c", "[a,rel≤,b,rel≠,c]"},
        {"\\begin{cases} x = 1 \\\\ y = 2 \\end{cases}", "cases([x,rel=,1],[y,rel=,2])"},
        {"\\begin{pmatrix} 1 & 2 \\\\ 3 & 4 \\end{pmatrix}", "pmatrix([1,2],[3,4])"},
        {"x \\in [0; 1)", "[x,rel∈,[,0,;,1,)]"},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(shape(parse(c.source)), c.shape);
    }
}

TEST(Notation, WritesMathMlThatAnOfficeFormulaReads) {
    const std::string head = "<math xmlns=\"http://www.w3.org/1998/Math/MathML\" display=";
    // Compared whole once, to fix the outer element and the mrow around each part; the rows below
    // look only for a piece of the output.
    EXPECT_EQ(mathMl(parse("\\frac{1}{x}"), false),
              head + "\"inline\"><mrow><mfrac><mrow><mn>1</mn></mrow><mrow><mi>x</mi></mrow>" +
                  "</mfrac></mrow></math>");
    // A piece may stop in the middle of an element, since it is searched for as a substring. "\sin
    // x" must carry U+2061, the invisible sign for applying a function, and "<" and "&" must be
    // escaped.
    const std::vector<std::pair<const char*, const char*>> pieces{
        {"\\sqrt[3]{8}", "<mroot><mrow><mn>8</mn></mrow><mrow><mn>3</mn></mrow></mroot>"},
        {"a_1^2", "<msubsup><mrow><mi>a</mi></mrow><mrow><mn>1</mn></mrow><mrow><mn>2</mn>"},
        {"x < y", "<mo stretchy=\"false\">&lt;</mo>"},
        {"\\sin x", "<mi mathvariant=\"normal\">sin</mi><mo stretchy=\"false\">\u2061</mo>"},
        {"\\overline{AB}", "<mover accent=\"true\">"},
        {"\\begin{cases} x \\\\ y \\end{cases}", "<mfenced open=\"{\" close=\"\"><mtable"},
        {"\\left( x \\right]",
         "<mo stretchy=\"true\">(</mo><mrow><mi>x</mi></mrow><mo stretchy=\"true\">]</mo>"},
        {"\\text{a<b&c}", "<mtext>a&lt;b&amp;c</mtext>"},
    };
    for (const auto& [source, piece] : pieces)
        EXPECT_NE(mathMl(parse(source), true).find(piece), std::string::npos)
            << source << ": " << mathMl(parse(source), true);
}

TEST(Notation, RefusesWhatIsNotInItWithAReason) {
    // Missing arguments, unknown commands and environments, doubled scripts, brackets left open or
    // closed twice, and an environment ended under another name.
    const std::vector<const char*> broken{
        "\\frac{1}",
        "\\frac{1}{",
        "\\unknown x",
        "x^^2",
        "x^2^3",
        "{x",
        "x}",
        "\\left( x",
        "\\left x \\right)",
        "\\sqrt[3{8}",
        "\\begin{cases} x",
        "\\begin{tabular}{c} x \\end{tabular}",
        "\\begin{cases} x \\end{matrix}",
        "^2",
        "\\",
        "\\text{x",
    };
    for (const char* source : broken) {
        SCOPED_TRACE(source);
        try {
            parse(source);
            ADD_FAILURE() << "parsed";
        } catch (const ParseError& e) {
            // The message must not be empty, and an exception of another type is not caught here,
            // so it fails the test.
            EXPECT_STRNE(e.what(), "");
        }
    }
}

TEST(Notation, NestingIsBoundedBeforeTheStackIs) {
    // The braces balance, so the depth is the reason to refuse. A reader that calls itself for
    // each brace would run out of stack without a limit.
    EXPECT_THROW(parse(std::string(100000, '{') + std::string(100000, '}')), ParseError);
    EXPECT_THROW(parse(std::string(5000, '\\') + "sqrt"), ParseError);
    std::string fractions;
    // Forty fractions, each inside the denominator of the one before. All are complete once the
    // closing braces are added, which leaves the nesting as the fault.
    for (int i = 0; i < 40; ++i)
        fractions += "\\frac{1}{";
    fractions += "x" + std::string(40, '}');
    EXPECT_THROW(parse(fractions), ParseError);
    // The counterpart: ordinary nesting of a fraction, a root and a power must stay within the
    // limit.
    std::string shallow = "\\frac{\\frac{1}{2}}{\\sqrt{x^{2}}}";
    EXPECT_NO_THROW(parse(shallow));
}

} // namespace
} // namespace kordemon::formula
