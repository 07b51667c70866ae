#pragma once

#include "commands/ModeFlags.h"

namespace kordemon {

class TTable;

// The editing workflow of the toolbar: set the seven flags, then one table operation.
void addTask(ModeFlags& flags, TTable& table);     // "Добавить"
void saveTask(ModeFlags& flags, TTable& table);    // "Сохранить"
void changeTask(ModeFlags& flags, TTable& table);  // "Изменить"
void abandonTask(ModeFlags& flags, TTable& table); // "Отменить"
void deleteTask(ModeFlags& flags, TTable& table);  // "Удалить"

// Classification ("Установить") and filter ("Сортировать") commands.
void setLevel(TTable& table, int level);
void setSubjectCode(TTable& table, int code);
void filterByLevel(TTable& table, int level);
void filterBySubjectCode(TTable& table, int code);

} // namespace kordemon
