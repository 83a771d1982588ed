/*
 * Parses a rights fragment wrapped in one root element, then collects the title-bar modules.
 * Product numbers become identifiers through FormatModuleId, and only identifiers that the module
 * registry knows are kept, each once. The Products element is also kept whole as XML text.
 */
#include "shell/modules/uRightsDocument.h"

#include "Units/uXmlDoc.h"

#include <QTextStream>

namespace shell {

using units::ChildElementExact;
using units::ChildElements;
using units::ParseXmlText;
using units::StrToIntDef;

namespace {

constexpr char TitleFlag[] = "S";

QString XmlText(const QDomElement& element) {
    QString text;
    QTextStream stream(&text);
    // An indent of -1 writes the element without adding line breaks or indentation.
    element.save(stream, -1);
    return text;
}

void AddTitle(const QDomElement& entry, const TModuleManager& modules, QStringList& titles) {
    const int product = ProductNumber(entry);
    // An entry without a usable product number adds no title.
    if (product == 0)
        return;
    const QString id = FormatModuleId(product);
    if (modules.GetModule(id) && !titles.contains(id))
        titles << id;
}

}  // namespace

TRightsDocument ReadRightsDocument(const QString& fragment, const TModuleManager& modules) {
    TRightsDocument result;
    QDomDocument doc;
    try {
        // A parse failure returns with Parsed false and empty Rights and titles, never with
        // partial results.
        doc = ParseXmlText(QStringLiteral("<Root>") + fragment + QStringLiteral("</Root>"));
    } catch (const std::exception& e) {
        result.Error = QString::fromUtf8(e.what());
        return result;
    }
    result.Parsed = true;
    const QDomElement root = doc.documentElement();
    const QDomElement products = ChildElementExact(root, QLatin1String(RightsProductsElement));
    // With exactly one top-level element, the S flags inside Products choose the titles; with none
    // or several, every Heads entry is a title, and the S flags are ignored.
    if (ChildElements(root).size() == 1) {
        for (const QDomElement& entry : ChildElements(products))
            if (StrToIntDef(ChildElementExact(entry, QLatin1String(TitleFlag)).text(), 0) == 1)
                AddTitle(entry, modules, result.TitleModules);
    } else {
        for (const QDomElement& entry : ChildElements(ChildElementExact(root, QLatin1String(RightsHeadsElement))))
            AddTitle(entry, modules, result.TitleModules);
    }
    if (!products.isNull())
        result.Rights = XmlText(products);
    return result;
}

}  // namespace shell
