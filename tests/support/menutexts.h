#pragma once

#include <QString>

namespace pelnar::test {

// The boxes File > Import and File > Export show before their file dialogs,
// letter for letter.
inline const QString kExportAdvice =
    QStringLiteral("If you want to export to a CSV file then give the file name a "
                   "*.csv extension. Alternatively, if you want to "
                   "export to a text file, give the file name a *.txt extension");
inline const QString kImportLarge =
    QStringLiteral("Importing large lists can take some time and it may seem that the program has crashed "
                   "when in fact it has not. "
                   "Please allow processes to complete. As an estimate, consider that importing 1,000 "
                   "entries may take upto five "
                   "minutes and therefore importing 10,000 entries may take upto fifty minutes.");
inline const QString kImportChoose =
    QStringLiteral("You will now be asked to choose a file from which to import "
                   "email addresses. This file must be in the correct "
                   "format else an error will occur.");

} // namespace pelnar::test
