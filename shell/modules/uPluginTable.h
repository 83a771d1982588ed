#pragma once
// The plug-in table: native modules that open inside a page tab, found by
// their command. The program registers the forms it carries, either as a
// factory or as a library beside the program that is loaded when its module
// is first opened.
#include <QString>
#include <functional>

class QWidget;

namespace shell {

inline constexpr char ICImportCommand[] = "ICImportCommand";
inline constexpr char PluginPlaceholderText[] = "此功能正在建设中，敬请期待。";

// Creates the module's form inside the tab's sheet and returns it.
using TPluginFormFactory = std::function<QWidget*(QWidget* sheet)>;

// What a plug-in library exports under PluginFormSymbol: the form of the
// command (UTF-16, NUL-terminated) inside the sheet, or nullptr.
inline constexpr char PluginFormSymbol[] = "KoxPluginForm";
using TPluginFormEntry = QWidget* (*)(const char16_t* command, QWidget* sheet);

// The stock upload's library, in the program's folder.
inline constexpr char StockPluginFileName[] = "KoxStock.so";

void RegisterPluginForm(const QString& command, TPluginFormFactory factory);
// The command's form comes from the library at `path` (absolute), loaded on
// the first RunPluginCommand of the command; a factory registered for the
// command goes first.
void RegisterPluginLibrary(const QString& command, const QString& path);

// Fills the sheet for the command: a known plug-in command gets its
// registered form, or a placeholder while none is registered or its library
// cannot be loaded (logged); any other command leaves the sheet empty.
// Returns what was put into the sheet.
QWidget* RunPluginCommand(QWidget* sheet, const QString& command);

}  // namespace shell
