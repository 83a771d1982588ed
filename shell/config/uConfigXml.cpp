/*
 * Reads the main configuration document and the user's title-bar document into the registries, and
 * mirrors each successful edit back into the documents. The main document is loaded at
 * construction. The user document is loaded or created during GetModules, and FSavedUserXml holds
 * a copy from the last load or save. Each add runs the TConfigBase step first and touches XML only
 * when FCanContinue is set. Save writes only the user document.
 */
#include "shell/config/uConfigXml.h"

#include "shell/app/uAppParams.h"
#include "shell/app/uKoxUtils.h"
#include "Units/uXmlDoc.h"

#include <QFile>

namespace shell {

using units::AppendTextElement;
using units::ChildElement;
using units::ChildElements;
using units::EnsureChildElement;
using units::LoadXmlFile;
using units::NewXmlDocument;
using units::SaveXmlFile;
using units::SetElementText;
using units::StrToIntDef;

std::shared_ptr<IConfig> Config;

namespace {

// Element names of the two documents; looked up without regard to case.
constexpr char AppConfigElement[] = "AppConfig";
constexpr char ModuleListElement[] = "ModuleList";
constexpr char ModuleItemElement[] = "ModuleItem";
constexpr char GroupListElement[] = "GroupList";
constexpr char GroupItemElement[] = "GroupItem";
constexpr char GroupIDElement[] = "GroupID";
constexpr char GroupDisplayNameElement[] = "GroupDisplayName";
constexpr char MainListElement[] = "MainList";
constexpr char MainGroupElement[] = "GroupID";
constexpr char MainModuleElement[] = "ModuleID";
constexpr char MainGroupIdAttribute[] = "ID";
constexpr char TitleListElement[] = "TitleList";
constexpr char TitleItemElement[] = "TitleItem";
constexpr char BuyerTitleListElement[] = "BuyerTitleList";
constexpr char SellerTitleListElement[] = "SellerTitleList";
constexpr char ModuleIDElement[] = "ModuleID";
constexpr char ModuleIndexElement[] = "ModuleIndex";

constexpr char TypeElement[] = "Type";
constexpr char DisplayNameElement[] = "DisplayName";
constexpr char TargetElement[] = "Target";
constexpr char IsNewElement[] = "IsNew";
constexpr char NewTimeoutElement[] = "NewTimeout";
constexpr char HTMLFileElement[] = "HTMLFile";
constexpr char BitmapNameElement[] = "BitmapName";
constexpr char TitleBitmapNameElement[] = "TitleBitmapName";
constexpr char HintElement[] = "Hint";
constexpr char VisibleElement[] = "Visible";
constexpr char LoginTypeElement[] = "LoginType";

QString L(const char* name) { return QLatin1String(name); }

QString ChildText(const QDomNode& parent, const char* name) { return ChildElement(parent, L(name)).text(); }

// First letter T/t/Y/y is True, F/f/N/n False; anything else, or no
// element, the default.
bool ReadBool(const QDomElement& element, bool def) {
    if (element.isNull())
        return def;
    const QString text = element.text();
    if (text.isEmpty())
        return def;
    // Only the first character counts: "Yes" reads true, and "0" gives the default.
    switch (text[0].unicode()) {
    case 'T': case 't': case 'Y': case 'y':
        return true;
    case 'F': case 'f': case 'N': case 'n':
        return false;
    default:
        return def;
    }
}

// The item of a title list whose "ModuleID" is exactly the identifier; an
// item without "ModuleID" is a format error.
QDomElement FindTitleItem(const QDomElement& list, const QString& id) {
    for (const QDomElement& item : ChildElements(list)) {
        const QDomElement mid = ChildElement(item, L(ModuleIDElement));
        if (mid.isNull())
            throw EConfigError("title item without ModuleID in " + list.tagName().toStdString());
        if (mid.text() == id)
            return item;
    }
    return QDomElement();
}

// Updates the index of an existing item, or appends a new TitleItem, creating the TitleList
// element if needed.
void SetTitleIn(const QDomElement& root, const QString& id, int index) {
    const QDomElement list = EnsureChildElement(root, L(TitleListElement));
    QDomElement item = FindTitleItem(list, id);
    if (!item.isNull()) {
        SetElementText(EnsureChildElement(item, L(ModuleIndexElement)), QString::number(index));
        return;
    }
    item = list.ownerDocument().createElement(L(TitleItemElement));
    AppendTextElement(item, L(ModuleIDElement), id);
    AppendTextElement(item, L(ModuleIndexElement), QString::number(index));
    // QDom handles share their node, so appending through a copy of the const handle changes the
    // document itself.
    QDomElement(list).appendChild(item);
}

void RemoveChildren(QDomElement element) {
    while (!element.firstChild().isNull())
        element.removeChild(element.firstChild());
}

// A deep copy, so later edits to FUserXml leave the snapshot unchanged.
QDomDocument Clone(const QDomDocument& doc) { return doc.cloneNode(true).toDocument(); }

}  // namespace

// Chooses the format by length: 10 characters read as a date at the start of that day, 19 as date
// and time; any other length or an invalid value gives a null QDateTime.
QDateTime ParseConfigDateTime(const QString& text) {
    static const QString dateFormat = QStringLiteral("yyyy-MM-dd");
    static const QString dateTimeFormat = QStringLiteral("yyyy-MM-dd'T'HH:mm:ss");
    if (text.size() == dateFormat.size()) {
        const QDate date = QDate::fromString(text, dateFormat);
        return date.isValid() ? date.startOfDay() : QDateTime();
    }
    // 19 is the length of a matching text; the pattern itself is longer because of its quoted T.
    if (text.size() == 19) {
        const QDateTime when = QDateTime::fromString(text, dateTimeFormat);
        return when.isValid() ? when : QDateTime();
    }
    return QDateTime();
}

std::unique_ptr<TModuleItem> ReadModuleElement(const QDomElement& element) {
    auto item = std::make_unique<TModuleItem>();
    item->SetModuleType(StrToModuleType(ChildText(element, TypeElement)));
    item->SetDisplayName(ChildText(element, DisplayNameElement));
    item->SetModuleID(ChildText(element, ModuleIDElement));
    item->SetGroupID(ChildText(element, GroupIDElement));
    item->SetTarget(ChildText(element, TargetElement));
    item->SetIsNew(ReadBool(ChildElement(element, L(IsNewElement)), false));
    item->SetNewTimeout(ParseConfigDateTime(ChildText(element, NewTimeoutElement)));
    item->SetHTMLFile(ChildText(element, HTMLFileElement));
    item->SetBmpFile(ChildText(element, BitmapNameElement));
    const QDomElement titleBitmap = ChildElement(element, L(TitleBitmapNameElement));
    // A missing TitleBitmapName falls back to the bitmap name, but an empty one stays empty.
    item->SetTitleBmpFile(titleBitmap.isNull() ? item->BmpFile() : titleBitmap.text());
    item->SetHint(ChildText(element, HintElement));
    // A missing or unreadable Visible leaves the module visible, while IsNew defaults to false.
    item->SetVisible(ReadBool(ChildElement(element, L(VisibleElement)), true));
    item->SetLoginType(StrToIntDef(ChildText(element, LoginTypeElement), 0));
    return item;
}

// The user file is used only when the user name is one plain path component. Otherwise
// FUserFileName stays empty, and the user document is created in memory but never read from or
// written to disk.
TXmlConfig::TXmlConfig(const QString& fileName) : TXmlConfig(fileName, QString()) {
    if (IsPlainPathComponent(AppParams.UserName))
        FUserFileName = GetUserConfigFile();
    else
        LogError(QStringLiteral("TXmlConfig.Create: "),
                 QStringLiteral("the user name is not one plain path component; %1 is neither read nor written")
                     .arg(QLatin1String(UserConfigFileName)));
}

TXmlConfig::TXmlConfig(const QString& fileName, const QString& userFileName)
    : FFileName(fileName), FUserFileName(userFileName) {
    FXml = LoadXmlFile(fileName);
    FRootNode = FXml.documentElement();
}

QString TXmlConfig::AppConfigText(const char* name) const {
    // A missing AppConfig element or child gives an empty string.
    return ChildText(ChildElement(FRootNode, L(AppConfigElement)), name);
}

QString TXmlConfig::GetApplicationTitle() { return AppConfigText("MainCaption"); }
QString TXmlConfig::GetKoxHost() { return AppConfigText("KOXHost"); }
QString TXmlConfig::GetMyStockURL() { return AppConfigText("MyStock"); }
QString TXmlConfig::GetMainInfoURL() { return AppConfigText("MainInfoURL"); }
QString TXmlConfig::GetKeepAliveURL() { return AppConfigText("KeepAliveURL"); }
QString TXmlConfig::GetVemoOnlineURL() { return AppConfigText("VemoOnlineURL"); }
QString TXmlConfig::GetLoginURL() { return AppConfigText("KOXLoginURL"); }
QString TXmlConfig::GetNologinURL() { return AppConfigText("KOXNologinURL"); }
QString TXmlConfig::GetVemoApiURL() { return AppConfigText("VemoApiURL"); }

void TXmlConfig::GetModules() {
    TConfigBase::GetModules();
    const QDomElement list = ChildElement(FRootNode, L(ModuleListElement));
    // Without a ModuleList the user document is not loaded either, so FHasUserXml stays false and
    // the title edits skip it.
    if (list.isNull())
        return;
    try {
        // The base add only fills the registry; the overridden AddModule would append a second
        // ModuleItem to the document being read.
        for (const QDomElement& element : ChildElements(list))
            TConfigBase::AddModule(ReadModuleElement(element));
        LoadUserDocument();
    } catch (const std::exception& e) {
        // The error is logged, not passed on; modules read before it stay registered.
        LogError(QLatin1String(GetModulesErrorPrefix), QString::fromUtf8(e.what()));
    }
}

void TXmlConfig::SetUserDocument(QDomDocument doc) {
    FUserXml = std::move(doc);
    FUserRootNode = FUserXml.documentElement();
    FHasUserXml = true;
}

// Without a user file, the default title list of the main document is copied through the virtual
// AddTitle. Since FHasUserXml is already set, each title lands in both documents. An incomplete
// item throws to GetModules.
void TXmlConfig::LoadUserDocument() {
    if (!FUserFileName.isEmpty() && QFile::exists(FUserFileName)) {
        SetUserDocument(LoadXmlFile(FUserFileName));
        FSavedUserXml = Clone(FUserXml);
        return;
    }
    // First start of this user: the default title bar, for modules that exist.
    SetUserDocument(NewXmlDocument(L(UserRootElement)));
    for (const QDomElement& item : ChildElements(ChildElement(FRootNode, L(TitleListElement)))) {
        const QDomElement id = ChildElement(item, L(ModuleIDElement));
        const QDomElement index = ChildElement(item, L(ModuleIndexElement));
        if (id.isNull() || index.isNull())
            throw EConfigError("TitleItem without ModuleID or ModuleIndex in " + FFileName.toStdString());
        AddTitle(id.text(), StrToIntDef(index.text(), 0));
    }
    // Written to disk only with a file name and FWriteUserFile set; the snapshot is taken either
    // way.
    if (!FUserFileName.isEmpty() && FWriteUserFile)
        SaveXmlFile(FUserXml, FUserFileName);
    FSavedUserXml = Clone(FUserXml);
}

void TXmlConfig::GetGroups() {
    TConfigBase::GetGroups();
    for (const QDomElement& item : ChildElements(ChildElement(FRootNode, L(GroupListElement)))) {
        const QDomElement id = ChildElement(item, L(GroupIDElement));
        const QDomElement name = ChildElement(item, L(GroupDisplayNameElement));
        if (id.isNull() || name.isNull())
            throw EConfigError("GroupItem without GroupID or GroupDisplayName");
        // The base add only checks the name and fills the registry, leaving the document unedited
        // while it is read; an incomplete item throws to the caller.
        TConfigBase::AddGroup(name.text(), id.text());
    }
}

void TXmlConfig::GetTitles() {
    TConfigBase::GetTitles();
    // When the user document has a TitleList, the virtual ClearTitles also empties that element's
    // items.
    if (FHasUserXml && !ChildElement(FUserRootNode, L(TitleListElement)).isNull())
        ClearTitles();
}

void TXmlConfig::ReseTitles() {
    if (!FHasUserXml)
        return;
    // Reloads from disk when the file exists, otherwise returns to the snapshot from the last load
    // or save.
    if (!FUserFileName.isEmpty() && QFile::exists(FUserFileName))
        SetUserDocument(LoadXmlFile(FUserFileName));
    else
        SetUserDocument(Clone(FSavedUserXml));
    TitleList().Clear();
    for (const QDomElement& item : ChildElements(ChildElement(FUserRootNode, L(TitleListElement)))) {
        const QDomElement id = ChildElement(item, L(ModuleIDElement));
        if (!id.isNull())
            TConfigBase::AddTitle(id.text(), StrToIntDef(ChildText(item, ModuleIndexElement), 0));
    }
}

void TXmlConfig::GetMainGroups() {
    TConfigBase::GetMainGroups();
    for (const QDomElement& group : ChildElements(ChildElement(FRootNode, L(MainListElement)))) {
        // Each MainList child is one group named by its ID attribute; the text of every child
        // element becomes one module id, unchecked.
        auto item = std::make_unique<TMainItem>(group.attribute(L(MainGroupIdAttribute)));
        for (const QDomElement& module : ChildElements(group))
            item->AddModule(module.text());
        MainManager().Add(std::move(item));
    }
}

void TXmlConfig::AddModule(std::unique_ptr<TModuleItem> AItem) {
    if (!AItem)
        return;
    // The reference stays valid after the move because the registry keeps the same object.
    const TModuleItem& item = *AItem;
    TConfigBase::AddModule(std::move(AItem));
    QDomElement element = FXml.createElement(L(ModuleItemElement));
    // The kind as its word, so that the document reads back the same.
    AppendTextElement(element, L(TypeElement), QLatin1String(ModuleTypeNames[std::size_t(item.ModuleType())]));
    AppendTextElement(element, L(ModuleIDElement), item.ModuleID());
    AppendTextElement(element, L(GroupIDElement), item.GroupID());
    AppendTextElement(element, L(DisplayNameElement), item.DisplayName());
    AppendTextElement(element, L(TargetElement), item.Target());
    AppendTextElement(element, L(BitmapNameElement), item.BmpFile());
    AppendTextElement(element, L(TitleBitmapNameElement), item.TitleBmpFile());
    AppendTextElement(element, L(LoginTypeElement), QString::number(item.LoginType()));
    AppendTextElement(element, L(HTMLFileElement), item.HTMLFile());
    AppendTextElement(element, L(IsNewElement), item.IsNew() ? QStringLiteral("true") : QStringLiteral("false"));
    AppendTextElement(element, L(HintElement), item.Hint());
    EnsureChildElement(FRootNode, L(ModuleListElement)).appendChild(element);
}

void TXmlConfig::DeleteModule(const QString& AModuleID) { TConfigBase::DeleteModule(AModuleID); }

void TXmlConfig::AddGroup(const QString& AGroupName, const QString& AGroupID) {
    TConfigBase::AddGroup(AGroupName, AGroupID);
    if (!FCanContinue)
        return;
    // A blank group id gets a fresh GUID string in the document.
    const QString id = AGroupID.trimmed().isEmpty() ? NewGuidString() : AGroupID;
    const QDomElement list = EnsureChildElement(FRootNode, L(GroupListElement));
    for (const QDomElement& item : ChildElements(list)) {
        const QDomElement gid = ChildElement(item, L(GroupIDElement));
        if (gid.isNull())
            throw EConfigError("GroupItem without GroupID");
        // An existing GroupItem with this id gets its display name replaced instead of a second
        // item.
        if (gid.text() == id) {
            SetElementText(EnsureChildElement(item, L(GroupDisplayNameElement)), AGroupName);
            return;
        }
    }
    QDomElement item = FXml.createElement(L(GroupItemElement));
    AppendTextElement(item, L(GroupIDElement), id);
    AppendTextElement(item, L(GroupDisplayNameElement), AGroupName);
    QDomElement(list).appendChild(item);
}

void TXmlConfig::DeleteGroup(const QString& AGroupID) { TConfigBase::DeleteGroup(AGroupID); }

void TXmlConfig::ClearTitles() {
    TConfigBase::ClearTitles();
    if (FHasUserXml) {
        const QDomElement list = ChildElement(FUserRootNode, L(TitleListElement));
        // Only the user document loses its title items; the main document's TitleList is left as
        // it is.
        if (!list.isNull())
            RemoveChildren(list);
    }
}

void TXmlConfig::AddTitle(const QString& AModuleID, int AIndex) {
    TConfigBase::AddTitle(AModuleID, AIndex);
    if (!FCanContinue)
        return;
    // The title goes into the main document, and also into the user document when one is loaded.
    SetTitleIn(FRootNode, AModuleID, AIndex);
    if (FHasUserXml)
        SetTitleIn(FUserRootNode, AModuleID, AIndex);
}

void TXmlConfig::DeleteTitle(const QString& AModuleID) {
    TConfigBase::DeleteTitle(AModuleID);
    if (!FHasUserXml)
        return;
    QDomElement list = ChildElement(FUserRootNode, L(TitleListElement));
    for (const QDomElement& item : ChildElements(list)) {
        const QDomElement id = ChildElement(item, L(ModuleIDElement));
        // Only the first matching item is removed, and only from the user document.
        if (!id.isNull() && id.text() == AModuleID) {
            list.removeChild(item);
            return;
        }
    }
}

void TXmlConfig::AddMainModule(const QString& AGroupID, const QString& AModuleID) {
    TConfigBase::AddMainModule(AGroupID, AModuleID);
    if (!FCanContinue)
        return;
    QDomElement list = EnsureChildElement(FRootNode, L(MainListElement));
    QDomElement group;
    for (const QDomElement& g : ChildElements(list)) {
        if (g.attribute(L(MainGroupIdAttribute)) == AGroupID) {
            group = g;
            break;
        }
    }
    // A group element missing from MainList is created with its ID attribute before the module is
    // appended.
    if (group.isNull()) {
        group = FXml.createElement(L(MainGroupElement));
        group.setAttribute(L(MainGroupIdAttribute), AGroupID);
        list.appendChild(group);
    }
    AppendTextElement(group, L(MainModuleElement), AModuleID);
}

void TXmlConfig::DeleteMainModule(const QString& AGroupID, const QString& AModuleID) {
    TConfigBase::DeleteMainModule(AGroupID, AModuleID);
}

void TXmlConfig::ReadPreset(const char* listName, TTitleList& preset) const {
    for (const QDomElement& item : ChildElements(ChildElement(FRootNode, L(listName)))) {
        const QDomElement id = ChildElement(item, L(ModuleIDElement));
        // An item without ModuleID throws to the caller, leaving the items read so far in the
        // preset.
        if (id.isNull())
            throw EConfigError(std::string("item of ") + listName + " without ModuleID");
        preset.Add(id.text(), StrToIntDef(ChildText(item, ModuleIndexElement), 0));
    }
}

void TXmlConfig::GetBuyerTitles() {
    // The preset is cleared first, so each call reads it afresh.
    TConfigBase::GetBuyerTitles();
    ReadPreset(BuyerTitleListElement, BuyerTitleList());
}

void TXmlConfig::GetSellerTitles() {
    TConfigBase::GetSellerTitles();
    ReadPreset(SellerTitleListElement, SellerTitleList());
}

void TXmlConfig::Save() {
    if (!FHasUserXml)
        return;
    if (!FUserFileName.isEmpty() && FWriteUserFile)
        SaveXmlFile(FUserXml, FUserFileName);
    // The snapshot moves even when nothing is written, so ReseTitles without a file returns to
    // this state.
    FSavedUserXml = Clone(FUserXml);
}

std::shared_ptr<IConfig> GetConfig() {
    // AppPath is used when set, otherwise GetAppPath.
    return std::make_shared<TXmlConfig>((AppPath.isEmpty() ? GetAppPath() : AppPath) + QLatin1String(ConfigFileName));
}

void LoadRegistries(IConfig& config) {
    // Modules come first because the title and home-page adds refuse unregistered modules, and
    // GetTitles reads the user document that GetModules loads.
    config.GetModules();
    config.GetGroups();
    config.GetTitles();
    config.GetMainGroups();
}

}  // namespace shell
