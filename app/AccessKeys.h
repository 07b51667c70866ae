#pragma once

#include <QStringList>

namespace kordemon {

// The captions of one menu level with their access keys marked: each entry takes the first Latin
// letter or digit of its caption that no earlier entry of the level took (letter case aside), or
// none when every one is taken. A literal "&" is escaped as "&&".
QStringList withAccessKeys(const QStringList& captions);

} // namespace kordemon
