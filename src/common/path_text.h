#pragma once
// Paths in user messages: a path is shown with the system's separators and,
// when long, shortened in its middle to a readable length, the file (or
// folder) name at its end kept whole, so that a message stays readable
// whatever folder the file lies in (a temporary folder may be thousands of
// characters deep).
#include <QDir>
#include <QString>

// Length beyond which a path is shortened in messages.
constexpr int kShownPathLength = 100;

inline QString shown_path(const QString& path)
{
    const QString native = QDir::toNativeSeparators(path);
    if (native.size() <= kShownPathLength)
        return native;
    const QString dots = QStringLiteral("...");
    // The last part, unless the path ends with a separator.
    const int cut = native.lastIndexOf(QDir::separator(), native.size() - 2);
    QString name = cut < 0 ? native : native.mid(cut + 1);
    const QString folder = cut < 0 ? QString() : native.left(cut + 1);
    if (name.size() > kShownPathLength) {
        // A name longer than the whole allowance is itself cut in its middle.
        const int keep = (kShownPathLength - 2 * dots.size() - 1) / 2;
        name = name.left(keep) + dots + name.right(keep);
        return folder.isEmpty() ? name : folder.left(1) + dots + name;
    }
    // Whole folder start and end around the dots, within the allowance.
    const int room = kShownPathLength - name.size() - dots.size();
    if (room <= 0)
        return folder.left(1) + dots + name;
    const int head = (room + 1) / 2, tail = room - head;
    return folder.left(head) + dots + folder.right(tail) + name;
}
