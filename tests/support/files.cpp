#include "support/files.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

namespace pelnar::test {

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QString sqliteTool() {
    return QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
}

QString runSqlite(const QString& database, const QString& sql, const QStringList& options) {
    QProcess tool;
    tool.start(sqliteTool(), options + QStringList{database, sql});
    if (!tool.waitForFinished(30000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return QStringLiteral("<sqlite3 failed: %1>")
            .arg(QString::fromLocal8Bit(tool.readAllStandardError()));
    return QString::fromUtf8(tool.readAllStandardOutput());
}

int outsideRowCount(const QString& database, const QString& table) {
    bool ok = false;
    const int n = runSqlite(database, QStringLiteral("select count(*) from ") + table).trimmed().toInt(&ok);
    return ok ? n : -1;
}

void makeDatabaseFile(const QString& path, const QString& kind) {
    QDir().mkpath(QFileInfo(path).path());
    if (kind == QStringLiteral("foreign") || kind == QStringLiteral("foreign wal")) {
        const QString wal =
            kind == QStringLiteral("foreign wal") ? QStringLiteral("PRAGMA journal_mode=WAL;") : QString();
        const QString said = runSqlite(
            path,
            wal + QStringLiteral("CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES ('keep me');"));
        QVERIFY2(!said.startsWith(QStringLiteral("<sqlite3 failed")), qPrintable(said));
    } else if (kind == QStringLiteral("not sqlite")) {
        writeFile(path, QByteArray("Meeting notes, not a database.\r\n").repeated(100));
    } else if (kind == QStringLiteral("zero bytes")) {
        writeFile(path, QByteArray());
    } else {
        QCOMPARE(kind, QStringLiteral("missing"));
    }
}

QString fakeMailClient(const QTemporaryDir& dir, int exitCode) {
    const QString path = dir.path() + QStringLiteral("/mail-client");
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(QStringLiteral(
                "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '%1/args.bin'\nexit %2\n")
                .arg(dir.path())
                .arg(exitCode)
                .toUtf8());
    f.close();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

QStringList recordedArgs(const QTemporaryDir& dir) {
    QFile f(dir.path() + QStringLiteral("/args.bin"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList args = QString::fromUtf8(f.readAll()).split(QChar(0));
    args.removeLast();
    return args;
}

QStringList filesHolding(const QString& folder, const QString& text) {
    QStringList out;
    const QByteArray utf8 = text.toUtf8();
    const QByteArray utf16(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (!f.open(QIODevice::ReadOnly))
            continue;
        QByteArray bytes = f.readAll();
        bytes.replace(QCoreApplication::applicationName().toUtf8(), "");
        if (bytes.contains(utf8) || bytes.contains(utf16))
            out << f.fileName();
    }
    return out;
}

} // namespace pelnar::test
