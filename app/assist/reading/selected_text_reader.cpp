/*
 * Asks a selection reader for the text selected in the previous window and folds its answers into
 * three outcomes: text, no usable selection or no application. The pool version only wraps the
 * blocking one, and message() turns an outcome into the words for the user.
 */
#include "assist/reading/selected_text_reader.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include "assist/sources/text_units.h"

namespace tarnix::assist {

namespace selection = platform::selection;

QFuture<SelectedTextReader::Outcome> SelectedTextReader::read(
    std::optional<PreviousApplication> application, selection::PrimarySelectionReader& reader,
    QThreadPool& pool) {
    // The application is moved into the task, but the reader is captured by reference and used on
    // the pool's thread.
    return QtConcurrent::run(&pool, [application = std::move(application), &reader] {
        return readSync(application, reader);
    });
}

SelectedTextReader::Outcome SelectedTextReader::readSync(
    const std::optional<PreviousApplication>& application,
    selection::PrimarySelectionReader& reader) {
    if (!application || application->window.id == 0) return {Outcome::Case::noApplication, {}, {}};
    const QString name = application->name.isEmpty() ? u"the previous app"_qs : application->name;
    const selection::PrimaryRead read = reader.read(application->window, timeout);
    if (read.status == selection::PrimaryRead::Status::windowGone)
        return {Outcome::Case::noApplication, {}, {}};
    // No owner, another owner, a refusal and no answer in time all end here.
    if (read.status != selection::PrimaryRead::Status::text)
        return {Outcome::Case::noSelection, {}, name};
    QString text = QString::fromStdString(read.text);
    // Trimming serves only this test; text that is not blank goes back with its spaces and line
    // breaks.
    if (trimmedSpaces(text).isEmpty()) return {Outcome::Case::noSelection, {}, name};
    return {Outcome::Case::text, std::move(text), name};
}

std::optional<QString> SelectedTextReader::message(const Outcome& outcome) {
    switch (outcome.kind) {
        case Outcome::Case::text:
            return std::nullopt;
        case Outcome::Case::noSelection:
            return outcome.app +
                   u" has no selected text Tarnix can read. Some apps don't share their selection "
                   u"\u2014 copy it and use Paste (Ctrl+Shift+V) instead."_qs;
        case Outcome::Case::noApplication:
            return u"There was no other app in front when Tarnix opened. Paste the text instead."_qs;
    }
    return std::nullopt;
}

}  // namespace tarnix::assist
