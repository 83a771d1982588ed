#include "shell/modules/uPluginTable.h"

#include "shell/app/uKoxUtils.h"

#include <QHash>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace shell {

namespace {

QHash<QString, TPluginFormFactory>& Table() {
    static QHash<QString, TPluginFormFactory> table;
    return table;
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

QWidget* RunPluginCommand(QWidget* sheet, const QString& command) {
    if (!sheet || command.isEmpty())
        return nullptr;
    const int index = IndexOfPluginCommand(command);
    if (index < 0)
        return nullptr;
    // Commands compare without regard to case; the table keeps their own spelling.
    const QString name = QLatin1String(PluginCommands[std::size_t(index)]);
    const auto it = Table().constFind(name);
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
