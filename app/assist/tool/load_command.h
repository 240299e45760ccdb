// `tarnix-assist load`: files read as the assistant reads them, for
// developers. Prints per file its title, kind and character count, the
// page spans (recognized pages and appended tables marked), the pages
// without text and those the recognition budgets left, the progress lines
// as they come, the coverage note and the appended tables; or the refusal
// word for word. `--cancel-after N` cancels the read at its progress line
// N + 1 (the next picture or scanned page it waits for), which ends it. The
// scanned pages are recognized on a pool sized to the machine, as the
// program's are.
#pragma once

#include <QStringList>
#include <QTextStream>

#include "platform/ocr/recognition_pool.h"

namespace tarnix::assist::tool {

// Returns 0 when every document was read, 1 when one was refused or the
// read was cancelled, 2 for a usage error.
int runLoad(const QStringList& arguments, QTextStream& out, QTextStream& err);
int runLoad(const QStringList& arguments, QTextStream& out, QTextStream& err,
            platform::ocr::PooledRecognizer& reading);

}  // namespace tarnix::assist::tool
