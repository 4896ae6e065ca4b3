#include "app/savetarget.h"

#include "app/Services.h"
#include "platform/Ui.h"
#include "platform/filesafety.h"
#include "platform/paths.h"
#include "settings/SettingsStore.h"

namespace pelnar::app {

std::optional<QString> chooseSaveTarget(Services& services, const QString& filter) {
    Ui& ui = services.ui;
    const auto path = ui.saveFile(filter, platform::defaultFolder());
    if (!path)
        return std::nullopt;
    const QStringList logs = {services.settings.read(keys::LogFile), platform::systemLogPath()};
    if (Status writable = platform::checkWritable(*path, logs); !writable) {
        ui.tell(writable.error().message(), Icon::Exclamation);
        return std::nullopt;
    }
    return path;
}

} // namespace pelnar::app
