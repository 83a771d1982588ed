/*
 * Lists a process and its descendants from /proc and adds up their resident memory. ProcessTree
 * walks breadth-first through the kernel's per-thread children files, appending each child to the
 * same vector it is walking. If any process in the tree has no readable children file, it starts
 * over with ScanTree, which reads the parent id of every /proc entry. TreeResidentKiB sums VmRSS
 * over the pids found, and a process that ended in between adds 0.
 */
#include "ProcessTree.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <map>

namespace bench {

namespace {

// The parent id from /proc/<pid>/stat: the field after the command, which
// is in parentheses and may itself hold blanks and parentheses.
pid_t ParentOf(pid_t pid) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = f.readAll();
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return -1;
    // mid(close + 2) skips ") ", so field 0 is the state and field 1 the parent id: "42 (a b) S 17
    // ..." gives "S 17 ...", and fields[1] is 17.
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    return fields.size() > 1 ? pid_t(fields[1].toLong()) : -1;
}

// The children the kernel lists for each thread of the process; false when
// it keeps no such list.
bool ChildrenOf(pid_t pid, std::vector<pid_t>& out) {
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    if (!tasks.exists())
        return true;  // gone: no children
    bool listed = false;
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tasks.filePath(tid + QStringLiteral("/children")));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        listed = true;
        // The list ends in a blank or newline, and that last piece trims to nothing and gives 0
        // from toLong, so only positive ids are kept.
        for (const QByteArray& child : f.readAll().split(' '))
            if (const long c = child.trimmed().toLong(); c > 0)
                out.push_back(pid_t(c));
    }
    // False when no thread's children file could be opened, even though the task folder exists.
    return listed;
}

std::vector<pid_t> ScanTree(pid_t root) {
    std::multimap<pid_t, pid_t> children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& e : entries) {
        bool ok = false;
        const pid_t pid = pid_t(e.toLong(&ok));
        if (ok)
            children.emplace(ParentOf(pid), pid);
    }
    std::vector<pid_t> tree{root};
    // The tree grows while it is walked, and indexing by i keeps this correct through push_back
    // reallocations; each level's children are appended after it.
    for (std::size_t i = 0; i < tree.size(); ++i) {
        const auto [first, last] = children.equal_range(tree[i]);
        for (auto it = first; it != last; ++it)
            tree.push_back(it->second);
    }
    return tree;
}

}  // namespace

std::vector<pid_t> ProcessTree(pid_t root) {
    std::vector<pid_t> tree{root};
    // ChildrenOf appends to the very vector being walked, so the loop also reaches grandchildren
    // and deeper descendants.
    for (std::size_t i = 0; i < tree.size(); ++i)
        if (!ChildrenOf(tree[i], tree))
            return ScanTree(root);
    return tree;
}

long ResidentKiB(pid_t pid) {
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return 0;
}

long TreeResidentKiB(pid_t root) {
    long sum = 0;
    for (const pid_t pid : ProcessTree(root))
        sum += ResidentKiB(pid);
    return sum;
}

}  // namespace bench
