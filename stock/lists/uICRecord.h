#pragma once
// One stock row of the module's row lists: the checked rows of a stock list
// and the work lists of the comparison and the upload.
#include <QString>

#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <stdexcept>

#include "stock/lists/uTextRows.h"

namespace stock {

struct TICRecord {
    QString Model;
    QString Productor;
    QString ProductDate;
    QString Package;
    QString Quantity;
    QString Price;
    QString Remark;
    QString StoreLocation;
    QString Dealer;
    QString Costprice;
    QString Memo;
    QString Guid;
    int IsRecommended = 2;
    int IsInstock = 2;
};

// The columns of a stock list, in the order of TICRecord's texts.
enum TICColumnId : int {
    icModel,
    icProductor,
    icProductDate,
    icPackage,
    icQuantity,
    icPrice,
    icRemark,
    icStoreLocation,
    icDealer,
    icCostprice,
    icMemo,
    icColumnCount
};

// The checked rows, kept as their 11 texts one after another: a million
// rows take about what their texts take. A checked row has no GUID and
// both kind flags 2; the work lists carry what a row goes online with.
// Reading a whole record gives a copy; the hot paths read Text().
class TICRecordList : public TTextRows {
public:
    TICRecordList() : TTextRows(icColumnCount) {}
    TICRecordList(std::initializer_list<TICRecord> rows);

    void push_back(const TICRecord& record);
    const TICRecord operator[](std::size_t i) const;
    const TICRecord at(std::size_t i) const {
        if (i >= size())
            throw std::out_of_range("no such checked row");
        return (*this)[i];
    }
    const TICRecord front() const { return at(0); }
    const TICRecord back() const { return at(size() - 1); }

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = TICRecord;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = const TICRecord;
        const_iterator(const TICRecordList* list, std::size_t i) : FList(list), FIndex(i) {}
        const TICRecord operator*() const { return (*FList)[FIndex]; }
        const_iterator& operator++() {
            ++FIndex;
            return *this;
        }
        bool operator==(const const_iterator& other) const { return FIndex == other.FIndex; }

    private:
        const TICRecordList* FList;
        std::size_t FIndex;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }
};

}  // namespace stock
