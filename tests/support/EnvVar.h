#pragma once
// Sets or clears an environment variable for the life of the object, then
// puts back what was there before.
#include <QByteArray>
#include <QtGlobal>

#include <optional>

namespace testsupport {

class EnvVar {
public:
    // No value clears the variable.
    EnvVar(const char* name, const std::optional<QByteArray>& value)
        : FName(name), FHad(qEnvironmentVariableIsSet(name)), FOld(qgetenv(name)) {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~EnvVar() {
        if (FHad)
            qputenv(FName.constData(), FOld);
        else
            qunsetenv(FName.constData());
    }
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;

private:
    QByteArray FName;
    bool FHad;
    QByteArray FOld;
};

}  // namespace testsupport
