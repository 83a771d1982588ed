#pragma once
// The module model: module items, their rights test, and the process-wide
// registries of modules, groups, home-page groups and title lists.
// Window thread only; no locks.
#include "Units/uOrderedDictionary.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>
#include <vector>

class QDomElement;

namespace shell {

using units::EDuplicateKey;
using units::TOrderedDictionary;

// The ordinals are part of the configuration's contract; keep the order.
enum TModuleType {
    mtUnkown = 0,  // spelled so
    mtHTML = 1,
    mtPlugin = 2,
    mtBrowser = 3,
    mtMainApp = 4,
};

// The configuration words of the kinds, indexed by kind.
inline constexpr std::array<const char*, 5> ModuleTypeNames = {"", "HTML", "Plugin", "Browser", "MainApp"};

// Formatted with a product number it gives the product's module identifier.
inline constexpr char ModuleIdFormat[] = "{A2C33E27-BF60-4825-BC3D-0000000000%.2d}";
QString FormatModuleId(int product);
// The product number ("P") of one product entry of a rights document; 0
// when it has none or it is no number.
int ProductNumber(const QDomElement& entry);

// ASCII upper-casing, no trimming; every other word is mtUnkown.
TModuleType StrToModuleType(const QString& word);

using TModuleClickEvent = std::function<void(TModuleType AModuleType, const QString& AModuleID)>;

class TModuleItem {
public:
    TModuleItem() = default;
    virtual ~TModuleItem() = default;
    TModuleItem(const TModuleItem&) = delete;
    TModuleItem& operator=(const TModuleItem&) = delete;

    // True when the rights document lists the item's product.
    virtual bool CheckRight(const QString& ARights) const;
    // Visible and granted by the current rights (AppParams.Rights).
    bool CanShow() const;

    TModuleType ModuleType() const { return FModuleType; }
    void SetModuleType(TModuleType v) { FModuleType = v; }
    const QString& ModuleID() const { return FModuleID; }
    void SetModuleID(const QString& v) { FModuleID = v; }
    const QString& DisplayName() const { return FDisplayName; }
    void SetDisplayName(const QString& v) { FDisplayName = v; }
    const QString& Hint() const { return FHint; }
    void SetHint(const QString& v) { FHint = v; }
    const QString& GroupID() const { return FGroupID; }
    void SetGroupID(const QString& v) { FGroupID = v; }
    const QString& Target() const { return FTarget; }
    void SetTarget(const QString& v) { FTarget = v; }
    const QString& BmpFile() const { return FBmpFile; }
    void SetBmpFile(const QString& v) { FBmpFile = v; }
    const QString& TitleBmpFile() const { return FTitleBmpFile; }
    void SetTitleBmpFile(const QString& v) { FTitleBmpFile = v; }
    bool IsNew() const { return FIsNew; }
    void SetIsNew(bool v) { FIsNew = v; }
    const QString& HTMLFile() const { return FHTMLFile; }
    void SetHTMLFile(const QString& v) { FHTMLFile = v; }
    const QString& DomainID() const { return FDomainID; }
    void SetDomainID(const QString& v) { FDomainID = v; }
    bool Starting() const { return FStarting; }
    void SetStarting(bool v) { FStarting = v; }
    const QString& Parameter() const { return FParameter; }
    void SetParameter(const QString& v) { FParameter = v; }
    bool Visible() const { return FVisible; }
    void SetVisible(bool v) { FVisible = v; }
    // Last day of the new badge; a null date-time stands for 0 (no badge):
    // it compares earlier than every valid one.
    const QDateTime& NewTimeout() const { return FNewTimeout; }
    void SetNewTimeout(const QDateTime& v) { FNewTimeout = v; }
    const TModuleClickEvent& OnClick() const { return FOnClick; }
    void SetOnClick(TModuleClickEvent v) { FOnClick = std::move(v); }
    // 0 target unchanged, 2 portal redirect URL, any other value the signed query.
    int LoginType() const { return FLoginType; }
    void SetLoginType(int v) { FLoginType = v; }
    bool IsFromButton() const { return FIsFromButton; }
    void SetIsFromButton(bool v) { FIsFromButton = v; }

private:
    TModuleType FModuleType = mtUnkown;
    QString FModuleID;
    QString FDisplayName;
    QString FHint;
    QString FGroupID;
    QString FTarget;
    QString FBmpFile;
    QString FTitleBmpFile;
    bool FIsNew = false;
    QString FHTMLFile;
    QString FDomainID;
    bool FStarting = false;
    QString FParameter;
    bool FVisible = false;
    QDateTime FNewTimeout;
    TModuleClickEvent FOnClick;
    QString FRight;
    int FLoginType = 0;
    bool FIsFromButton = false;
};

// Stands for a module that is not configured and for the main window's
// pseudo-modules: always granted.
class TTempModuleItem : public TModuleItem {
public:
    bool CheckRight(const QString& ARights) const override;

    // The page that started the module; completes a relative target.
    const QString& FromUrl() const { return FFromUrl; }
    void SetFromUrl(const QString& v) { FFromUrl = v; }

private:
    QString FFromUrl;
};

// A selection of module items; does not own them.
using TModuleItems = std::vector<TModuleItem*>;

// Every configured module in the order added; owns its items.
class TModuleManager {
public:
    void Add(std::unique_ptr<TModuleItem> item);
    // The first item of exactly that identifier, or nullptr.
    TModuleItem* GetModule(const QString& AModuleID) const;
    // Clears AItems and fills it, in registry order, with the visible items
    // of exactly that group. A null list: nothing.
    void GetModule(const QString& AGroupID, TModuleItems* AItems) const;
    void DeleteModule(const QString& AModuleID);
    void Clear() { FItems.clear(); }
    int Count() const { return int(FItems.size()); }
    TModuleItem* Items(int index) const { return FItems.at(std::size_t(index)).get(); }

private:
    std::vector<std::unique_ptr<TModuleItem>> FItems;
};

// Group identifier to display name.
class TGroupManager : public TOrderedDictionary<QString> {
public:
    // True when some group has exactly that name; AGroupID is then the
    // identifier of the first such group.
    bool FindByName(const QString& AGroupName, QString& AGroupID) const;
};

// Module identifier to title index, in title-bar order.
class TTitleList : public TOrderedDictionary<int> {
public:
    bool Find(const QString& AModuleID) const { return ContainsKey(AModuleID); }
    void DeleteModule(const QString& AModuleID) { Remove(AModuleID); }
};

// One group of the home page and its modules in order.
class TMainItem {
public:
    explicit TMainItem(const QString& groupId = QString()) : FGroupID(groupId) {}

    const QString& GroupID() const { return FGroupID; }
    void SetGroupID(const QString& v) { FGroupID = v; }
    const QStringList& Modules() const { return FModules; }

    void AddModule(const QString& AModuleID) { FModules << AModuleID; }
    void AddModule(const QStringList& AModuleIDs) { FModules << AModuleIDs; }
    // Entries compare without regard to case, unlike the registries.
    void DeleteModule(const QString& AModuleID);
    bool Find(const QString& AModualID) const;

private:
    QString FGroupID;
    QStringList FModules;
};

// The home-page groups in the order added; owns its items.
class TMainManager {
public:
    void Add(std::unique_ptr<TMainItem> item) { FItems.push_back(std::move(item)); }
    // Appends the module to the group's item, or a new item at the end.
    void AddModule(const QString& AGroupID, const QString& AModuleID);
    void DeleteModule(const QString& AGroupID, const QString& AModuleID);
    bool Find(const QString& AGroupID, const QString& AModuleID) const;
    void Clear() { FItems.clear(); }
    int Count() const { return int(FItems.size()); }
    TMainItem* Items(int index) const { return FItems.at(std::size_t(index)).get(); }

private:
    TMainItem* ItemOf(const QString& AGroupID) const;
    std::vector<std::unique_ptr<TMainItem>> FItems;
};

// The process-wide registries, created on first use.
TModuleManager& ModuleManager();
TGroupManager& GroupManager();
TTitleList& TitleList();        // the current title bar
TTitleList& BuyerTitleList();   // the buyer preset
TTitleList& SellerTitleList();  // the supplier preset
TMainManager& MainManager();

}  // namespace shell
