// A helper's start off the window's thread: a helper given up on before its start has landed is
// still ended and reaped, whichever comes first, and one that cannot be run says so.
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <set>
#include <unistd.h>

#include "HelperProcess.h"
#include "MainTestSupport.h"

namespace {

using maintest::Eventually;

// The test's child processes, running or not yet reaped.
std::set<QString> Children() {
    std::set<QString> children;
    const QString self = QString::number(::getpid());
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        if (!entry.front().isDigit() || !stat.open(QIODevice::ReadOnly)) {
            continue;
        }
        // pid (name) state ppid ...: the name may hold blanks and parentheses.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1] == self.toLatin1()) {
            children.insert(entry);
        }
    }
    return children;
}

} // namespace

// Ended at once, the helper is killed wherever its start stands, and reaped.
TEST(HelperLaunch, AHelperEndedBeforeItsStartLandedIsKilledAndReaped) {
    QTemporaryDir folder;
    QFile script(folder.filePath("hang"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nexec sleep 60\n");
    script.close();
    script.setPermissions(script.permissions() | QFile::ExeOwner);
    const std::set<QString> before = Children();
    for (const auto life : {HelperProcess::Life::OneShot, HelperProcess::Life::LongLived}) {
        auto* helper = new HelperProcess(nullptr);
        QSignalSpy failed(helper, &HelperProcess::Failed);
        helper->Start(script.fileName(), {}, life);
        helper->Ask("molfile");
        helper->End();
        EXPECT_TRUE(Eventually([&] { return Children() == before; }));
        EXPECT_EQ(failed.count(), 0);
    }
}

TEST(HelperLaunch, AProgramThatCannotBeRunFailsItsStart) {
    QTemporaryDir folder;
    const QString notExecutable = folder.filePath("plain");
    QFile file(notExecutable);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    for (const QString& program : {folder.filePath("missing"), notExecutable}) {
        HelperProcess helper(nullptr);
        QString failure;
        QObject::connect(&helper, &HelperProcess::Failed,
                         [&failure](const QString& sentence) { failure = sentence; });
        helper.Start(program, {}, HelperProcess::Life::LongLived);
        helper.Ask("molfile");
        ASSERT_TRUE(Eventually([&] { return !failure.isEmpty(); })) << program.toStdString();
        EXPECT_EQ(failure, "The structure cannot be drawn: the helper program " + program +
                               " does not start.");
    }
}
