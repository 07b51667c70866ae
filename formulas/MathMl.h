#pragma once

#include "formulas/Formula.h"

#include <string>

// A formula as MathML, the notation of office formula objects: Writer shows and edits it as its
// own formula.
namespace kordemon::formula {

// The whole <math> element, UTF-8.
std::string mathMl(const Node& formula, bool display);

} // namespace kordemon::formula
