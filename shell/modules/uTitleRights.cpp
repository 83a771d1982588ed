/*
 * Turns module identifiers back into product numbers for the save command, and applies a parsed
 * rights document to the configuration and to the window's title buttons through optional
 * callbacks. A readable document runs BeginUpdate, clear, one AddTitle and AddButton per title,
 * Save and EndUpdate in that order. The stored rights are replaced afterwards in every case.
 */
#include "shell/modules/uTitleRights.h"

#include "shell/app/uAppParams.h"
#include "shell/app/uCommands.h"
#include "shell/config/uConfig.h"
#include "shell/app/uKoxUtils.h"
#include "shell/modules/uModuleManager.h"

#include <QDebug>

namespace shell {

namespace {

// "{A2C33E27-BF60-4825-BC3D-0000000000%.2d}" around the number.
QString ModuleIdPrefix() {
    const QString format = QLatin1String(ModuleIdFormat);
    return format.left(format.indexOf(QLatin1Char('%')));
}

}  // namespace

int ProductOfModuleId(const QString& AModuleID) {
    const QString prefix = ModuleIdPrefix();
    // Identifiers are GUIDs: the case of their letters does not matter.
    const QString id = AsciiUpperCase(AModuleID);
    if (id.startsWith(prefix) && id.endsWith(QLatin1Char('}'))) {
        // The digits lie between the prefix and the closing brace, e.g. "07" in an identifier
        // ending "07}".
        const QString digits = id.mid(prefix.size(), id.size() - prefix.size() - 1);
        bool ok = !digits.isEmpty();
        for (const QChar c : digits)
            ok = ok && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        // E.g. digits "07" give 7, which formats back to the same identifier; "007" also gives 7
        // but formats back with "07", so it throws; 123 formats as three digits and passes.
        const int n = ok ? digits.toInt(&ok, 10) : 0;
        // Only the number's own spelling: no other leading zeros.
        if (ok && FormatModuleId(n) == id)
            return n;
    }
    throw std::invalid_argument("not the module of a product: " + AModuleID.toStdString());
}

QString SaveTitleProductsCommand(const QStringList& titleModules) {
    // One identifier that is not a product's module throws out of the whole command; no partial
    // command is returned.
    QStringList numbers;
    for (const QString& id : titleModules)
        numbers << QString::number(ProductOfModuleId(id));
    return QLatin1String(SaveKoxProducts) + numbers.join(QLatin1Char(','));
}

TRightsDocument ApplyRightsDocument(const QString& ARights, IConfig& config, const TTitleBarCalls& bar) {
    const TRightsDocument doc = ReadRightsDocument(ARights, ModuleManager());
    // An unreadable document skips the title update but still falls through to replace the stored
    // rights below.
    if (!doc.Parsed) {
        qDebug().noquote() << "ChangeRights:" << doc.Error;
    } else {
        if (bar.BeginUpdate)
            bar.BeginUpdate();
        // A throw while rebuilding still lets Save and EndUpdate run, so drawing resumes, but the
        // titles and buttons may be only partly rebuilt.
        try {
            config.ClearTitles();
            if (bar.ClearButtons)
                bar.ClearButtons();
            for (const QString& id : doc.TitleModules) {
                config.AddTitle(id, 0);
                if (bar.AddButton)
                    bar.AddButton(id);
            }
        } catch (const std::exception& e) {
            qDebug().noquote() << "ChangeRights:" << e.what();
        }
        try {
            config.Save();
        } catch (const std::exception& e) {
            qDebug().noquote() << "ChangeRights:" << e.what();
        }
        if (bar.EndUpdate)
            bar.EndUpdate();
    }
    // Set for parsed and unparsed documents alike; an unparsed one leaves empty rights.
    AppParams.Rights = doc.Rights;
    if (bar.SetRights)
        bar.SetRights(doc.Rights);
    return doc;
}

}  // namespace shell
