/*
 * Holds the registry side of each configuration operation. The Get methods clear a registry for a
 * subclass to fill. The add methods refuse duplicates or unknown modules and set FCanContinue to
 * tell the subclass whether the registry changed.
 */
#include "shell/config/uConfigBase.h"

namespace shell {

void TConfigBase::GetModules() { ModuleManager().Clear(); }

void TConfigBase::GetGroups() { GroupManager().Clear(); }

void TConfigBase::GetTitles() { TitleList().Clear(); }

// The qualified call runs only the base clearing, never an override of GetTitles.
void TConfigBase::ReseTitles() { TConfigBase::GetTitles(); }

void TConfigBase::GetMainGroups() { MainManager().Clear(); }

void TConfigBase::AddModule(std::unique_ptr<TModuleItem> AItem) {
    ModuleManager().Add(std::move(AItem));
    // A module add never refuses, so it always reports a change.
    FCanContinue = true;
}

void TConfigBase::DeleteModule(const QString& AModuleID) { ModuleManager().DeleteModule(AModuleID); }

void TConfigBase::AddGroup(const QString& AGroupName, const QString& AGroupID) {
    // Cleared first, so every early return reports no change.
    FCanContinue = false;
    QString existing;
    if (GroupManager().FindByName(AGroupName, existing))
        return;
    GroupManager().Add(AGroupID, AGroupName);
    FCanContinue = true;
}

void TConfigBase::DeleteGroup(const QString& AGroupID) { GroupManager().Remove(AGroupID); }

void TConfigBase::ClearTitles() { TitleList().Clear(); }

void TConfigBase::AddTitle(const QString& AModuleID, int AIndex) {
    FCanContinue = false;
    // A module already in the list, or one not registered, is refused.
    if (TitleList().Find(AModuleID) || !ModuleManager().GetModule(AModuleID))
        return;
    TitleList().Add(AModuleID, AIndex);
    FCanContinue = true;
}

void TConfigBase::DeleteTitle(const QString& AModuleID) { TitleList().DeleteModule(AModuleID); }

void TConfigBase::AddMainModule(const QString& AGroupID, const QString& AModuleID) {
    FCanContinue = false;
    if (MainManager().Find(AGroupID, AModuleID) || !ModuleManager().GetModule(AModuleID))
        return;
    MainManager().AddModule(AGroupID, AModuleID);
    FCanContinue = true;
}

void TConfigBase::DeleteMainModule(const QString& AGroupID, const QString& AModuleID) {
    MainManager().DeleteModule(AGroupID, AModuleID);
}

void TConfigBase::GetBuyerTitles() { BuyerTitleList().Clear(); }

void TConfigBase::GetSellerTitles() { SellerTitleList().Clear(); }

}  // namespace shell
