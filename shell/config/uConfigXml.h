#pragma once
// The configuration object over the XML documents of "KOX.cfg" and the
// user's "KOXUser.cfg". "KOX.cfg" is never written: what the add operations
// put into its document lasts only until the process ends.
#include "Units/uXmlDoc.h"
#include "shell/config/uConfigBase.h"

#include <QDomDocument>
#include <QDomElement>
#include <stdexcept>

namespace shell {

using units::EXmlError;

// A list item that lacks the element an operation needs.
class EConfigError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr char UserRootElement[] = "TitleRoot";
inline constexpr char GetModulesErrorPrefix[] = "TXmlConfig.GetModules ERROR: ";

class TXmlConfig : public TConfigBase {
public:
    // Kox's own: the user file of AppParams.UserName under the program
    // folder. A user name that is not one plain path component is refused
    // with a log line; the user document then lives in memory only.
    // Throws EXmlError when the file is missing, unreadable or malformed.
    explicit TXmlConfig(const QString& fileName);
    // An explicit user file; empty: the user document lives in memory only.
    TXmlConfig(const QString& fileName, const QString& userFileName);

    const QString& FileName() const { return FFileName; }
    const QString& UserFileName() const { return FUserFileName; }
    // Off: the user file is read but never written (for tools that only look).
    void SetWriteUserFile(bool write) { FWriteUserFile = write; }
    bool UserDocumentLoaded() const { return FHasUserXml; }

    QString GetApplicationTitle() override;
    QString GetKoxHost() override;
    QString GetMyStockURL() override;
    QString GetMainInfoURL() override;
    QString GetKeepAliveURL() override;
    QString GetVemoOnlineURL() override;
    QString GetLoginURL() override;
    QString GetNologinURL() override;
    QString GetVemoApiURL() override;
    // Errors are logged with GetModulesErrorPrefix, not raised.
    void GetModules() override;
    void GetGroups() override;
    // Empties the current title list and the user document's titles: the
    // first rights document fills the title bar.
    void GetTitles() override;
    // Brings back the titles of the saved user configuration, in order:
    // from "KOXUser.cfg" when it exists, else from the last saved state.
    void ReseTitles() override;
    void GetMainGroups() override;
    void AddModule(std::unique_ptr<TModuleItem> AItem) override;
    void DeleteModule(const QString& AModuleID) override;
    void AddGroup(const QString& AGroupName, const QString& AGroupID) override;
    void DeleteGroup(const QString& AGroupID) override;
    void ClearTitles() override;
    void AddTitle(const QString& AModuleID, int AIndex) override;
    void DeleteTitle(const QString& AModuleID) override;
    void AddMainModule(const QString& AGroupID, const QString& AModuleID) override;
    void DeleteMainModule(const QString& AGroupID, const QString& AModuleID) override;
    void GetBuyerTitles() override;
    void GetSellerTitles() override;
    // Writes the user document, indented, to "KOXUser.cfg".
    void Save() override;

private:
    QString AppConfigText(const char* name) const;
    void LoadUserDocument();
    void SetUserDocument(QDomDocument doc);
    void ReadPreset(const char* listName, TTitleList& preset) const;

    QDomDocument FXml;
    QDomDocument FUserXml;
    QString FFileName;
    QString FUserFileName;
    QDomElement FRootNode;
    QDomElement FUserRootNode;
    bool FHasUserXml = false;
    bool FWriteUserFile = true;
    // The user document as last loaded or saved.
    QDomDocument FSavedUserXml;
};

// The module item of one element of "ModuleList" (exposed for the tests).
std::unique_ptr<TModuleItem> ReadModuleElement(const QDomElement& element);
// "yyyy-mm-dd" or "yyyy-mm-ddThh:nn:ss", local time; else a null date-time.
QDateTime ParseConfigDateTime(const QString& text);

}  // namespace shell
