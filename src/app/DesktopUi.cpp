#include "app/DesktopUi.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace pelnar {

namespace {
QMessageBox::Icon toQt(Icon icon) {
    switch (icon) {
    case Icon::Question: return QMessageBox::Question;
    case Icon::Information: return QMessageBox::Information;
    case Icon::Exclamation: return QMessageBox::Warning;
    case Icon::Stop: return QMessageBox::Critical;
    case Icon::None: break;
    }
    return QMessageBox::NoIcon;
}
} // namespace

Answer DesktopUi::ask(const QString& text, Buttons buttons, Icon icon) {
    QMessageBox box(QApplication::activeWindow());
    box.setObjectName(QStringLiteral("MessageBox"));
    box.setWindowTitle(QStringLiteral(" "));
    box.setIcon(toQt(icon));
    box.setText(text);
    switch (buttons) {
    case Buttons::Ok: box.setStandardButtons(QMessageBox::Ok); break;
    case Buttons::OkCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case Buttons::YesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    }
    // A wait cursor left on by a command must not hide the pointer over the box.
    const bool waiting = waitDepth_ > 0;
    if (waiting)
        QApplication::setOverrideCursor(Qt::ArrowCursor);
    const int result = box.exec();
    if (waiting)
        QApplication::restoreOverrideCursor();
    switch (result) {
    case QMessageBox::Ok: return Answer::Ok;
    case QMessageBox::Yes: return Answer::Yes;
    case QMessageBox::No: return Answer::No;
    default: return buttons == Buttons::YesNo ? Answer::No : Answer::Cancel;
    }
}

std::optional<QString> DesktopUi::openFile(const QString& filter, const QString& initialFolder) {
    const QString path = QFileDialog::getOpenFileName(QApplication::activeWindow(), QString(), initialFolder, filter);
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

std::optional<QString> DesktopUi::saveFile(const QString& filter, const QString& initialFolder) {
    const QString path = QFileDialog::getSaveFileName(QApplication::activeWindow(), QString(), initialFolder, filter);
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

void DesktopUi::yield() { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }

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
