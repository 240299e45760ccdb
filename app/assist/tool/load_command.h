// `tarnix-assist load`: files read as the assistant reads them, for
// developers. Prints per file its title, kind and character count, the
// page spans (recognized pages and appended tables marked), the pages
// without text and those the recognition budgets left, the progress lines
// as they come, the coverage note and the appended tables; or the refusal
// word for word. `--cancel-after N` cancels the read once N pictures or
// scanned pages were given to recognition, so the next one ends it.
#pragma once

#include <QStringList>
#include <QTextStream>

#include "platform/ocr/text_recognizer.h"

namespace tarnix::assist::tool {

// Returns 0 when every document was read, 1 when one was refused or the
// read was cancelled, 2 for a usage error.
int runLoad(const QStringList& arguments, QTextStream& out, QTextStream& err);
int runLoad(const QStringList& arguments, QTextStream& out, QTextStream& err,
            platform::ocr::TextRecognizer& recognizer);

}  // namespace tarnix::assist::tool
