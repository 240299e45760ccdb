/*
 * Checks the parser through its public functions, on messages written out in the code. Header and
 * single-body cases compare a whole Message, so a value that turns up in the wrong field fails
 * too. Multipart messages come from one helper that adds a preamble and an epilogue, and the HTML
 * cases call stripHTML directly. Limits on part size, nesting depth and unclosed tags are tested
 * with generated input.
 */
#include "assist/reading/email_message_parser.h"

#include <gtest/gtest.h>

#include <QList>

namespace tarnix::assist {
namespace {

using Message = EmailMessageParser::Message;

// When parsing gives nothing, the check fails with the first 200 bytes of the data and an empty
// Message is returned, so the calling test goes on to its own comparison.
Message parsed(const QByteArray& data) {
    const auto message = EmailMessageParser::parse(data);
    EXPECT_TRUE(message) << data.left(200).toStdString();
    return message.value_or(Message{});
}

TEST(EmailMessageParserTest, HeadersAndSingleBodies) {
    struct Case {
        const char* name;
        QByteArray data;
        Message message;
    };
    // Some literals need their odd form. "\x9f" is split from the "e" after it, which would
    // otherwise be read as another hex digit. The data with a NUL passes its length, 15, because a
    // plain C string would end at the NUL.
    const std::vector<Case> cases = {
        {"LF header end",
         "Subject: Hi\nFrom: a@b\nDate: Mon\n\nBody text\n",
         {u"Hi"_qs, u"a@b"_qs, u"Mon"_qs, u"Body text"_qs, false}},
        {"CRLF header end",
         "Subject: Hi\r\nFrom: a@b\r\nDate: Mon\r\n\r\nBody text\r\n",
         {u"Hi"_qs, u"a@b"_qs, u"Mon"_qs, u"Body text"_qs, false}},
        {"no blank line", "Subject: Hi\nFrom: a@b\n", {u"Hi"_qs, u"a@b"_qs, {}, {}, false}},
        {"folded subject",
         "Subject: Quarterly\n\treport\n\nx",
         {u"Quarterly report"_qs, {}, {}, u"x"_qs, false}},
        {"first of repeated fields",
         "Subject: one\nsubject: two\n\n",
         {u"one"_qs, {}, {}, {}, false}},
        {"two B-words",
         "Subject: =?utf-8?B?SGVsbG8=?= =?utf-8?B?V29ybGQ=?=\n\n",
         {u"HelloWorld"_qs, {}, {}, {}, false}},
        {"plain word between encoded words",
         "Subject: =?utf-8?Q?a?= and =?utf-8?Q?b_c?=\n\n",
         {u"a and b c"_qs, {}, {}, {}, false}},
        {"Latin-1 encoded word",
         "Subject: =?ISO-8859-1?Q?caf=E9?=\n\n",
         {u"café"_qs, {}, {}, {}, false}},
        // Raw UTF-8 in a header reads as UTF-8; bytes that are not UTF-8 as Latin-1.
        {"raw UTF-8 subject",
         "Subject: Gr\xc3\xbc\xc3\x9f"
         "e\n\n",
         {u"Grüße"_qs, {}, {}, {}, false}},
        {"raw Latin-1 subject",
         "Subject: Gr\xfc\xdf"
         "e\n\n",
         {u"Grüße"_qs, {}, {}, {}, false}},
        {"quoted-printable",
         "MIME-Version: 1.0\nContent-Transfer-Encoding: quoted-printable\n\n=41=42 =4G soft=\nly "
         "joined=\r\n!",
         {{}, {}, {}, u"AB =4G softly joined!"_qs, false}},
        {"quoted ISO-8859-1 charset",
         "Content-Type: text/plain; charset=\"ISO-8859-1\"\n\ncaf\xe9",
         {{}, {}, {}, u"café"_qs, false}},
        {"windows-1252",
         "Content-Type: text/plain; charset=windows-1252\n\n\x93quoted\x94 \x80",
         {{}, {}, {}, u"\u201Cquoted\u201D \u20AC"_qs, false}},
        {"koi8-r reads as UTF-8",
         "Content-Type: text/plain; charset=koi8-r\n\n\xf0\xd2\xc9",
         {{}, {}, {}, QString::fromUtf8("\xf0\xd2\xc9"), false}},
        {"base64 body",
         "MIME-Version: 1.0\nContent-Transfer-Encoding: base64\n\nSGVs\nbG8=\n",
         {{}, {}, {}, u"Hello"_qs, false}},
        {"NUL bytes in the body",
         QByteArray("Subject: n\n\na\0b", 15),
         {u"n"_qs, {}, {}, u"a\0b"_qs, false}},
        {"an attachment type alone", "Content-Type: image/png\n\n\x89PNG", {{}, {}, {}, {}, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parsed(c.data), c.message);
    }
    EXPECT_FALSE(EmailMessageParser::parse({}));
    // "with" does parse as a field name, but it is not one of the five that mark a message.
    EXPECT_FALSE(EmailMessageParser::parse("just some text\nwith: a colon\n\nbody"));
}

// `boundaryParameter` goes into the header as written, quotes included, while `boundary` is the
// bare text used in the delimiter lines. The line feed added after each part belongs to the next
// delimiter, not to the part.
QByteArray multipart(const QByteArray& boundaryParameter, const QList<QByteArray>& parts,
                     const QByteArray& boundary = "b") {
    QByteArray out = "Subject: m\nContent-Type: multipart/mixed; boundary=" + boundaryParameter +
                     "\n\npreamble\n";
    for (const QByteArray& part : parts) out += "--" + boundary + "\n" + part + "\n";
    return out + "--" + boundary + "--\nepilogue text\n";
}

TEST(EmailMessageParserTest, MultipartBodies) {
    const QByteArray plain = "Content-Type: text/plain\n\nPlain words";
    const QByteArray html = "Content-Type: text/html\n\n<p>Html <b>words</b></p>";
    // 600 * 1024 is 614400 bytes, above the limit of 524288.
    const QByteArray big = "Content-Type: application/pdf\n\n" + QByteArray(600 * 1024, 'x');

    // The inner container offers the same place in two forms; only the plain one may appear in the
    // body.
    EXPECT_EQ(parsed(multipart("b", {"Content-Type: multipart/alternative; boundary=c\n\n--c\n" +
                                     plain + "\n--c\n" + html + "\n--c--"}))
                  .body,
              u"Plain words"_qs);
    EXPECT_EQ(parsed(multipart("\"b\"", {html})).body, u"Html words"_qs);
    const Message attached = parsed(multipart("b", {plain, big}));
    EXPECT_TRUE(attached.skippedLargePart);
    EXPECT_TRUE(attached.text().endsWith(u"Plain words\n\n(A large attachment was skipped.)"_qs));
    const Message onlyBig = parsed(multipart("b", {big}));
    // With no body, the note follows the blank line of the header block directly, without a second
    // one.
    EXPECT_EQ(onlyBig.text(),
              u"Subject: m\nFrom: \nDate: \n\n(A large attachment was skipped.)"_qs);
    // The epilogue after "--b--" and the preamble are never parts.
    EXPECT_EQ(parsed(multipart("b", {plain})).body, u"Plain words"_qs);

    // Four levels: the innermost text is not read.
    QByteArray nested = plain;
    // Built from the inside out: 4 wraps the text, then 3, then 2, and multipart adds b around
    // them. b has depth 0, so 4 is at depth 3, where walk drops containers.
    for (char level : {'4', '3', '2'})
        nested = "Content-Type: multipart/mixed; boundary=" + QByteArray(1, level) + "\n\n--" +
                 QByteArray(1, level) + "\n" + nested + "\n--" + QByteArray(1, level) + "--";
    EXPECT_EQ(parsed(multipart("b", {nested})).body, QString());
    QByteArray three = plain;
    // One container fewer: 3 is at depth 2 and is still split, and its text part at depth 3 is
    // read.
    for (char level : {'3', '2'})
        three = "Content-Type: multipart/mixed; boundary=" + QByteArray(1, level) + "\n\n--" +
                QByteArray(1, level) + "\n" + three + "\n--" + QByteArray(1, level) + "--";
    EXPECT_EQ(parsed(multipart("b", {three})).body, u"Plain words"_qs);

    // A single-part message keeps its text however long (the loader's read
    // limit bounds it): only parts of a multipart message are skipped.
    const QByteArray longText(600 * 1024, 'a');
    const Message single = parsed("Subject: long\n\n" + longText);
    EXPECT_FALSE(single.skippedLargePart);
    EXPECT_EQ(single.body.size(), longText.size());
}

TEST(EmailMessageParserTest, HtmlAndEntities) {
    struct Case {
        const char* name;
        QString html;
        QString text;
    };
    // The script case has a tag inside a string and a closing tag in capitals. Among the numbers,
    // 1114112 is 0x110000, one past the last code point, and "12ab" has letters without an x; both
    // vanish, while the full stop after them stays.
    const std::vector<Case> cases = {
        {"scripts and styles", u"a<script type=x>var x = '<p>';</SCRIPT>b<style>p{}</style>c"_qs,
         u"abc"_qs},
        {"script-like tag names stay tags", u"<scripts>a</scripts>"_qs, u"a"_qs},
        {"unclosed script", u"a<script>b"_qs, u"ab"_qs},
        {"line breaks", u"one<br>two<BR/>three</p>four</li>"_qs, u"one\ntwo\nthree\nfour"_qs},
        {"entities", u"&amp; &lt;b&gt; &quot;q&quot; &apos;&#39;&nbsp;x"_qs,
         u"& <b> \"q\" '' x"_qs},
        {"numeric entities", u"&#x41;&#X41;&#65;&#xD800;&#1114112;&#12ab;."_qs, u"AAA."_qs},
        {"astral entity", u"&#x1F600;"_qs, u"\U0001F600"_qs},
        {"runs of blanks and lines", u"a \t b<br><br><br><br>c"_qs, u"a b\n\nc"_qs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EmailMessageParser::stripHTML(c.html), c.text);
    }
}

TEST(EmailMessageParserTest, UnclosedOpenersRemoveNothingMore) {
    // Openers without a closing tag end the removal (each of them once
    // rescanned the rest of the body); the text after them stays.
    QString hostile;
    // 20,000 rounds of 17 characters make 340,000 without a single ">". The search for the end of
    // the first opener therefore fails and stops the removal, and the tag rules leave the text as
    // it is, whether they find nothing or run out of time.
    for (int i = 0; i < 20'000; ++i) hostile += u"<script <style x "_qs;
    EXPECT_EQ(EmailMessageParser::stripHTML(hostile), hostile.trimmed());
    // The first script goes with its contents. The second has no closing tag, so only the tag
    // itself is removed, by the general tag rule, and "d" stays.
    EXPECT_EQ(EmailMessageParser::stripHTML(u"a<script>b</script>c<script>d"_qs), u"acd"_qs);
}

}  // namespace
}  // namespace tarnix::assist
