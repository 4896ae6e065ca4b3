#pragma once

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <functional>

namespace pelnar {

class Kestrane;
class DataView;
class frmIMport;
class TextManipulator;
class DoNotMailWindow;

// The File and Help menus: export, import, backup advice, the list-cleaning
// window and the help document.
class MenuCommands : public QObject {
    Q_OBJECT
public:
    explicit MenuCommands(Kestrane& window);
    ~MenuCommands() override;

    void Export_Click();
    void Import_Click();
    void Backup_Click();
    void ManipulateText_Click();
    void DoNotMail_Click(); // the do-not-mail list
    void HelpFile_Click();

    // The address import into the table behind a view (master for File >
    // Import, import for the list-cleaning window); refresh re-reads the view
    // once the rows are stored.
    void importInto(DataView& view, const std::function<void()>& refresh);

    // Opens a document in the desktop's viewer; tests put their own here.
    using Launcher = std::function<bool(const QUrl&)>;
    void setHelpLauncher(Launcher launcher) { launcher_ = std::move(launcher); }

    // The open import window and list-cleaning window, or null.
    frmIMport* importWindow() const;
    TextManipulator* textManipulator() const;
    DoNotMailWindow* doNotMailWindow() const;

private:
    Kestrane& w_;
    Launcher launcher_;
    QPointer<frmIMport> importWindow_;
    QPointer<TextManipulator> textManipulator_;
    QPointer<DoNotMailWindow> doNotMail_;
};

} // namespace pelnar
