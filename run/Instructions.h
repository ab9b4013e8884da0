// The built-in instruction texts of the task window's instruction panel,
// one for each second task, made of the lines that task's text includes.
#pragma once

#include <QString>

namespace vemra {

// 0 no second task, 1 Numbers memorize, 2 Shape counting; the lines are
// joined by line feeds.
QString InstructionText(int second);

} // namespace vemra
