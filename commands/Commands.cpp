/*
 * Carries out toolbar and menu commands on a TTable. The editing commands switch the controls
 * through enterMode and then make their table call, so what addTask or changeTask opens stays open
 * until saveTask or abandonTask ends it. Classification commands touch no flags and complete their
 * own edit, while filter commands only set the table's filter.
 */
#include "commands/Commands.h"

#include "store/Table.h"

#include <array>
#include <string>

namespace kordemon {

namespace {

enum class Mode { Browse, Edit };

// Sets the seven flags in their fixed order; the first five toolbar buttons, then the navigator,
// then the panel.
void enterMode(ModeFlags& flags, Mode mode) {
    const bool edit = mode == Mode::Edit;
    static constexpr std::array order{
        ModeControl::Add,    ModeControl::Save,      ModeControl::Change,   ModeControl::Cancel,
        ModeControl::Delete, ModeControl::Navigator, ModeControl::TaskViews};
    for (ModeControl control : order) {
        const bool enabledInEdit = control == ModeControl::Save || control == ModeControl::Cancel ||
                                   control == ModeControl::TaskViews;
        // Both sides are booleans: Save in Browse gives true == false, so it is disabled, while
        // Add in Browse gives false == false and is enabled.
        flags.setControlEnabled(control, enabledInEdit == edit);
    }
}

void setAndStore(TTable& table, TField& field, int value) {
    table.Edit();
    field.setAsInteger(value);
    table.Post();
}

void setFilterCondition(TTable& table, const char* fieldName, int value) {
    // For Level and 3 the filter text is Level=3.
    table.setFilter(std::string(fieldName) + "=" + std::to_string(value));
    table.setFiltered(true);
}

} // namespace

void addTask(ModeFlags& flags, TTable& table) {
    enterMode(flags, Mode::Edit);
    table.Insert();
    // The starting values go into the record that Insert opened, so they must follow it; saveTask
    // posts them.
    table.Level().setAsInteger(0);
    table.Pr().setAsInteger(1);
}

void saveTask(ModeFlags& flags, TTable& table) {
    enterMode(flags, Mode::Browse);
    table.Post();
}

void changeTask(ModeFlags& flags, TTable& table) {
    enterMode(flags, Mode::Edit);
    table.Edit();
}

void abandonTask(ModeFlags& flags, TTable& table) {
    enterMode(flags, Mode::Browse);
    table.Cancel();
}

void deleteTask(ModeFlags& flags, TTable& table) {
    enterMode(flags, Mode::Browse);
    table.Delete();
}

void setLevel(TTable& table, int level) {
    setAndStore(table, table.Level(), level);
}

void setSubjectCode(TTable& table, int code) {
    setAndStore(table, table.Pr(), code);
}

void filterByLevel(TTable& table, int level) {
    setFilterCondition(table, "Level", level);
}

void filterBySubjectCode(TTable& table, int code) {
    setFilterCondition(table, "Pr", code);
}

} // namespace kordemon
