/*
 * Turns command-line arguments into a listing of tokens, a listing of lines or a comparison of two
 * files. Each command checks its arguments before it reads a file, gets the text through
 * readDocument and writes to out only once the reading has succeeded, so a return of 2 leaves out
 * untouched. The two listings pass file text through escaped to keep an item on one line; the
 * comparison is written as rendered.
 */
#include "assist/tool/compare_commands.h"

#include <QFileInfo>

#include <optional>

#include "assist/compare_convert/comparison.h"
#include "assist/compare_convert/comparison_builder.h"
#include "assist/compare_convert/text_lines.h"
#include "assist/tool/read_document.h"

namespace tarnix::assist::tool {
namespace {

const char kTokensUsage[] = "usage: tarnix-assist tokens [--spaces] FILE\n";
const char kLinesUsage[] = "usage: tarnix-assist lines FILE\n";
const char kCompareUsage[] =
    "usage: tarnix-assist compare ORIGINAL CHANGED [--words] [--ignore-spacing]\n";

QString escaped(QStringView text) {
    QString out;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // The backslash is doubled so that the output stays unambiguous: a backslash and an n in
        // the file print as \\n, a real line break as \n.
        if (u == '\\')
            out += u"\\\\"_qs;
        else if (u == '\n')
            out += u"\\n"_qs;
        else if (u == '\r')
            out += u"\\r"_qs;
        else if (u == '\t')
            out += u"\\t"_qs;
        else if (u < 0x20 || u == 0x85 || u == 0x2028 || u == 0x2029)
            out += u"\\u"_qs + QString::number(u, 16).rightJustified(4, u'0');
        else
            out += c;
    }
    return out;
}

}  // namespace

int runTokens(const QStringList& arguments, QTextStream& out, QTextStream& err) {
    bool spaces = false;
    QString path;
    for (const QString& a : arguments) {
        // The option may stand before or after the file. A second file or an unknown option falls
        // through to the usage error.
        if (a == u"--spaces"_qs) {
            spaces = true;
        } else if (path.isEmpty() && !a.startsWith(u'-')) {
            path = a;
        } else {
            err << kTokensUsage;
            return 2;
        }
    }
    // Catches a missing file argument and also an empty one, which the loop accepts as a path.
    if (path.isEmpty()) {
        err << kTokensUsage;
        return 2;
    }
    const std::optional<AssistSource> source = readDocument(path, err);
    if (!source) return 2;
    const QString& text = source->text;
    for (const AssistComparison::Token& t :
         AssistComparison::tokens(text, {0, text.size()}, spaces)) {
        // A dash stands for words and punctuation alike: “Total” and “:” both get it.
        const char* kind = t.isNumber ? "number" : t.isSpace ? "space" : "-";
        out << t.range.location << ',' << t.range.length << '\t' << kind << '\t' << escaped(t.text)
            << '\n';
    }
    return 0;
}

int runLines(const QStringList& arguments, QTextStream& out, QTextStream& err) {
    if (arguments.size() != 1 || arguments.front().startsWith(u'-')) {
        err << kLinesUsage;
        return 2;
    }
    const std::optional<AssistSource> source = readDocument(arguments.front(), err);
    if (!source) return 2;
    const QString& text = source->text;
    // A document without page spans is indexed with an empty list.
    const std::vector<AssistPageSpan> pages = source->pages.value_or(std::vector<AssistPageSpan>{});
    // A line's range leaves out its line break, so no \r\n shows at the end of the text.
    for (const AssistTextLine& line : AssistTextLines::lines(text, pages))
        out << AssistTextLines::label(line, line) << '\t'
            << escaped(QStringView(text).mid(line.range.location, line.range.length)) << '\n';
    return 0;
}

int runCompare(const QStringList& arguments, QTextStream& out, QTextStream& err) {
    AssistComparison::Options options;
    QStringList paths;
    for (const QString& a : arguments) {
        if (a == u"--words"_qs) {
            options.granularity = AssistComparison::Granularity::words;
        } else if (a == u"--ignore-spacing"_qs) {
            options.ignoreSpacing = true;
        } else if (!a.startsWith(u'-')) {
            // A file whose name begins with a dash has to be given with its folder, as in
            // ./-a.txt, or it is taken for an option.
            paths.push_back(a);
        } else {
            err << kCompareUsage;
            return 2;
        }
    }
    if (paths.size() != 2) {
        err << kCompareUsage;
        return 2;
    }
    std::vector<AssistComparisonInput> inputs;
    // The order of the paths decides the roles: inputs[0] is the original and inputs[1] the
    // changed text. The first file that fails ends the command.
    for (const QString& path : paths) {
        std::optional<AssistSource> source = readDocument(path, err);
        if (!source) return 2;
        // The text and pages are moved, not copied, as source ends with this pass of the loop.
        inputs.push_back({source->id, source->title, source->revision, std::move(source->text),
                          std::move(source->pages)});
    }
    // Nothing here cancels, so the comparison always comes back.
    AssistComparison::Builder builder(inputs[0], inputs[1], options,
                                      AssistComparison::Builder::kModelWorkLimit, nullptr);
    out << builder.build()->render(true) << '\n';
    return 0;
}

}  // namespace tarnix::assist::tool
