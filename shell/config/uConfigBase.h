#pragma once
// The part of every configuration operation that acts on the registries.
#include "shell/config/uConfig.h"

namespace shell {

class TConfigBase : public IConfig {
public:
    QString GetApplicationTitle() override { return QString(); }
    QString GetKoxHost() override { return QString(); }
    QString GetMyStockURL() override { return QString(); }
    QString GetMainInfoURL() override { return QString(); }
    QString GetKeepAliveURL() override { return QString(); }
    QString GetVemoOnlineURL() override { return QString(); }
    QString GetLoginURL() override { return QString(); }
    QString GetNologinURL() override { return QString(); }
    QString GetVemoApiURL() override { return QString(); }
    void GetModules() override;
    void GetGroups() override;
    void GetTitles() override;
    void ReseTitles() override;
    void GetMainGroups() override;
    void AddModule(std::unique_ptr<TModuleItem> AItem) override;
    void DeleteModule(const QString& AModuleID) override;
    // Adds only a display name not yet used; an identifier present with
    // another name raises EDuplicateKey.
    void AddGroup(const QString& AGroupName, const QString& AGroupID) override;
    void DeleteGroup(const QString& AGroupID) override;
    void ClearTitles() override;
    // Adds only a known module that is not in the current title list yet.
    void AddTitle(const QString& AModuleID, int AIndex) override;
    void DeleteTitle(const QString& AModuleID) override;
    // Adds only a known module that the group does not hold yet.
    void AddMainModule(const QString& AGroupID, const QString& AModuleID) override;
    void DeleteMainModule(const QString& AGroupID, const QString& AModuleID) override;
    void GetBuyerTitles() override;
    void GetSellerTitles() override;

    // Whether the last add operation changed a registry, so that the
    // subclass writes its document too.
    bool CanContinue() const { return FCanContinue; }

protected:
    bool FCanContinue = false;
};

}  // namespace shell
