#include "app/DesktopUi.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QScreen>

namespace pelnar {

namespace {
QMessageBox::Icon toQt(Icon icon) {
    switch (icon) {
    case Icon::Question:
        return QMessageBox::Question;
    case Icon::Information:
        return QMessageBox::Information;
    case Icon::Exclamation:
        return QMessageBox::Warning;
    case Icon::Stop:
        return QMessageBox::Critical;
    case Icon::None:
        break;
    }
    return QMessageBox::NoIcon;
}
} // namespace

std::unique_ptr<QMessageBox> DesktopUi::messageBox(QWidget* parent, const QString& text, Buttons buttons,
                                                   Icon icon) {
    auto box = std::make_unique<QMessageBox>(parent);
    box->setObjectName(QStringLiteral("MessageBox"));
    // A blank title: an empty one lets the window manager show the program's name.
    box->setWindowTitle(QStringLiteral(" "));
    box->setIcon(toQt(icon));
    box->setTextFormat(Qt::PlainText); // texts carry addresses and paths, never markup
    box->setText(text);
    switch (buttons) {
    case Buttons::Ok:
        box->setStandardButtons(QMessageBox::Ok);
        break;
    case Buttons::OkCancel:
        box->setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
    case Buttons::YesNo:
        box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    }
    return box;
}

namespace {
// Icons and types chosen from the name alone. Qt's own provider reads the
// first bytes of a file whose name does not settle its type, such as
// Pelnar.db-shm; that open and close drops SQLite's locks on the open database
// (see platform/filesafety.h). A folder's own icon file is not read either.
class NameOnlyIconProvider final : public QFileIconProvider {
  public:
    NameOnlyIconProvider() { setOptions(DontUseCustomDirectoryIcons); }
    QIcon icon(IconType type) const override { return QFileIconProvider::icon(type); }
    QIcon icon(const QFileInfo& info) const override {
        return QFileIconProvider::icon(info.isDir() ? Folder : File);
    }
    QString type(const QFileInfo& info) const override {
        if (info.isDir())
            return QStringLiteral("Folder");
        const QMimeType mime = mimes_.mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
        return mime.comment().isEmpty() ? mime.name() : mime.comment();
    }

  private:
    QMimeDatabase mimes_;
};
} // namespace

std::unique_ptr<QFileDialog> DesktopUi::fileDialog(QWidget* parent, const QString& filter,
                                                   const QString& initialFolder, bool save) {
    auto dialog = std::make_unique<QFileDialog>(parent, QString(), initialFolder, filter);
    dialog->setObjectName(QStringLiteral("FileDialog"));
    // The desktop's own dialog would run its type sniffing inside this process,
    // out of reach of the provider below.
    dialog->setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontUseCustomDirectoryIcons);
    // One provider for the program's life: the dialog's model asks it from a
    // thread of its own, which may outlive the dialog for a moment.
    static auto* const icons = new NameOnlyIconProvider;
    dialog->setIconProvider(icons);
    dialog->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog->setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    return dialog;
}

Answer DesktopUi::ask(const QString& text, Buttons buttons, Icon icon) {
    const auto box = messageBox(QApplication::activeWindow(), text, buttons, icon);
    // A wait cursor left on by a command must not hide the pointer over the box.
    const bool waiting = waitDepth_ > 0;
    if (waiting)
        QApplication::setOverrideCursor(Qt::ArrowCursor);
    const int result = box->exec();
    if (waiting)
        QApplication::restoreOverrideCursor();
    switch (result) {
    case QMessageBox::Ok:
        return Answer::Ok;
    case QMessageBox::Yes:
        return Answer::Yes;
    case QMessageBox::No:
        return Answer::No;
    default:
        return buttons == Buttons::YesNo ? Answer::No : Answer::Cancel;
    }
}

namespace {
std::optional<QString> run(QFileDialog& dialog) {
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    const QString path = dialog.selectedFiles().constFirst();
    if (path.isEmpty())
        return std::nullopt;
    return path;
}
} // namespace

std::optional<QString> DesktopUi::openFile(const QString& filter, const QString& initialFolder) {
    return run(*fileDialog(QApplication::activeWindow(), filter, initialFolder, false));
}

std::optional<QString> DesktopUi::saveFile(const QString& filter, const QString& initialFolder) {
    return run(*fileDialog(QApplication::activeWindow(), filter, initialFolder, true));
}

std::optional<QString> DesktopUi::openOrNewFile(const QString& filter, const QString& initialFolder) {
    const auto dialog = fileDialog(QApplication::activeWindow(), filter, initialFolder, false);
    dialog->setFileMode(QFileDialog::AnyFile);
    return run(*dialog);
}

std::unique_ptr<QInputDialog> DesktopUi::textDialog(QWidget* parent, const QString& text,
                                                    const QString& initial) {
    auto dialog = std::make_unique<QInputDialog>(parent);
    dialog->setObjectName(QStringLiteral("TextDialog"));
    dialog->setWindowTitle(QStringLiteral(" "));
    dialog->setInputMode(QInputDialog::TextInput);
    dialog->setLabelText(text);
    dialog->setTextValue(initial);
    // A long question wraps instead of widening the dialog past the screen;
    // the box is wide enough for a database URL.
    if (auto* label = dialog->findChild<QLabel*>())
        label->setWordWrap(true);
    if (auto* box = dialog->findChild<QLineEdit*>()) {
        const int wanted = box->fontMetrics().averageCharWidth() * 64;
        const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
        box->setMinimumWidth(screen ? qMin(wanted, screen->availableGeometry().width() * 3 / 4) : wanted);
    }
    return dialog;
}

std::optional<QString> DesktopUi::askText(const QString& text, const QString& initial) {
    const std::unique_ptr<QInputDialog> dialog = textDialog(QApplication::activeWindow(), text, initial);
    const bool waiting = waitDepth_ > 0;
    if (waiting)
        QApplication::setOverrideCursor(Qt::ArrowCursor);
    const int result = dialog->exec();
    if (waiting)
        QApplication::restoreOverrideCursor();
    if (result != QDialog::Accepted)
        return std::nullopt;
    return dialog->textValue();
}

void DesktopUi::yield() {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void DesktopUi::setWaitCursor(bool on) {
    if (on) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        ++waitDepth_;
    } else {
        while (waitDepth_ > 0) {
            QApplication::restoreOverrideCursor();
            --waitDepth_;
        }
    }
}

} // namespace pelnar
