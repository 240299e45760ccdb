/*
 * Asks for a new file name in a modal sheet and hands back the text as typed, leaving the file
 * itself untouched; the extension is left out of the initial selection so that typing replaces
 * only the stem.
 */
#include "actions/rename_sheet.h"

#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QTimer>

#include "panel/panel_sheet.h"

namespace tarnix::actions::RenameSheet {

std::pair<int, int> stemSelection(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Greater than zero rules out both no dot (-1) and a leading dot (0). "archive.tar.gz" gives
    // (0, 11), which selects "archive.tar".
    if (dot > 0) return {0, static_cast<int>(dot)};
    return {0, static_cast<int>(name.size())};
}

std::optional<QString> run(const QString& path, QWidget* over) {
    const QString name = QFileInfo(path).fileName();
    QInputDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Rename"));
    // The sheet has no title bar: its message heads the text.
    dialog.setLabelText(QStringLiteral("<b>Rename</b><br>Enter a new name for \u201c") +
                        name.toHtmlEscaped() + QStringLiteral("\u201d."));
    dialog.setOkButtonText(QStringLiteral("Rename"));
    dialog.setCancelButtonText(QStringLiteral("Cancel"));
    dialog.setTextValue(name);
    // The line edit is made inside QInputDialog, so it has to be looked up; without one the sheet
    // still works, only with no stem selected.
    if (auto* field = dialog.findChild<QLineEdit*>()) {
        field->setAccessibleName(QStringLiteral("New file name"));
        field->setMinimumWidth(280);
        const auto [start, length] = stemSelection(name);
        // After the dialog has shown, so its own select-all does not win.
        QTimer::singleShot(0, field,
                           [field, start, length] { field->setSelection(start, length); });
    }
    if (panel::execSheet(dialog, over) != QDialog::Accepted) return std::nullopt;
    return dialog.textValue();
}

}  // namespace tarnix::actions::RenameSheet
