#pragma once
// kox-inspect: loads an installation the way Kox does and prints what Kox
// would see, for developers and support. It writes nothing.
#include <QStringList>
#include <QTextStream>

namespace tools {

QString InspectUsage();
// Runs the tool; returns the exit code: 0 loaded cleanly, 1 loaded with
// errors (printed on err), 2 bad arguments or the installation cannot be loaded.
int RunInspect(const QStringList& args, QTextStream& out, QTextStream& err);

}  // namespace tools
