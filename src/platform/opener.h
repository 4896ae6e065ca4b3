#pragma once

#include "platform/Error.h"

#include <QString>

namespace pelnar::platform {

// Shows a file in the desktop's viewer through its opener program (xdg-open),
// run without a shell. The opener is watched for a moment: one that ends at
// once with a failure (no viewer set up, the viewer refused the file) is a
// failure with what it said; one that ended well, or is still running with
// the viewer open, has shown the file.
[[nodiscard]] Status openDocument(const QString& path, const QString& program = QStringLiteral("xdg-open"),
                                  int waitMs = 2000);

} // namespace pelnar::platform
