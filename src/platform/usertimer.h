#pragma once

#include <QObject>
#include <QString>
#include <functional>

namespace pelnar::platform {

// The systemd user timer that runs the retrieval without the window.
inline const QString GetEmailsTimer = QStringLiteral("pelnar-get-emails.timer");

// Asks "systemctl --user is-enabled <unit>" (run without a shell, without
// blocking) and calls whenEnabled once when the answer is "enabled". Nothing
// happens when systemctl is missing, fails or says anything else; the question
// ends with context.
void askEnabled(QObject* context, const QString& unit, std::function<void()> whenEnabled);

} // namespace pelnar::platform
