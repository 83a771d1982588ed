/*
 * Reads XML that reaches the updater from outside through a QXmlStreamReader that refuses, as each
 * token arrives, too much nesting, a document type declaration and malformed text, by throwing
 * EXmlLoadError. File input passes through TBoundedFile, a sequential device that stops supplying
 * bytes at MaxXmlFileBytes and probes one byte further to tell a cut-off file from one that really
 * ended. Every walking method (ReadChildren, Skip, ReadTree, ReadDocument) advances only through
 * Next() and uses FDepth, the count of open elements, to find where an element ends. Only the
 * parts a caller asks for are rebuilt as DOM nodes.
 */
#include "updater/uXmlGuard.h"

#include "platform/XmlDepth.h"

#include <QFile>

#include <algorithm>

namespace updater {

namespace {
// Every refusal in this file goes through here, so callers catch one exception type.
[[noreturn]] void Fail(const QString& text) { throw EXmlLoadError(text.toStdString()); }
}  // namespace

// A file that reads as if it ended at MaxXmlFileBytes, and tells when there
// was more.
class TBoundedFile : public QIODevice {
public:
    explicit TBoundedFile(const QString& name) : FFile(name) {}
    // Opens the file and then this device unbuffered, so the reader's requests reach readData
    // directly and FRead counts exactly the bytes handed over.
    void Open() {
        if (!FFile.open(QIODevice::ReadOnly))
            Fail(QStringLiteral("cannot open %1: %2").arg(FFile.fileName(), FFile.errorString()));
        // The size is only a hint: a file can grow while it is read.
        if (FFile.size() > MaxXmlFileBytes)
            FailTooBig();
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool Exceeded() const { return FExceeded; }
    qint64 SizeHint() const { return FFile.size(); }
    [[noreturn]] void FailTooBig() const {
        Fail(QStringLiteral("%1 is larger than %2 bytes").arg(FFile.fileName()).arg(MaxXmlFileBytes));
    }
    QString ReadError() const { return FError; }
    bool isSequential() const override { return true; }

protected:
    // Below the bound, a request is clamped to what remains: with 10 bytes left, a 4096-byte
    // request reads 10. At the bound it returns 0, an end of data, and reads one probe byte; only
    // a byte actually there sets FExceeded, so a file of exactly MaxXmlFileBytes passes. A read
    // error is kept in FError and returned as 0 bytes.
    qint64 readData(char* data, qint64 maxSize) override {
        if (FRead >= MaxXmlFileBytes) {
            char probe = 0;
            FExceeded = FFile.read(&probe, 1) > 0;
            return 0;
        }
        const qint64 n = FFile.read(data, std::min(maxSize, MaxXmlFileBytes - FRead));
        if (n < 0)
            FError = QStringLiteral("cannot read %1: %2").arg(FFile.fileName(), FFile.errorString());
        FRead += std::max<qint64>(n, 0);
        return std::max<qint64>(n, 0);
    }
    // Writing always fails; the device is opened read-only.
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QFile FFile;
    // Bytes handed to the reader so far; never more than MaxXmlFileBytes.
    qint64 FRead = 0;
    bool FExceeded = false;
    QString FError;
};

// No byte bound here: the bytes are already in memory.
TGuardedXmlReader::TGuardedXmlReader(const QByteArray& bytes) : FReader(bytes) { FReader.setNamespaceProcessing(true); }

// Open throws before the reader is given the device, so a constructed reader always reads an open
// file.
TGuardedXmlReader::TGuardedXmlReader(const File& file) : FFile(std::make_unique<TBoundedFile>(file.name)) {
    FFile->Open();
    FReader.setDevice(FFile.get());
    FReader.setNamespaceProcessing(true);
}

TGuardedXmlReader::~TGuardedXmlReader() = default;

QXmlStreamReader::TokenType TGuardedXmlReader::Next() {
    const QXmlStreamReader::TokenType token = FReader.readNext();
    // A file cut off at the bound reads as a shorter one, well-formed or not.
    if (FFile && FFile->Exceeded())
        FFile->FailTooBig();
    switch (token) {
    case QXmlStreamReader::StartElement:
        // FDepth counts open elements, so MaxXmlDepth levels pass and the next start tag throws.
        if (++FDepth > platform::MaxXmlDepth)
            Fail(QStringLiteral("XML nested deeper than %1 elements").arg(platform::MaxXmlDepth));
        break;
    case QXmlStreamReader::EndElement:
        --FDepth;
        break;
    // Fail never returns, so no break is needed.
    case QXmlStreamReader::DTD:
        Fail(QStringLiteral("XML with a document type declaration is not accepted"));
    case QXmlStreamReader::Invalid:
        // An unreadable file ends as if it were short.
        if (FFile && !FFile->ReadError().isEmpty())
            Fail(FFile->ReadError());
        Fail(QStringLiteral("XML error at line %1, column %2: %3")
                 .arg(FReader.lineNumber())
                 .arg(FReader.columnNumber())
                 .arg(FReader.errorString()));
    default:
        break;
    }
    return token;
}

bool TGuardedXmlReader::IsElement(QStringView namespaceUri, QLatin1StringView localName) const {
    return FReader.tokenType() == QXmlStreamReader::StartElement && FReader.name() == localName &&
           FReader.namespaceUri() == namespaceUri;
}

// Prolog tokens (comments, processing instructions, a DTD) still go through Next and its checks.
void TGuardedXmlReader::ReadToRoot() {
    while (Next() != QXmlStreamReader::StartElement) {
    }
}

// depth is the element's own level, already counted. Example: on an element at depth 2, a child's
// start makes 3 and calls visit; the child's end brings 2, still at least depth, so the loop goes
// on; the element's own end brings 1 and ends it.
void TGuardedXmlReader::ReadChildren(const std::function<void()>& visit) {
    const int depth = FDepth;
    while (Next() != QXmlStreamReader::EndElement || FDepth >= depth) {
        if (FReader.tokenType() == QXmlStreamReader::StartElement && FDepth == depth + 1) {
            visit();
            // visit may read the child to its end (FDepth back to depth) or leave it partly read;
            // only the latter needs skipping.
            if (FDepth > depth)
                Skip();
        }
    }
}

// Reads until the element's end tag drops FDepth below its level: from depth 3, stops when it
// reaches 2.
void TGuardedXmlReader::Skip() {
    const int depth = FDepth;
    while (FDepth >= depth)
        Next();
}

QDomElement TGuardedXmlReader::ElementOnly(QDomDocument& doc) const {
    // Made as the DOM loader makes them, so that tag and attribute names
    // read the same as in a document it loaded.
    QDomElement e = doc.createElementNS(FReader.namespaceUri().toString(), FReader.qualifiedName().toString());
    const QXmlStreamAttributes attributes = FReader.attributes();
    for (const QXmlStreamAttribute& a : attributes)
        e.setAttributeNS(a.namespaceUri().toString(), a.qualifiedName().toString(), a.value().toString());
    return e;
}

// Tokens not listed here (document start and end) add nothing.
void TGuardedXmlReader::AppendLeaf(QDomDocument& doc, QDomNode& parent) const {
    switch (FReader.tokenType()) {
    case QXmlStreamReader::Characters:
        if (FReader.isCDATA())
            parent.appendChild(doc.createCDATASection(FReader.text().toString()));
        else if (!FReader.isWhitespace())  // the DOM loader drops blank runs between elements
            parent.appendChild(doc.createTextNode(FReader.text().toString()));
        break;
    case QXmlStreamReader::Comment:
        parent.appendChild(doc.createComment(FReader.text().toString()));
        break;
    case QXmlStreamReader::ProcessingInstruction:
        parent.appendChild(doc.createProcessingInstruction(FReader.processingInstructionTarget().toString(),
                                                           FReader.processingInstructionData().toString()));
        break;
    case QXmlStreamReader::EntityReference:
        parent.appendChild(doc.createEntityReference(FReader.name().toString()));
        break;
    default:
        break;
    }
}

// parent follows the innermost open element: each start appends a child and descends into it, each
// end climbs back; the top element's own end stops the loop before it would climb above top.
QDomElement TGuardedXmlReader::ReadTree(QDomDocument& doc) {
    const int depth = FDepth;
    const QDomElement top = ElementOnly(doc);
    QDomNode parent = top;
    while (Next() != QXmlStreamReader::EndElement || FDepth >= depth) {
        if (FReader.tokenType() == QXmlStreamReader::StartElement)
            parent = parent.appendChild(ElementOnly(doc));
        else if (FReader.tokenType() == QXmlStreamReader::EndElement)
            parent = parent.parentNode();
        else
            AppendLeaf(doc, parent);
    }
    return top;
}

void TGuardedXmlReader::ReadToEnd() {
    while (Next() != QXmlStreamReader::EndDocument) {
    }
}

// Each top-level element comes whole from ReadTree; comments and processing instructions outside
// it are added to doc directly.
QDomDocument TGuardedXmlReader::ReadDocument() {
    QDomDocument doc;
    while (Next() != QXmlStreamReader::EndDocument) {
        if (FReader.tokenType() == QXmlStreamReader::StartElement)
            doc.appendChild(ReadTree(doc));
        else
            AppendLeaf(doc, doc);
    }
    return doc;
}

QDomDocument ParseGuardedXml(const QByteArray& bytes) { return TGuardedXmlReader(bytes).ReadDocument(); }

// Reads through the bounded device, so the loop stops at MaxXmlFileBytes even if the file grew
// after Open.
QByteArray ReadGuardedXmlFile(const QString& fileName) {
    TBoundedFile file(fileName);
    file.Open();
    QByteArray bytes;
    // The hint was already checked against the limit in Open, so the reservation is bounded.
    bytes.reserve(static_cast<qsizetype>(file.SizeHint()));
    char piece[64 * 1024];
    for (;;) {
        const qint64 n = file.read(piece, sizeof piece);
        // End of file, the bound and a read error all read as 0 here and end the loop; the checks
        // below tell them apart.
        if (n <= 0)
            break;
        bytes.append(piece, static_cast<qsizetype>(n));
    }
    if (!file.ReadError().isEmpty())
        Fail(file.ReadError());
    if (file.Exceeded())
        file.FailTooBig();
    return bytes;
}

// localName is empty for elements made without namespaces, so the tag name stands in.
QDomElement ChildByLocalName(const QDomElement& parent, const QString& name) {
    for (QDomElement e = parent.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        const QString local = e.localName().isEmpty() ? e.tagName() : e.localName();
        if (local == name)
            return e;
    }
    return QDomElement();
}

}  // namespace updater
