/*
 * Finds the page behind a passage of an attached PDF and the boxes to mark on it, or a message
 * saying why it can't be shown. page() stats the file on each call and looks it up in a short list
 * of open documents, most recently used first. A passage of recognized text is accepted only if
 * the file's modification time is unchanged; other passages are compared with the page's present
 * text by AssistPDFLocator. Selections are cached with their file and go with it. The list is
 * changed without a lock, so calls must not overlap.
 */
#include "assist/window/pdf_documents.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>

#include "assist/reading/pdf_reader.h"
#include "assist/reading/read_outcome.h"

namespace tarnix::assist {

namespace {

// Points into `source.pages`, so it is valid only while the source is unchanged. Null when the
// passage has no page, the source has no pages or none has that number.
const AssistPageSpan* spanOf(const AssistSource& source, const AssistPassage& passage) {
    if (!passage.page || !source.pages) return nullptr;
    const auto it =
        std::find_if(source.pages->begin(), source.pages->end(),
                     [&](const AssistPageSpan& s) { return s.number == *passage.page; });
    return it == source.pages->end() ? nullptr : &*it;
}

QString noLongerThere(const QString& title) {
    return quotedName(title) +
           u" is no longer where it was attached, so its page can't be shown. The extracted text "
           u"below is what Tarnix read."_qs;
}

QString cannotOpen(const QString& title) {
    return quotedName(title) +
           u" can no longer be opened, so its page can't be shown. The extracted text below is "
           u"what Tarnix read."_qs;
}

QString recognizedPageChanged(const QString& title, int page) {
    return quotedName(title) + u" changed after it was added, so page "_qs + QString::number(page) +
           u" may no longer show the text Tarnix recognized. Reload it to read it again; below is "
           u"the text the model was given."_qs;
}

QString pageNoLongerMatches(int page) {
    return u"Page "_qs + QString::number(page) +
           u" no longer matches the text Tarnix read \u2014 the file changed after it was added. "
           u"Reload it to read it again; below is the text the model was given."_qs;
}

}  // namespace

// Carries a passage from the source's text to the page's raw characters in two steps. Subtracting
// the page's start gives a place in the normalized page text: a passage at 1250, length 20, on a
// page starting at 1200 covers 50 to 70. The rawIndex map then turns normalized positions into raw
// ones, from which the boxes are made.
std::optional<AssistPDFSelection> AssistPDFLocator::selection(const platform::PdfPages& document,
                                                              const AssistSource& source,
                                                              const AssistPassage& passage) {
    const AssistPageSpan* span = spanOf(source, passage);
    if (!span) return std::nullopt;
    const int page = *passage.page;
    // Page numbers count from 1, while textLayout() below takes an index from 0.
    if (page < 1 || page > document.pageCount()) return std::nullopt;
    const std::optional<platform::PdfTextLayout> layout = document.textLayout(page - 1);
    if (!layout) return std::nullopt;
    const PdfReader::Normalized normalized = PdfReader::normalizePDFTextWithMap(layout->text);
    const qsizetype start = passage.range.location - span->range.location;
    const qsizetype length = passage.range.length;
    const qsizetype end = start + length;
    const qsizetype expected = span->pdfTextLength.value_or(span->range.length);
    // The page's text must still be as long as when it was read, and hold
    // the passage's text at its place.
    if (start < 0 || length <= 0 || end > expected || end > qsizetype(normalized.rawIndex.size()) ||
        expected != normalized.text.size())
        return std::nullopt;
    // Equal length does not mean equal text, so the characters are compared too. The checks above
    // keep sliced() and the rawIndex lookups in bounds.
    if (QStringView(normalized.text).sliced(start, length) != passage.text) return std::nullopt;
    const qsizetype rawStart = normalized.rawIndex[std::size_t(start)];
    // The raw position of the last character, not of the one after it, which doesn't exist when
    // the passage ends the page. Hence the + 1: raw 53 to 75 is a length of 23.
    const qsizetype rawEnd = normalized.rawIndex[std::size_t(end - 1)];
    return AssistPDFSelection{page,
                              platform::pdfRangeBoxes(*layout, rawStart, rawEnd - rawStart + 1)};
}

// No value means the page has no recognized lines; an empty list means it has some, but none
// overlaps the passage.
std::optional<std::vector<QRectF>> AssistPDFLocator::recognizedBoxes(const AssistSource& source,
                                                                     const AssistPassage& passage) {
    const AssistPageSpan* span = spanOf(source, passage);
    if (!span || !span->recognizedLines) return std::nullopt;
    const qsizetype from = passage.range.location - span->range.location;
    const qsizetype to = from + passage.range.length;
    std::vector<QRectF> boxes;
    // Line ranges count from the start of the page, like `from` and `to`. For a passage from 115
    // to 140, a line from 100 to 120 counts (115 < 120) and one from 140 to 160 does not. A line
    // touched in part gives its whole box.
    for (const AssistRecognizedLine& line : *span->recognizedLines)
        if (std::max(line.range.location, from) < std::min(line.range.end(), to))
            boxes.push_back(line.box);
    return boxes;
}

AssistPDFDocuments::AssistPDFDocuments(Opener open) : open_(std::move(open)) {}

AssistPDFDocuments& AssistPDFDocuments::shared() {
    static AssistPDFDocuments documents;
    return documents;
}

// A change of revision, modification time or size gives a new key, and so a fresh opening. For
// instance, 100 s and 500000000 ns become "100.5".
QString AssistPDFDocuments::fileKey(const QString& path, int revision, std::int64_t seconds,
                                    std::int64_t nanoseconds, std::int64_t size) {
    const double time = double(seconds) + double(nanoseconds) / 1e9;
    // The shortest form of a double that reads back exactly has at most 24 characters, so
    // to_chars() has room enough.
    char buffer[32];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, time);
    return path + u'|' + QString::number(revision) + u'|' +
           QString::fromLatin1(buffer, written.ptr - buffer) + u'|' + QString::number(size);
}

std::vector<QString> AssistPDFDocuments::fileKeys() const {
    std::vector<QString> keys;
    for (const File& file : files_) keys.push_back(file.document->fileKey);
    return keys;
}

AssistPDFDocuments::Page AssistPDFDocuments::page(const AssistSource& source,
                                                  const AssistPassage* passage) {
    const QUrl& url = source.kind.url();
    if (source.kind.kind() != AssistSourceKind::Case::document || !url.isLocalFile())
        return Unavailable{u"This source has no file."_qs};
    const QString path = url.toLocalFile();
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return Unavailable{noLongerThere(source.title)};
    const QString key = fileKey(path, source.revision, info.st_mtim.tv_sec, info.st_mtim.tv_nsec,
                                std::int64_t(info.st_size));

    auto file = std::find_if(files_.begin(), files_.end(),
                             [&](const File& f) { return f.document->fileKey == key; });
    if (file != files_.end()) {
        // Moves the list node without copying it. Both branches leave the wanted file at the
        // front, where `current` is taken from.
        files_.splice(files_.begin(), files_, file);
    } else {
        // Opened before anything is removed, so a failure leaves the list as it was.
        std::unique_ptr<platform::PdfPages> pages = open_(path.toStdString());
        if (!pages || pages->locked()) return Unavailable{cannotOpen(source.title)};
        // Older versions of the same file go.
        files_.remove_if([&](const File& f) { return f.document->path == path; });
        auto document = std::make_shared<AssistPDFDocument>();
        document->path = path;
        document->fileKey = key;
        document->pages = std::move(pages);
        files_.push_front(File{std::move(document), {}});
        // The last entry is the one unused for longest.
        if (files_.size() > kKeptFiles) files_.pop_back();
    }
    File& current = files_.front();
    // Shared ownership: a page already handed out keeps its document even after the list drops the
    // file.
    const std::shared_ptr<const AssistPDFDocument> document = current.document;
    if (!passage) return Pdf{document, std::nullopt};

    if (std::optional<std::vector<QRectF>> boxes =
            AssistPDFLocator::recognizedBoxes(source, *passage)) {
        const int page = passage->page.value_or(0);
        // Recognized text has nothing on the page to compare with: the file
        // must be the very one that was read.
        const QDateTime modified = QDateTime::fromMSecsSinceEpoch(
            std::int64_t(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1'000'000);
        // Both times are compared in whole milliseconds, so 12.3456789 s counts as 12345 ms. A
        // source without a recorded time is refused.
        if (source.fileModified && *source.fileModified == modified &&
            page <= document->pages->pageCount())
            return Recognized{document, page, std::move(*boxes)};
        return Unavailable{recognizedPageChanged(source.title, page)};
    }

    // Passage ids start again with a new session: the place belongs to the key.
    const QString selectionKey = passage->id + u'|' + QString::number(passage->range.location) +
                                 u'|' + QString::number(passage->range.length) + u'|' +
                                 QString::number(passage->page.value_or(0));
    // A failed match is stored as well, as an empty selection, and is not computed again while
    // this file entry lives.
    auto found = current.selections.find(selectionKey);
    if (found == current.selections.end())
        found = current.selections
                    .emplace(selectionKey,
                             AssistPDFLocator::selection(*document->pages, source, *passage))
                    .first;
    if (!found->second) return Unavailable{pageNoLongerMatches(passage->page.value_or(0))};
    return Pdf{document, found->second};
}

}  // namespace tarnix::assist
