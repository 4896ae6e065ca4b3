// Every input the fuzz targets were seeded with or once broke on, fed through
// the same entry points (tests/fuzz/entries.h), so these cases run in every
// build, without clang.
#include "fuzz/entries.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <functional>

using namespace pelnar;

class FuzzRegressions : public QObject {
    Q_OBJECT
  private slots:
    void inputs_data();
    void inputs();
};

namespace {

using Entry = std::function<QString(const QByteArray&)>;

const QList<std::pair<QString, Entry>>& entries() {
    static const QList<std::pair<QString, Entry>> list = {
        {QStringLiteral("message_fields"), fuzz::messageFields},
        {QStringLiteral("returned_mail"), fuzz::returnedMail},
        {QStringLiteral("import_preparation"), fuzz::importPreparation},
        {QStringLiteral("batch_log"), fuzz::batchLog},
        {QStringLiteral("profile_file"), fuzz::profileFile},
        {QStringLiteral("mbox_file"), fuzz::mboxFile},
        {QStringLiteral("server_replies"), fuzz::serverReplies},
        {QStringLiteral("header_structure"), fuzz::headerStructure},
    };
    return list;
}

} // namespace

void FuzzRegressions::inputs_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("file");
    const QString fuzzDir = QStringLiteral(PELNAR_TEST_DATA "/../fuzz");
    for (const auto& [target, entry] : entries()) {
        for (const char* kind : {"regressions", "corpus"}) {
            const QDir dir(fuzzDir + u'/' + QLatin1String(kind) + u'/' + target);
            for (const QString& name : dir.entryList(QDir::Files, QDir::Name))
                QTest::newRow(qPrintable(target + u'/' + QLatin1String(kind) + u'/' + name))
                    << target << dir.filePath(name);
        }
    }
}

void FuzzRegressions::inputs() {
    QFETCH(QString, target);
    QFETCH(QString, file);
    QFile f(file);
    QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(file));
    const QByteArray data = f.readAll();
    for (const auto& [name, entry] : entries())
        if (name == target) {
            const QString complaint = entry(data);
            QVERIFY2(complaint.isEmpty(), qPrintable(complaint));
            return;
        }
    QFAIL("no such target");
}

QTEST_GUILESS_MAIN(FuzzRegressions)
#include "test_fuzz_regressions.moc"
