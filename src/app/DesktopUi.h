#pragma once

#include "platform/Ui.h"

#include <memory>

class QFileDialog;
class QInputDialog;
class QMessageBox;
class QWidget;

namespace pelnar {

// The real dialogs: QMessageBox without a title of its own, QFileDialog.
class DesktopUi final : public Ui {
  public:
    Answer ask(const QString& text, Buttons buttons, Icon icon) override;
    std::optional<QString> openFile(const QString& filter, const QString& initialFolder) override;
    std::optional<QString> saveFile(const QString& filter, const QString& initialFolder) override;
    std::optional<QString> openOrNewFile(const QString& filter, const QString& initialFolder) override;
    std::optional<QString> askText(const QString& text, const QString& initial) override;
    void yield() override;
    void setWaitCursor(bool on) override;

    // The boxes as the program shows them (also for the screenshots).
    static std::unique_ptr<QMessageBox> messageBox(QWidget* parent, const QString& text, Buttons buttons,
                                                   Icon icon);
    static std::unique_ptr<QFileDialog> fileDialog(QWidget* parent, const QString& filter,
                                                   const QString& initialFolder, bool save);
    static std::unique_ptr<QInputDialog> textDialog(QWidget* parent, const QString& text,
                                                    const QString& initial);

  private:
    int waitDepth_ = 0;
};

} // namespace pelnar
