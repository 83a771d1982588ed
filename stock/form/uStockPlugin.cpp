// The stock upload as a plug-in library of Kox: the plug-in table loads it
// when the module is first opened, so that its libraries (SQLite, zip, the
// SOAP client) stay out of Kox's start. It is linked without the shell and
// the units, whose one copy is Kox's own.
#include "shell/modules/uPluginTable.h"

#include <QString>
#include <QWidget>
#include <type_traits>

namespace stock {
QWidget* ShowImportIC(QWidget* parent);
}

extern "C" Q_DECL_EXPORT QWidget* KoxPluginForm(const char16_t* command, QWidget* sheet) {
    if (!command || QString::fromUtf16(command) != QLatin1String(shell::ICImportCommand))
        return nullptr;
    return stock::ShowImportIC(sheet);
}

static_assert(std::is_same_v<decltype(&KoxPluginForm), shell::TPluginFormEntry>);
