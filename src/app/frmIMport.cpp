#include "app/frmIMport.h"

#include "app/controls.h"
#include "importexport/listcleaning.h"
#include "platform/Ui.h"
#include "platform/filesafety.h"
#include "platform/paths.h"
#include "platform/textfile.h"

#include <QMenuBar>
#include <QPlainTextEdit>

namespace pelnar {

frmIMport::frmIMport(Ui& ui, std::function<QStringList()> protectedFiles)
    : QMainWindow(nullptr), ui_(ui), protectedFiles_(std::move(protectedFiles)) {
    setObjectName(QStringLiteral("frmIMport"));
    setWindowTitle(QStringLiteral("Import Into Pelnar"));
    setAttribute(Qt::WA_DeleteOnClose); // closing it unloads it
    Text1 = new QPlainTextEdit(this);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setAccessibleName(QStringLiteral("Import text"));
    Text1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Text1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Text1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setCentralWidget(Text1);

    File = menuBar()->addMenu(QStringLiteral("File"));
    File->setObjectName(QStringLiteral("File"));
    SaveAs = File->addAction(QStringLiteral("Save As"));
    SaveAs->setObjectName(QStringLiteral("SaveAs"));
    SaveAs->setShortcut(QKeySequence::Save);
    connect(SaveAs, &QAction::triggered, this, &frmIMport::SaveAs_Click);
    resize(app::textSize(this, 100, 29));
}

void frmIMport::setText(const QString& text) {
    if (text.size() <= kShownChars) {
        hidden_.clear();
        Text1->setReadOnly(false);
        Text1->setPlainText(text);
        return;
    }
    hidden_ = text;
    Text1->setReadOnly(true);
    Text1->setPlainText(
        text.left(kShownChars) +
        QStringLiteral("\n\n(%1 more characters are not shown here; File > Save As writes the whole text.)")
            .arg(text.size() - kShownChars));
}

QString frmIMport::text() const {
    return showsPart() ? hidden_ : importexport::withCrlf(Text1->toPlainText());
}

void frmIMport::SaveAs_Click() {
    const auto path = ui_.saveFile(QStringLiteral("Text files (*)"), platform::defaultFolder());
    if (!path)
        return;
    Status s = platform::checkWritable(*path, protectedFiles_ ? protectedFiles_() : QStringList());
    if (s)
        s = platform::writeText(*path, text() + platform::crlf);
    if (!s)
        ui_.tell(s.error().message(), Icon::Exclamation);
}

} // namespace pelnar
