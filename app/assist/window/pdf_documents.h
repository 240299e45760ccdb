// The PDF behind a document source, for showing its pages: the files
// opened, kept by their identity (path, source revision, modification time,
// size), and where a cited passage lies on its page, found once per file
// identity. A passage is shown on its page only while the file is still the
// one that was read; otherwise the answer is the message telling the user
// why the page can't be shown.
//
//   AssistPDFDocuments::Page page = AssistPDFDocuments::shared().page(source, &passage);
//   if (auto* pdf = std::get_if<AssistPDFDocuments::Pdf>(&page)) view->apply(...);
//
// Main thread only: the documents are used on the thread that opened them.
#pragma once

#include <QRectF>
#include <QString>

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "assist/sources/assist_source.h"
#include "platform/pdf/pdf_document.h"

namespace tarnix::assist {

// A PDF opened by the cache: the file and its pages' texts.
struct AssistPDFDocument {
    QString path;
    QString fileKey;
    std::unique_ptr<platform::PdfPages> pages;
};

// Where a passage lies on its page: the 1-based page and the boxes of its
// text, one per line, in points with the origin at the page's lower left.
struct AssistPDFSelection {
    int page = 0;
    std::vector<QRectF> boxes;
    bool operator==(const AssistPDFSelection&) const = default;
};

// Finding a passage on its page.
struct AssistPDFLocator {
    // The passage's text selected on its page of `document`: none unless the
    // page's text still has the length it had when read and holds the
    // passage's text at the passage's place.
    static std::optional<AssistPDFSelection> selection(const platform::PdfPages& document,
                                                       const AssistSource& source,
                                                       const AssistPassage& passage);
    // The boxes of the recognized lines a passage covers, in the page's
    // order; none unless the passage lies on a page read by recognition.
    static std::optional<std::vector<QRectF>> recognizedBoxes(const AssistSource& source,
                                                              const AssistPassage& passage);
};

class AssistPDFDocuments {
  public:
    // Files kept with their located passages; the least recently used one
    // beyond is dropped, and opened again when it is asked for.
    static constexpr std::size_t kKeptFiles = 8;

    // The page with the passage selected (none without a passage).
    struct Pdf {
        std::shared_ptr<const AssistPDFDocument> document;
        std::optional<AssistPDFSelection> selection;
    };
    // A page read by recognition with the boxes of the passage's lines
    // (possibly none), in points with the origin at the page's lower left.
    struct Recognized {
        std::shared_ptr<const AssistPDFDocument> document;
        int page = 0;
        std::vector<QRectF> boxes;
    };
    // Why the page can't be shown.
    struct Unavailable {
        QString message;
    };
    using Page = std::variant<Pdf, Recognized, Unavailable>;

    using Opener = std::function<std::unique_ptr<platform::PdfPages>(const std::string& path)>;

    explicit AssistPDFDocuments(Opener open = platform::openPdf);
    // The one cache of the program.
    static AssistPDFDocuments& shared();

    Page page(const AssistSource& source, const AssistPassage* passage);

    // "path|revision|seconds|size": the seconds since 1970 as the shortest
    // double, the size -1 when unknown.
    static QString fileKey(const QString& path, int revision, std::int64_t seconds,
                           std::int64_t nanoseconds, std::int64_t size);
    // The keys of the files held, the most recently used first.
    std::vector<QString> fileKeys() const;

  private:
    struct File {
        std::shared_ptr<AssistPDFDocument> document;
        // By passage id, range and page; none where the passage was not found.
        std::map<QString, std::optional<AssistPDFSelection>> selections;
    };

    Opener open_;
    std::list<File> files_;  // the most recently used first
};

}  // namespace tarnix::assist
