#pragma once
// The cell clean-up and the row rules of the stock list check.
#include <QSet>
#include <QString>
#include <QStringList>

#include "stock/lists/uICRecord.h"

namespace stock {

inline constexpr int ICColumnCount = icColumnCount;

// The record's 11 texts by column, in the order of a stock list.
QString& ICText(TICRecord& record, int column);
const QString& ICText(const TICRecord& record, int column);
QStringList ICTexts(const TICRecord& record);

enum class TNormalizeMode { Apostrophe = 0, EmptyAsZero = 1, Percent = 2 };

// Characters a column keeps; the others are removed.
enum class TKeepSet { All, Productor, ProductDate, Package, Remark };

struct TICColumn {
    TNormalizeMode Mode;
    int Limit;  // in UTF-16 code units
    TKeepSet Keep;
};

const TICColumn& ICColumn(int column);

inline constexpr int NoLimit = -1;
inline constexpr int ModelMinLength = 2;
inline constexpr int ModelMaxLength = 40;
// Lowest store-location code an in-stock row may carry: area codes start there.
inline constexpr int MinInStockLocation = 755;

// Trims, and applies the mode's replacement only when the value reaches
// Limit, then cuts it to Limit; shorter values come back trimmed only.
QString NormalizeCell(const QString& value, TNormalizeMode mode, int limit);
// The same on a view: the result is part of `value`, or is held in `buffer`.
QStringView NormalizeCell(QStringView value, TNormalizeMode mode, int limit, QString& buffer);

bool IsValidModel(QStringView model);
bool IsModelChar(QChar c);

// Deletes every character outside the column's keep set.
QString RemoveChars(const QString& text, TKeepSet keep);
QStringView RemoveChars(QStringView text, TKeepSet keep, QString& buffer);

// "," and "，" removed, as quantities are often written with thousands separators.
QString StripQuantitySeparators(const QString& quantity);
QStringView StripQuantitySeparators(QStringView quantity, QString& buffer);

// A decimal 32-bit integer above 0, with at most a leading "+".
bool IsPositiveInt(QStringView text);

// Codes compared without regard to (ASCII) case.
class TCodeSet {
public:
    TCodeSet() = default;
    explicit TCodeSet(const QStringList& codes);
    bool Contains(QStringView code) const;

private:
    QSet<QString> FCodes;
};

bool IsValidInStock(QStringView model, QStringView productor, QStringView productDate, QStringView package,
                    QStringView storeLocation, const TCodeSet& wareList);
bool IsValidInStock(const TICRecord& record, const TCodeSet& wareList);

// Model_Productor_ProductDate_Package_StoreLocation, letters a-z in capitals,
// appended to `key` (so that a buffer can be used again): the key of the
// check's duplicates and of the comparison.
void AppendRowKey(QString& key, QStringView model, QStringView productor, QStringView productDate,
                  QStringView package, QStringView storeLocation);
QString DuplicateKey(const TICRecord& record);
void AppendDuplicateKey(QString& key, const TICRecord& record);
// The key of row `row` of a table of checked rows' texts.
void AppendDuplicateKey(QString& key, const TTextRows& rows, std::size_t row);

// "prefix1" for the first number, then ", n" for each further one.
void AppendRowNumber(QString& list, const QString& prefix, int row);

}  // namespace stock
