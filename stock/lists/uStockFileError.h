#pragma once
// Failures of the module's files, carrying their message as text.
#include <QString>
#include <stdexcept>

namespace stock {

class EStockFileError : public std::runtime_error {
public:
    explicit EStockFileError(const QString& message)
        : std::runtime_error(message.toStdString()), FMessage(message) {}
    const QString& Message() const { return FMessage; }

private:
    QString FMessage;
};

// A stock list that cannot be read.
class EStockListError : public EStockFileError {
public:
    using EStockFileError::EStockFileError;
};

// A result file that cannot be written.
class EResultFileError : public EStockFileError {
public:
    using EStockFileError::EStockFileError;
};

}  // namespace stock
