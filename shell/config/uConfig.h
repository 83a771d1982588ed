#pragma once
// The configuration object of Kox: the platform's URLs, the modules, groups,
// home-page groups and title lists of "KOX.cfg", and the user's own title
// bar in "KOXUser.cfg".
#include "shell/modules/uModuleManager.h"

#include <QString>
#include <memory>

namespace shell {

inline constexpr char ConfigFileName[] = "KOX.cfg";

class IConfig {
public:
    virtual ~IConfig() = default;

    virtual QString GetApplicationTitle() = 0;
    virtual QString GetKoxHost() = 0;
    virtual QString GetMyStockURL() = 0;
    virtual QString GetMainInfoURL() = 0;
    virtual QString GetKeepAliveURL() = 0;
    virtual QString GetVemoOnlineURL() = 0;
    virtual QString GetLoginURL() = 0;
    virtual QString GetNologinURL() = 0;
    virtual QString GetVemoApiURL() = 0;
    virtual void GetModules() = 0;
    virtual void GetGroups() = 0;
    virtual void GetTitles() = 0;
    virtual void ReseTitles() = 0;  // spelled so
    virtual void GetMainGroups() = 0;
    // The module registry takes the item over.
    virtual void AddModule(std::unique_ptr<TModuleItem> AItem) = 0;
    virtual void DeleteModule(const QString& AModuleID) = 0;
    virtual void AddGroup(const QString& AGroupName, const QString& AGroupID) = 0;
    virtual void DeleteGroup(const QString& AGroupID) = 0;
    virtual void ClearTitles() = 0;
    virtual void AddTitle(const QString& AModuleID, int AIndex) = 0;
    virtual void DeleteTitle(const QString& AModuleID) = 0;
    virtual void AddMainModule(const QString& AGroupID, const QString& AModuleID) = 0;
    virtual void DeleteMainModule(const QString& AGroupID, const QString& AModuleID) = 0;
    virtual void GetBuyerTitles() = 0;
    virtual void GetSellerTitles() = 0;
    virtual void Save() = 0;
};

// The configuration object of the running Kox, set by the main window.
extern std::shared_ptr<IConfig> Config;

// A TXmlConfig of AppPath + "KOX.cfg". Throws when the file is missing or
// cannot be read.
std::shared_ptr<IConfig> GetConfig();

// What the main window loads at its creation, in this order: modules,
// groups, the current title list, the home-page groups. Errors pass on.
void LoadRegistries(IConfig& config);

}  // namespace shell
