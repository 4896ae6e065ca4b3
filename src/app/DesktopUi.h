#pragma once

#include "platform/Ui.h"

namespace pelnar {

// The real dialogs: QMessageBox without a title of its own, QFileDialog.
class DesktopUi final : public Ui {
public:
    Answer ask(const QString& text, Buttons buttons, Icon icon) override;
    std::optional<QString> openFile(const QString& filter, const QString& initialFolder) override;
    std::optional<QString> saveFile(const QString& filter, const QString& initialFolder) override;
    void yield() override;
    void setWaitCursor(bool on) override;

private:
    int waitDepth_ = 0;
};

} // namespace pelnar
