/*
 * Holds the process-wide registries of modules, groups, title lists and main groups as
 * function-local singletons, created on first use. A module's right check reads the rights XML
 * into a set of module identifiers formatted from each entry's product number. TGrantedModules
 * caches that set for the last document under a mutex, so the many checks against one document
 * parse it once.
 */
#include "shell/modules/uModuleManager.h"

#include "shell/app/uAppParams.h"
#include "shell/app/uKoxUtils.h"
#include "Units/uXmlDoc.h"

#include <QSet>
#include <QtDebug>
#include <algorithm>
#include <mutex>

namespace shell {

using units::ChildElementExact;
using units::ChildElements;
using units::ParseXmlText;
using units::StrToIntDef;

namespace {

constexpr char ProductNumberElement[] = "P";

}  // namespace

QString FormatModuleId(int product) { return QString::asprintf(ModuleIdFormat, product); }

int ProductNumber(const QDomElement& entry) {
    // A missing or non-numeric P element counts as product 0.
    return StrToIntDef(ChildElementExact(entry, QLatin1String(ProductNumberElement)).text(), 0);
}

TModuleType StrToModuleType(const QString& word) {
    const QString upper = AsciiUpperCase(word);
    // Case-insensitive ASCII match over the names from mtHTML to mtMainApp, taken in enum order;
    // any other word gives mtUnkown.
    for (int kind = mtHTML; kind <= mtMainApp; ++kind)
        if (upper == AsciiUpperCase(QLatin1String(ModuleTypeNames[std::size_t(kind)])))
            return TModuleType(kind);
    return mtUnkown;
}

namespace {

// The module identifiers that one rights document grants. Every button,
// list entry and module start asks about the same document, so it is read
// once and kept until another one comes.
class TGrantedModules {
public:
    std::shared_ptr<const QSet<QString>> Of(const QString& rights) {
        std::lock_guard lock(FMutex);
        // Texts of different length are re-read without a full compare; a copy sharing the cached
        // text's data is accepted without one. The returned pointer stays valid even after a later
        // document replaces the cache.
        if (!FGranted || FRights.size() != rights.size() ||
            (FRights.constData() != rights.constData() && FRights != rights)) {
            FRights = rights;
            FGranted = std::make_shared<const QSet<QString>>(Read(rights));
        }
        return FGranted;
    }

private:
    static QSet<QString> Read(const QString& rights) {
        QSet<QString> granted;
        try {
            // A document that fails to parse is logged and gives an empty set, so every check
            // against it fails.
            const QDomDocument doc = ParseXmlText(rights);
            // Only elements are product entries: a comment or text between
            // them must not count as a product without number.
            for (const QDomElement& entry : ChildElements(doc.documentElement()))
                granted.insert(FormatModuleId(ProductNumber(entry)));
        } catch (const std::exception& e) {
            qDebug().noquote() << "CheckRight:" << QString::fromUtf8(e.what());
        }
        return granted;
    }

    std::mutex FMutex;
    QString FRights;
    std::shared_ptr<const QSet<QString>> FGranted;
};

TGrantedModules& GrantedModules() {
    static TGrantedModules granted;
    return granted;
}

}  // namespace

bool TModuleItem::CheckRight(const QString& ARights) const {
    // Empty rights fail without touching the cache.
    if (ARights.isEmpty())
        return false;
    return GrantedModules().Of(ARights)->contains(FModuleID);
}

bool TModuleItem::CanShow() const { return FVisible && CheckRight(AppParams.Rights); }

// Temporary modules pass every right check.
bool TTempModuleItem::CheckRight(const QString&) const { return true; }

void TModuleManager::Add(std::unique_ptr<TModuleItem> item) {
    if (item)
        FItems.push_back(std::move(item));
}

// Linear search, exact case, first match.
TModuleItem* TModuleManager::GetModule(const QString& AModuleID) const {
    for (const auto& item : FItems)
        if (item->ModuleID() == AModuleID)
            return item.get();
    return nullptr;
}

void TModuleManager::GetModule(const QString& AGroupID, TModuleItems* AItems) const {
    if (!AItems)
        return;
    // The list is cleared first and gets only visible modules of the group.
    AItems->clear();
    for (const auto& item : FItems)
        if (item->GroupID() == AGroupID && item->Visible())
            AItems->push_back(item.get());
}

// Only the first match is removed and destroyed; pointers handed out for it by GetModule no longer
// point to a live item.
void TModuleManager::DeleteModule(const QString& AModuleID) {
    const auto it = std::find_if(FItems.begin(), FItems.end(),
                                 [&](const auto& item) { return item->ModuleID() == AModuleID; });
    if (it != FItems.end())
        FItems.erase(it);
}

bool TGroupManager::FindByName(const QString& AGroupName, QString& AGroupID) const {
    for (const auto& [id, name] : *this) {
        if (name == AGroupName) {
            AGroupID = id;
            return true;
        }
    }
    return false;
}

void TMainItem::DeleteModule(const QString& AModuleID) {
    for (qsizetype i = 0; i < FModules.size(); ++i) {
        // Case-insensitive here, while groups are matched by exact text in ItemOf.
        if (FModules[i].compare(AModuleID, Qt::CaseInsensitive) == 0) {
            FModules.removeAt(i);
            return;
        }
    }
}

bool TMainItem::Find(const QString& AModualID) const { return FModules.contains(AModualID, Qt::CaseInsensitive); }

TMainItem* TMainManager::ItemOf(const QString& AGroupID) const {
    for (const auto& item : FItems)
        if (item->GroupID() == AGroupID)
            return item.get();
    return nullptr;
}

// The group's item is made on its first module.
void TMainManager::AddModule(const QString& AGroupID, const QString& AModuleID) {
    if (TMainItem* item = ItemOf(AGroupID)) {
        item->AddModule(AModuleID);
        return;
    }
    auto item = std::make_unique<TMainItem>(AGroupID);
    item->AddModule(AModuleID);
    FItems.push_back(std::move(item));
}

void TMainManager::DeleteModule(const QString& AGroupID, const QString& AModuleID) {
    if (TMainItem* item = ItemOf(AGroupID))
        item->DeleteModule(AModuleID);
}

bool TMainManager::Find(const QString& AGroupID, const QString& AModuleID) const {
    const TMainItem* item = ItemOf(AGroupID);
    return item && item->Find(AModuleID);
}

// Each registry is a function-local static, built on first call; C++ makes that first construction
// thread-safe.
TModuleManager& ModuleManager() {
    static TModuleManager instance;
    return instance;
}

TGroupManager& GroupManager() {
    static TGroupManager instance;
    return instance;
}

TTitleList& TitleList() {
    static TTitleList instance;
    return instance;
}

// Three separate lists: the current titles and the buyer and seller presets that OptionClicked
// copies from.
TTitleList& BuyerTitleList() {
    static TTitleList instance;
    return instance;
}

TTitleList& SellerTitleList() {
    static TTitleList instance;
    return instance;
}

TMainManager& MainManager() {
    static TMainManager instance;
    return instance;
}

}  // namespace shell
