#include "shell/modules/uPluginTable.h"

#include "shell/app/uKoxUtils.h"

#include <QHash>
#include <QLabel>
#include <QLibrary>
#include <QVBoxLayout>
#include <QWidget>

namespace shell {

namespace {

QHash<QString, TPluginFormFactory>& Table() {
    static QHash<QString, TPluginFormFactory> table;
    return table;
}

QHash<QString, QString>& Libraries() {
    static QHash<QString, QString> libraries;
    return libraries;
}

constexpr char PluginLoadErrorPrefix[] = "RunPluginCommand ERROR: ";

// The factory of a command whose form lives in a library: loads it once and
// keeps it loaded, as the forms it makes live on. Empty when it cannot.
TPluginFormFactory LoadPluginLibrary(const QString& command, const QString& path) {
    auto* library = new QLibrary(path);
    // A symbol the library needs and the program lacks fails the load here,
    // not the first call that would need it.
    library->setLoadHints(QLibrary::ResolveAllSymbolsHint | QLibrary::PreventUnloadHint);
    const auto entry = reinterpret_cast<TPluginFormEntry>(library->resolve(PluginFormSymbol));
    if (!entry) {
        LogError(QLatin1String(PluginLoadErrorPrefix), library->errorString());
        delete library;
        return {};
    }
    return [entry, command](QWidget* sheet) { return entry(reinterpret_cast<const char16_t*>(command.utf16()), sheet); };
}

QWidget* FillSheet(QWidget* sheet, QWidget* content) {
    auto* layout = sheet->layout() ? sheet->layout() : new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    content->show();
    return content;
}

}  // namespace

void RegisterPluginForm(const QString& command, TPluginFormFactory factory) { Table().insert(command, std::move(factory)); }

void RegisterPluginLibrary(const QString& command, const QString& path) { Libraries().insert(command, path); }

QWidget* RunPluginCommand(QWidget* sheet, const QString& command) {
    if (!sheet || command.isEmpty())
        return nullptr;
    const int index = IndexOfPluginCommand(command);
    if (index < 0)
        return nullptr;
    // Commands compare without regard to case; the table keeps their own spelling.
    const QString name = QLatin1String(PluginCommands[std::size_t(index)]);
    auto it = Table().constFind(name);
    if (it == Table().constEnd()) {
        if (const auto library = Libraries().constFind(name); library != Libraries().constEnd()) {
            // Tried once: a library that cannot be loaded leaves the placeholder.
            TPluginFormFactory factory = LoadPluginLibrary(name, *library);
            Libraries().remove(name);
            if (factory)
                it = Table().insert(name, std::move(factory));
        }
    }
    if (it != Table().constEnd() && *it) {
        if (QWidget* form = (*it)(sheet))
            return FillSheet(sheet, form);
        return nullptr;
    }
    auto* placeholder = new QLabel(QString::fromUtf8(PluginPlaceholderText), sheet);
    placeholder->setObjectName(QStringLiteral("PluginPlaceholder_") + name);
    placeholder->setAlignment(Qt::AlignCenter);
    return FillSheet(sheet, placeholder);
}

}  // namespace shell
