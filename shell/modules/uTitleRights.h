#pragma once
// The rights loop: a rights document applied to the title list and the
// title buttons and kept as the stored rights, and the command that tells
// the main client the title bar after editing.
#include "shell/modules/uRightsDocument.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <stdexcept>

namespace shell {

class IConfig;

// The product number whose module identifier (ModuleIdFormat) this is;
// throws std::invalid_argument for any other identifier.
int ProductOfModuleId(const QString& AModuleID);
// "CALL_SAVE_KOX_PRODCUTS:" + the product numbers of the title modules, in
// order, in decimal, joined by ",". Numbers of any length are sent whole.
// Throws std::invalid_argument when a title is not a product's module.
QString SaveTitleProductsCommand(const QStringList& titleModules);

// What the window does to its title buttons while a document is applied.
struct TTitleBarCalls {
    std::function<void()> BeginUpdate;   // suspend drawing
    std::function<void()> ClearButtons;
    std::function<void(const QString& AModuleID)> AddButton;
    std::function<void()> EndUpdate;     // lay out, more button, resume drawing
    std::function<void(const QString& ARights)> SetRights;  // both button managers
};

// Applies a rights document: a readable one replaces the title list and the
// title buttons and saves the user's title configuration; an unreadable one
// leaves them as they are and goes to the debug output. Either way the
// stored rights (AppParams.Rights and the managers') become the document's.
TRightsDocument ApplyRightsDocument(const QString& ARights, IConfig& config, const TTitleBarCalls& bar);

}  // namespace shell
