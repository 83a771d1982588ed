/*
 * Maps column numbers to the record's text fields through a table of member pointers in column
 * order, so a row can be read and written by column.
 */
#include "stock/uICRecord.h"

#include <array>

namespace stock {

namespace {

using Field = QString TICRecord::*;
constexpr std::array<Field, ICColumnCount> kFields = {
    &TICRecord::Model,  &TICRecord::Productor,     &TICRecord::ProductDate, &TICRecord::Package,
    &TICRecord::Quantity, &TICRecord::Price,       &TICRecord::Remark,      &TICRecord::StoreLocation,
    &TICRecord::Dealer, &TICRecord::Costprice,     &TICRecord::Memo,
};

}  // namespace

// at() throws std::out_of_range for a column outside the table. Guid is not in the table, so it
// has no column.
QString& TICRecord::Text(int column) { return this->*kFields.at(column); }

const QString& TICRecord::Text(int column) const { return this->*kFields.at(column); }

QStringList TICRecord::Texts() const {
    QStringList texts;
    texts.reserve(ICColumnCount);
    for (Field f : kFields)
        texts.append(this->*f);
    return texts;
}

void DisposeRecordList(TICRecordList& list) {
    // Pops rows from the back until the list is empty.
    while (!list.empty())
        list.pop_back();
}

}  // namespace stock
