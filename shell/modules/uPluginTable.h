#pragma once
// The plug-in table: native modules that open inside a page tab, found by
// their command. The program registers the forms it carries.
#include <QString>
#include <functional>

class QWidget;

namespace shell {

inline constexpr char ICImportCommand[] = "ICImportCommand";
inline constexpr char PluginPlaceholderText[] = "此功能正在建设中，敬请期待。";

// Creates the module's form inside the tab's sheet and returns it.
using TPluginFormFactory = std::function<QWidget*(QWidget* sheet)>;

void RegisterPluginForm(const QString& command, TPluginFormFactory factory);

// Fills the sheet for the command: a known plug-in command gets its
// registered form, or a placeholder while none is registered; any other
// command leaves the sheet empty. Returns what was put into the sheet.
QWidget* RunPluginCommand(QWidget* sheet, const QString& command);

}  // namespace shell
