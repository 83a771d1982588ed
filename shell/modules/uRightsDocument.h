#pragma once
// The rights document that the main client sends with "CHANGEKOX:": which
// products the user holds and which of them stand in the title bar.
#include "shell/modules/uModuleManager.h"

#include <QString>
#include <QStringList>

namespace shell {

inline constexpr char RightsProductsElement[] = "Products";
inline constexpr char RightsHeadsElement[] = "Heads";

struct TRightsDocument {
    bool Parsed = false;
    QString Error;              // why it could not be parsed
    QString Rights;             // XML text of "Products"; empty when there is none
    QStringList TitleModules;   // known modules of the title bar, in order, each once
};

// Reads "<Root>" + fragment + "</Root>". With exactly one top-level element
// the title bar is the entries of "Products" whose "S" is 1, otherwise every
// entry of "Heads". Product entries are elements; comments and blanks
// between them count for nothing, neither as entries nor as top-level nodes.
TRightsDocument ReadRightsDocument(const QString& fragment, const TModuleManager& modules);

}  // namespace shell
