/*
 * Implements the cell clean-up and row rules of the stock list check, and the packing of
 * TICRecordList into its text rows. Each column has a normalize mode, a length limit and a keep
 * set; NormalizeCell trims and cuts a cell, RemoveChars drops characters outside the keep set, and
 * StripQuantitySeparators drops thousands commas. Most routines have a view form that returns
 * either a slice of the input or text written into a caller's buffer. A QString form wraps each
 * one through ViewText, so an unchanged value comes back shared rather than copied. Row keys and
 * code lookups compare with ASCII a-z upper-cased.
 */
#include "stock/lists/uICRules.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "Units/VemoStrings.h"
#include "shell/app/uKoxUtils.h"

namespace stock {

namespace {

using M = TNormalizeMode;
using K = TKeepSet;
// Entries follow TICColumnId order, so the price's rule sits at icPrice; ICColumn reads it with
// at(), which throws for a column outside 0..10.
constexpr std::array<TICColumn, ICColumnCount> kColumns = {{
    {M::Percent, 40, K::All},          // Model (its rule is on the whole value)
    {M::Percent, 40, K::Productor},    // Productor
    {M::Percent, 20, K::ProductDate},  // ProductDate
    {M::Percent, 20, K::Package},      // Package
    {M::Apostrophe, 20, K::All},       // Quantity
    {M::EmptyAsZero, 20, K::All},      // Price
    {M::Percent, 40, K::Remark},       // Remark
    {M::Percent, 20, K::All},          // StoreLocation
    {M::Percent, 20, K::All},          // Dealer
    {M::Percent, 20, K::All},          // Costprice
    {M::Percent, 20, K::All},          // Memo
}};

constexpr char16_t kApostrophe = u'\'';
constexpr char16_t kLeftQuote = u'\u2018';
constexpr char16_t kPercent = u'%';
constexpr char16_t kWidePercent = u'\uFF05';
constexpr char16_t kWideComma = u'\uFF0C';
constexpr char16_t kMiddleDot = u'\u00B7';
constexpr char16_t kBullet = u'\u2022';
// The CJK range the platform's own rules accept.
constexpr char16_t kCjkFirst = u'\u4E00';
constexpr char16_t kCjkLast = u'\u9FA5';

constexpr bool IsAsciiAlnum(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

constexpr bool IsCjk(char16_t c) { return c >= kCjkFirst && c <= kCjkLast; }

// The characters a set keeps: ASCII letters and digits, `extra`, and the CJK
// range when `cjk`. Looked up a character at a time for every cell.
struct TCharSet {
    // One flag per code below 128; above that, only the CJK range can be kept, and only when Cjk
    // is set.
    std::array<bool, 128> Ascii{};
    bool Cjk = false;
    constexpr bool Has(char16_t c) const { return c < 128 ? Ascii[c] : Cjk && IsCjk(c); }
};

// Extra characters must be below 128, since each one indexes the 128-entry Ascii array.
constexpr TCharSet MakeCharSet(std::u16string_view extra, bool cjk) {
    TCharSet set;
    for (char16_t c = 0; c < 128; ++c)
        set.Ascii[c] = IsAsciiAlnum(c);
    for (const char16_t c : extra)
        set.Ascii[c] = true;
    set.Cjk = cjk;
    return set;
}

// The productor set holds "&amp;" literally: "&" and ";" stay in productor names.
constexpr TCharSet kProductorKeeps = MakeCharSet(u"-/&;", true);
constexpr TCharSet kProductDateKeeps = MakeCharSet(u"+/()", false);
constexpr TCharSet kPackageKeeps = MakeCharSet(u"-().", false);
constexpr TCharSet kRemarkKeeps = MakeCharSet(u".-/\\", true);
// A model's ASCII characters; the others it may hold are checked apart.
constexpr TCharSet kModelAscii = MakeCharSet(u"@#$%-()+_:.,/ =*", false);

// K::All gives null, which RemoveChars takes to mean that every character is kept.
const TCharSet* KeepSet(TKeepSet keep) {
    switch (keep) {
    case K::All: break;
    case K::Productor: return &kProductorKeeps;
    case K::ProductDate: return &kProductDateKeeps;
    case K::Package: return &kPackageKeeps;
    case K::Remark: return &kRemarkKeeps;
    }
    return nullptr;
}

}  // namespace

using TField = QString TICRecord::*;
constexpr std::array<TField, ICColumnCount> kFields = {
    &TICRecord::Model,    &TICRecord::Productor, &TICRecord::ProductDate,   &TICRecord::Package,
    &TICRecord::Quantity, &TICRecord::Price,     &TICRecord::Remark,        &TICRecord::StoreLocation,
    &TICRecord::Dealer,   &TICRecord::Costprice, &TICRecord::Memo,
};

QString& ICText(TICRecord& record, int column) { return record.*kFields.at(std::size_t(column)); }

const QString& ICText(const TICRecord& record, int column) { return record.*kFields.at(std::size_t(column)); }

QStringList ICTexts(const TICRecord& record) {
    QStringList texts;
    texts.reserve(ICColumnCount);
    for (TField f : kFields)
        texts.append(record.*f);
    return texts;
}

const TICColumn& ICColumn(int column) { return kColumns.at(std::size_t(column)); }

QStringView NormalizeCell(QStringView value, TNormalizeMode mode, int limit, QString& buffer) {
    const QStringView trimmed = units::TrimBlanks(value);
    // NoLimit skips the replacement as well as the cut.
    if (limit == NoLimit)
        return trimmed;
    // The replacements keep the length, but for the empty price's "0".
    const qsizetype replacedSize = mode == M::EmptyAsZero && trimmed.isEmpty() ? 1 : trimmed.size();
    // With a limit of 40, a 25-unit remark comes back trimmed; a 45-unit one has '%' turned into
    // '％' and is cut to 40. A value of exactly 40 is replaced but not shortened.
    if (replacedSize < limit)
        return trimmed;
    buffer = trimmed.toString();
    switch (mode) {
    case M::Apostrophe: buffer.replace(QChar(kApostrophe), QChar(kLeftQuote)); break;
    case M::EmptyAsZero:
        if (buffer.isEmpty())
            buffer = QStringLiteral("0");
        break;
    case M::Percent: buffer.replace(QChar(kPercent), QChar(kWidePercent)); break;
    }
    buffer.truncate(limit);
    return buffer;
}

namespace {

// The whole text when the view is all of it (shared, no copy), else a copy.
QString ViewText(const QString& whole, QStringView view) {
    // The view is the whole string only when it starts at the same data and has the same size.
    return view.data() == whole.constData() && view.size() == whole.size() ? whole : view.toString();
}

}  // namespace

QString NormalizeCell(const QString& value, TNormalizeMode mode, int limit) {
    QString buffer;
    return ViewText(value, NormalizeCell(QStringView(value), mode, limit, buffer));
}

bool IsModelChar(QChar ch) {
    const char16_t c = ch.unicode();
    // Above ASCII, a model may hold only these four characters, so a model with CJK text fails.
    return c < 128 ? kModelAscii.Ascii[c] : c == kWidePercent || c == kWideComma || c == kMiddleDot || c == kBullet;
}

bool IsValidModel(QStringView model) {
    // Lengths are in UTF-16 units: "A" fails and 41 units fail.
    if (model.size() < ModelMinLength || model.size() > ModelMaxLength)
        return false;
    for (QChar c : model)
        if (!IsModelChar(c))
            return false;
    return true;
}

QStringView RemoveChars(QStringView text, TKeepSet keep, QString& buffer) {
    const TCharSet* keeps = KeepSet(keep);
    if (!keeps)
        return text;
    qsizetype first = 0;
    while (first < text.size() && keeps->Has(text[first].unicode()))
        ++first;
    // When nothing is removed the input view comes back and the buffer is left untouched.
    if (first == text.size())
        return text;  // nothing to remove
    // Filled through a pointer: the kept text is never longer than the cell.
    buffer.resize(text.size());
    QChar* out = std::copy(text.begin(), text.begin() + first, buffer.data());
    // The character at `first` is known to be removed, so copying resumes after it. For example,
    // the productor "TI, Inc" loses its comma and space and becomes "TIInc".
    for (qsizetype i = first + 1; i < text.size(); ++i)
        if (keeps->Has(text[i].unicode()))
            *out++ = text[i];
    // Cuts the buffer to the characters actually written.
    buffer.truncate(out - buffer.constData());
    return buffer;
}

QString RemoveChars(const QString& text, TKeepSet keep) {
    QString buffer;
    return ViewText(text, RemoveChars(QStringView(text), keep, buffer));
}

QStringView StripQuantitySeparators(QStringView quantity, QString& buffer) {
    // The scan spares a copy for the usual comma-free quantity; "1,200" becomes "1200".
    if (std::none_of(quantity.begin(), quantity.end(),
                     [](QChar c) { return c.unicode() == u',' || c.unicode() == kWideComma; }))
        return quantity;
    buffer = quantity.toString();
    buffer.remove(QChar(u',')).remove(QChar(kWideComma));
    return buffer;
}

QString StripQuantitySeparators(const QString& quantity) {
    QString buffer;
    return ViewText(quantity, StripQuantitySeparators(QStringView(quantity), buffer));
}

namespace {

// Optional sign and decimal digits in 32-bit range; no blanks, no hex forms.
bool ToInt32(QStringView text, bool allowMinus, qint64& value) {
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || (allowMinus && text[i] == u'-'))) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i == text.size())
        return false;
    qint64 v = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return false;
        v = v * 10 + (c - u'0');
        // Checking against 2^31 at each digit bounds v, so a long run of digits cannot overflow.
        // 2^31 itself is let through so that "-2147483648" passes, while "+2147483648" fails the
        // final range test.
        if (v > (qint64(1) << 31))
            return false;
    }
    value = negative ? -v : v;
    // Leading zeros are accepted: "007" gives 7.
    return value >= INT32_MIN && value <= INT32_MAX;
}

}  // namespace

bool IsPositiveInt(QStringView text) {
    qint64 v = 0;
    // A minus is refused, and "0" fails the check for a value above 0.
    return ToInt32(text, false, v) && v > 0;
}

TCodeSet::TCodeSet(const QStringList& codes) {
    for (const QString& c : codes)
        FCodes.insert(shell::AsciiUpperCase(c));
}

bool TCodeSet::Contains(QStringView code) const {
    // With an empty code list no code is ever found, so no row can pass the in-stock test.
    if (FCodes.isEmpty())
        return false;
    // Upper-cased in one pass into one string: this runs for every row.
    QString key(code.size(), Qt::Uninitialized);
    // Only a-z are raised here, to match the stored codes' ASCII upper-casing.
    std::transform(code.begin(), code.end(), key.begin(), [](QChar c) {
        return c.unicode() >= u'a' && c.unicode() <= u'z' ? QChar(char16_t(c.unicode() - 32)) : c;
    });
    return FCodes.contains(key);
}

bool IsValidInStock(QStringView model, QStringView productor, QStringView productDate, QStringView package,
                    QStringView storeLocation, const TCodeSet& wareList) {
    if (model.isEmpty() || productor.isEmpty() || productDate.isEmpty() || package.isEmpty() ||
        storeLocation.isEmpty())
        return false;
    qint64 location = 0;
    // A minus is parsed, so "-100" fails only on the bound. "0755" parses as 755 and passes the
    // bound, but is then looked up as the text "0755".
    if (!ToInt32(storeLocation, true, location) || location < MinInStockLocation)
        return false;
    return wareList.Contains(storeLocation);
}

bool IsValidInStock(const TICRecord& r, const TCodeSet& wareList) {
    return IsValidInStock(r.Model, r.Productor, r.ProductDate, r.Package, r.StoreLocation, wareList);
}

void AppendRowKey(QString& key, QStringView model, QStringView productor, QStringView productDate,
                  QStringView package, QStringView storeLocation) {
    const QStringView parts[] = {model, productor, productDate, package, storeLocation};
    // Sized once and filled through a pointer: this runs for every row.
    qsizetype size = key.size() + qsizetype(std::size(parts)) - 1;
    for (const QStringView p : parts)
        size += p.size();
    const qsizetype start = key.size();
    key.resize(size);
    QChar* out = key.data() + start;
    bool firstPart = true;
    for (const QStringView p : parts) {
        if (!firstPart)
            *out++ = QChar(u'_');
        firstPart = false;
        for (const QChar c : p)
            *out++ = c.unicode() >= u'a' && c.unicode() <= u'z' ? QChar(char16_t(c.unicode() - 32)) : c;
    }
}

void AppendDuplicateKey(QString& key, const TICRecord& r) {
    AppendRowKey(key, r.Model, r.Productor, r.ProductDate, r.Package, r.StoreLocation);
}

void AppendDuplicateKey(QString& key, const TTextRows& rows, std::size_t row) {
    // Only the columns up to icStoreLocation are read, the last one a key needs.
    std::array<QStringView, icStoreLocation + 1> t;
    rows.Texts(row, t);
    AppendRowKey(key, t[icModel], t[icProductor], t[icProductDate], t[icPackage], t[icStoreLocation]);
}

QString DuplicateKey(const TICRecord& r) {
    QString key;
    AppendDuplicateKey(key, r);
    return key;
}

TICRecordList::TICRecordList(std::initializer_list<TICRecord> rows) : TICRecordList() {
    reserve(rows.size());
    for (const TICRecord& r : rows)
        push_back(r);
}

void TICRecordList::push_back(const TICRecord& record) {
    std::array<QStringView, ICColumnCount> texts;
    for (int c = 0; c < ICColumnCount; ++c)
        texts[std::size_t(c)] = ICText(record, c);
    // The record's texts are handed to Add in column order.
    Add(texts);
}

const TICRecord TICRecordList::operator[](std::size_t i) const {
    TICRecord record;
    // Each call builds a fresh record from the stored texts; Guid stays empty and both flags keep
    // their default of 2.
    for (int c = 0; c < ICColumnCount; ++c)
        ICText(record, c) = Text(i, c).toString();
    return record;
}

void AppendRowNumber(QString& list, const QString& prefix, int row) {
    // A list of blanks only starts again from the prefix: the prefix "rows " with 3, then 7, gives
    // "rows 3, 7".
    if (units::TrimBlanks(list).isEmpty())
        list = prefix;
    else
        list.append(QStringLiteral(", "));
    list.append(QString::number(row));
}

}  // namespace stock
